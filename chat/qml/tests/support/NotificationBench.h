#pragma once
// The context object "notificationBench" of the views' QML tests: what reaches the notification
// manager from outside the views, driven from a case. A received chat message and a call
// invitation enter through the state manager's own signal and slot (the engine's road after the
// wire), the outgoing call and the device notice through the manager's native entry points; with
// the views' test server a case drives the user's own call through the state manager and the
// engine instead, with the server answering it (serverAcceptsCalls).
//
// Threading: GUI thread only, like the views.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <string>

class QQuickWindow;

class PulseServer;

namespace keldserver {
class KeldDirectory;
class KeldServer;
}

class NotificationBench : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The views' test server of a signed-in run; the server* calls need it.
    void setServer(keldserver::KeldServer* aServer) { mServer = aServer; }
    // Its directory, for the presence of the users it serves.
    void setDirectory(keldserver::KeldDirectory* aDirectory) { mDirectory = aDirectory; }
    // The run's own sound server, when it has one (VIEW_PULSE=1).
    void setSoundServer(PulseServer* aPulse) { mPulse = aPulse; }

    // The test server sends the signed-in client a chat message, or an invitation to a call, on
    // the session it last heard from; false without a server or a session.
    Q_INVOKABLE bool serverSendsChat(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText);
    // The same, with the message's kind and the serial it refers to: an edit (kind 11)
    // or a deletion (kind 10) of the message aParentSN by its author aFrom, or a text (0, -1).
    Q_INVOKABLE bool serverSendsChatOfKind(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText,
                                           int aKind, int aParentSN);
    Q_INVOKABLE bool serverSendsInvite(int aFrom, const QString& aName, int aReqID, bool aVideo);
    // A chat message of another kind from aFrom to aTo (the signed-in user, or a group): aFields
    // holds its kind (5 a position, 6 a contact card, 50 a missed call), latitude and longitude,
    // vcard, parentSN and group (a group's message), and for an attachment (kinds 1 to 4) its
    // fileUid, fileName, fileSize and fileDate, and time (the server's stamp, now unless given);
    // false without a server or a session.
    Q_INVOKABLE bool serverSendsChatOf(int aSN, int aFrom, int aTo, const QString& aName, const QVariantMap& aFields);
    // aFrom stops the invitation aReqID before it was answered; false as above.
    Q_INVOKABLE bool serverStopsInvite(int aFrom, int aReqID);
    // The answers to invitations the test server received, in order: {reqID, result} maps.
    Q_INVOKABLE QVariantList serverInviteReplies() const;
    // The chat messages the test server received from the client, in order: {text, to, parentSN,
    // kind, fileName, fileUid, tag, vcard} maps (the wire's kind: 0 text, 1 file, 3 contact card).
    Q_INVOKABLE QVariantList serverReceivedChats() const;
    // The read and delivery notices the test server received from the client, in order:
    // {to, tag, sn, flag} maps.
    Q_INVOKABLE QVariantList serverReceivedNotices() const;
    // The test server reports aDBID's presence as aStatus (that user signed in on another node)
    // to the signed-in users who have aDBID as a contact; false without a directory.
    Q_INVOKABLE bool serverSetsPresence(int aDBID, int aStatus);
    // The presence the client's contact list holds for aDBID; -1 for no such contact.
    Q_INVOKABLE int contactStatus(int aDBID) const;
    // From now on the test server answers the profile request with one profile, accepts every
    // call request as request aReqID in room "room-<aReqID>", and answers the caller's stop of
    // its call with a stop of its own (which ends the caller's wait for the join).
    Q_INVOKABLE bool serverAcceptsCalls(int aReqID);
    // The call requests the test server received, in order: {invitees, onlyAudio} maps.
    Q_INVOKABLE QVariantList serverCallRequests() const;
    // The caller's stops the test server received, and how many of them it has answered.
    Q_INVOKABLE int serverStopCalls() const;
    Q_INVOKABLE int serverStopsAnswered() const;
    // The fields of a conference string as the host hands it to the conference application.
    Q_INVOKABLE QStringList conferenceFields(const QString& aScrambled) const;
    // The streams that play into the run's sound server now (not corked); -1 without one.
    Q_INVOKABLE int playingSounds() const;
    // The streams the run's sound server holds, playing or corked; -1 without one.
    Q_INVOKABLE int soundStreams() const;

    // A chat message as the engine hands it over: serial aSN (−1 for a notice of the server),
    // from aFrom (named aName) to aTo (the signed-in user, or a group).
    Q_INVOKABLE void receiveMessage(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText);
    // An invitation to a call from aFrom.
    Q_INVOKABLE void receiveInvite(int aFrom, const QString& aName, int aReqID, bool aVideo);
    // The server's acceptance of the user's own call to aCallee, for a run without a server.
    Q_INVOKABLE void placeOutgoingCall(int aCallee, const QString& aName, bool aVideo);
    // The server's report of the account's devices, with one device of the given address and
    // model that this client does not know: the sessions manager's road to its notice.
    Q_INVOKABLE void reportNewDevice(const QString& aDevice, const QString& aIp, const QString& aModel);
    // The new-device notice as the sessions manager sends it.
    Q_INVOKABLE void notifyService(const QString& aTitle, const QString& aBody);
    // What xprop(1) prints with aArguments on the X server of the run (the window manager's view
    // of stacking, focus and hints); empty when it fails.
    Q_INVOKABLE QString xprop(const QStringList& aArguments) const;
    // What xwininfo(1) prints with aArguments (the stacking of the root's children without a
    // window manager).
    Q_INVOKABLE QString xwininfo(const QStringList& aArguments) const;
    // aWindow's native window id as xprop takes it ("0x…").
    Q_INVOKABLE QString windowId(QQuickWindow* aWindow) const;
    // The share (0 to 1) of aWindow's opaque pixels that the X screen shows at the window's place:
    // what a user sees there, against what the window draws. -1 when either picture is missing.
    Q_INVOKABLE double shownOnScreen(QQuickWindow* aWindow) const;
    // The folder of the run's screenshots.
    Q_INVOKABLE QString screenshotFolder() const;
    // Saves aWindow's picture as aName.png in the screenshot folder; its path, empty on failure.
    Q_INVOKABLE QString saveScreenshot(QQuickWindow* aWindow, const QString& aName) const;
    // The manager's notifications window (null until it made it).
    Q_INVOKABLE QQuickWindow* notificationsWindow() const;

private:
    bool pushToClient(int aCode, const std::string& aBody);
    // How many lines of pactl's list of the sound server's streams begin with aLine; -1 without
    // a sound server.
    int countSinkInputLines(const QString& aLine) const;

    keldserver::KeldServer* mServer = nullptr;
    keldserver::KeldDirectory* mDirectory = nullptr;
    PulseServer* mPulse = nullptr;
    // Counted on the server's thread; shared, as the server's answers may outlive the bench.
    std::shared_ptr<std::atomic<int>> mStopsAnswered = std::make_shared<std::atomic<int>>(0);
};
