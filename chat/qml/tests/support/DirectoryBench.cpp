/*
 * Hands the directory's records to QML as plain lists and maps, and passes a test's commands on to
 * the directory and the server. Each query builds a new list from what the directory reports at
 * that moment, so a test has to ask again to see later traffic. Without a directory the lists are
 * empty, the count is 0 and the presence is -1.
 */
#include "DirectoryBench.h"

#include "KeldDirectory.h"
#include "KeldServer.h"

#include <QVariantMap>

QVariantList DirectoryBench::searches() const
{
    QVariantList list;
    if (!mDirectory)
        return list;
    // receivedMs goes over as a double, the number type of JavaScript, so a test can compare it
    // with Date.now() directly.
    for (const keldserver::DirectorySearch& search : mDirectory->searches())
        list.append(QVariantMap{{QStringLiteral("text"), QString::fromStdString(search.text)},
                                {QStringLiteral("limit"), search.limit},
                                {QStringLiteral("dbid"), search.dbId},
                                {QStringLiteral("receivedMs"), static_cast<double>(search.receivedMs)}});
    return list;
}

void DirectoryBench::holdSearchAnswers(bool aHold)
{
    if (mDirectory)
        mDirectory->holdSearchAnswers(aHold);
}

void DirectoryBench::releaseSearchAnswers(int aCount)
{
    if (mDirectory && mServer)
        mDirectory->releaseSearchAnswers(*mServer, aCount);
}

int DirectoryBench::heldSearchAnswers() const
{
    return mDirectory ? static_cast<int>(mDirectory->heldSearchAnswers()) : 0;
}

QVariantList DirectoryBench::prefChanges() const
{
    QVariantList list;
    if (!mDirectory)
        return list;
    for (const keldserver::PrefChange& change : mDirectory->prefChanges()) {
        QVariantList ids;
        for (int id : change.ids)
            ids.append(id);
        list.append(QVariantMap{{QStringLiteral("dbid"), change.dbId},
                                {QStringLiteral("add"), change.add},
                                {QStringLiteral("ids"), ids}});
    }
    return list;
}

QVariantList DirectoryBench::contactsOf(int aDbid) const
{
    QVariantList list;
    if (mDirectory)
        for (int id : mDirectory->contactsOf(aDbid))
            list.append(id);
    return list;
}

int DirectoryBench::presenceOf(int aDbid) const
{
    return mDirectory ? mDirectory->presenceOf(aDbid) : -1;
}

bool DirectoryBench::disconnectUser(int aDbid)
{
    if (!mDirectory || !mServer)
        return false;
    const auto session = mDirectory->sessionOf(aDbid);
    if (!session)
        return false;
    // A session is matched to its connection only through the messages received, so the walk
    // starts at the newest: a session heard on connection 3 and later on 5 loses 5. One that has
    // sent nothing gives false.
    const auto received = mServer->received();
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (it->session == *session) {
            mServer->disconnect(it->connection);
            return true;
        }
    }
    return false;
}
