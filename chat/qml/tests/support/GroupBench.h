#pragma once
// The context object "groupBench" of the views' QML tests: the views' KELD test server's side of
// group chats. It keeps the members of the groups a case scripts, answers the client's details
// requests (operation 8) with them, pushes them to the signed-in client when a case changes them
// (the server's group update), and lists the group-management requests it received.
//
// Threading: made and used on the GUI thread; the server answers on its own thread, and the
// scripted members are guarded by a lock of the bench's own.
#include <QObject>
#include <QVariantList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace keldserver {
class KeldDirectory;
class KeldServer;
} // namespace keldserver

class GroupBench : public QObject
{
    Q_OBJECT

public:
    GroupBench(keldserver::KeldServer* aServer, keldserver::KeldDirectory* aDirectory, QObject* aParent = nullptr);

    // The group chats of the account, {dbid, name} maps, merged as the groups of a
    // synchronisation are (all of them at once: a merge retires the groups it does not name).
    // The server's own group list of the sign-in, which names none of them, would retire them
    // if it came later: until it has been applied, the merge waits for it.
    Q_INVOKABLE void mergeGroups(const QVariantList& aGroups);
    // The members of the group aGroupDBID as the server now holds them, {dbid, admin} maps in
    // list order, pushed to the signed-in client's session as the group's details; false
    // without a server or a session.
    Q_INVOKABLE bool serverSetsMembers(int aGroupDBID, const QVariantList& aMembers);
    // The group-management requests the server received, in order: {op, groupId, groupName,
    // members} maps (members: the ids the request names).
    Q_INVOKABLE QVariantList serverGroupRequests() const;

private:
    struct Member
    {
        int dbId = -1;
        bool admin = false;
    };
    struct Shared
    {
        std::mutex lock;
        std::map<int, std::vector<Member>> groups;
    };

    static std::string detailsBody(keldserver::KeldDirectory* aDirectory, int aGroupDBID,
                                   const std::vector<Member>& aMembers);

    void merge(const QVariantList& aGroups);

    keldserver::KeldServer* mServer;
    keldserver::KeldDirectory* mDirectory;
    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
    // Whether a group list other than the bench's own has been applied, and the merge waiting
    // for it.
    bool mServerGroupsApplied = false;
    bool mMerging = false;
    QVariantList mPendingMerge;
};
