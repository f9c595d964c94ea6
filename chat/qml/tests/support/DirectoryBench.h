#pragma once
// The context object "directoryBench" of the views' QML tests: what the views' KELD test server
// saw of the directory searches and contact-list changes, its presence of a user, a hold on its
// search answers, and the end of a user's link that the server sends when it goes away.
//
// Threading: GUI thread only; the server answers on its own thread and the directory guards its
// state.
#include <QObject>
#include <QVariantList>

namespace keldserver {
class KeldDirectory;
class KeldServer;
} // namespace keldserver

class DirectoryBench : public QObject
{
    Q_OBJECT

public:
    DirectoryBench(keldserver::KeldServer* aServer, keldserver::KeldDirectory* aDirectory,
                   QObject* aParent = nullptr)
        : QObject(aParent), mServer(aServer), mDirectory(aDirectory)
    {
    }

    // The searches received so far, in arrival order: {text, limit, dbid, receivedMs} maps, the
    // time on the system clock in milliseconds since the epoch (as Date.now() gives it).
    Q_INVOKABLE QVariantList searches() const;
    // Search answers are kept while held; release sends the first aCount kept (all for -1, which
    // also ends the hold).
    Q_INVOKABLE void holdSearchAnswers(bool aHold);
    Q_INVOKABLE void releaseSearchAnswers(int aCount = -1);
    Q_INVOKABLE int heldSearchAnswers() const;
    // The contact-list changes received so far: {dbid, add, ids} maps.
    Q_INVOKABLE QVariantList prefChanges() const;
    // The user's contacts and presence as the server holds them.
    Q_INVOKABLE QVariantList contactsOf(int aDbid) const;
    Q_INVOKABLE int presenceOf(int aDbid) const;
    // Ends the connection the user's newest session last spoke on with the transport's
    // disconnect frame; false when there is none.
    Q_INVOKABLE bool disconnectUser(int aDbid);

private:
    keldserver::KeldServer* mServer;
    keldserver::KeldDirectory* mDirectory;
};
