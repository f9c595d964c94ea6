/*
 * Plays the server's side of group chats and feeds a test's groups to the client's model. The
 * scripted members lie in a block shared with the message handler: serverSetsMembers stores and
 * pushes them, and the handler reads them when the client asks for details. Both build the message
 * with detailsBody, so an answer and a push have the same form. The group list takes a separate
 * path through the model manager and waits there for a first synchronisation to complete.
 */
#include "GroupBench.h"

#include <utility>

#include "KeldDirectory.h"
#include "KeldServer.h"
#include "ServerReceived.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "managers/ModelManager.h"

#include <QVariantMap>

#include <string>

GroupBench::GroupBench(keldserver::KeldServer* aServer, keldserver::KeldDirectory* aDirectory, QObject* aParent)
    : QObject(aParent), mServer(aServer), mDirectory(aDirectory)
{
    if (ModelManager* models = ModelManager::getInstance()) {
        // Only the first completed synchronisation gets past this check, since the flag set below
        // is not cleared again.
        connect(models, &ModelManager::groupContactsSyncCompleted, this, [this] {
            if (mMerging || mServerGroupsApplied)
                return;
            mServerGroupsApplied = true;
            // The exchange empties the pending list before the merge starts, so a waiting list is
            // applied once.
            if (!mPendingMerge.isEmpty())
                merge(std::exchange(mPendingMerge, {}));
        });
    }
    if (!mServer || !mDirectory)
        return;
    // A details request of a scripted group is answered with its members; the other operations
    // are only kept, their outcome comes as a later update of the case's.
    std::shared_ptr<Shared> shared = mShared;
    // The handler captures the shared block and this pointer instead of the bench, so the members
    // stay alive for as long as the server keeps the handler. The directory is not owned here and
    // must live as long itself.
    keldserver::KeldDirectory* directory = mDirectory;
    mServer->onMessage(MSGT_KELD_MNG_GROUP_CHAT, [shared, directory](const keldserver::KeldMessage& aMessage) {
        TMessageKELD_MNG_GROUP_CHAT request;
        request.Decode(aMessage.body);
        std::vector<keldserver::Outgoing> answer;
        if (request.Op.get() != KELD_GROUP_CHAT_DETAILS)
            return answer;
        std::vector<Member> members;
        {
            // The lock covers just the lookup and the copy; detailsBody then queries the directory
            // without holding it.
            std::lock_guard lock(shared->lock);
            const auto it = shared->groups.find(request.GroupId.get());
            if (it == shared->groups.end())
                return answer;
            members = it->second;
        }
        answer.push_back({MSGT_KELD_MNG_GROUP_CHAT, detailsBody(directory, request.GroupId.get(), members)});
        return answer;
    });
}

// Builds one record for each member in the order given. Names come from the directory's users; a
// member the directory does not know is still listed, with its id, presence and admin mark, but no
// names are filled in.
std::string GroupBench::detailsBody(keldserver::KeldDirectory* aDirectory, int aGroupDBID,
                                    const std::vector<Member>& aMembers)
{
    std::vector<msg_keld_agent_pref> records;
    for (const Member& member : aMembers) {
        msg_keld_agent_pref record;
        record.DbId = member.dbId;
        const auto user = aDirectory->users().find(member.dbId);
        if (user != aDirectory->users().end()) {
            record.User = user->second.login;
            record.NameUNI = user->second.firstName;
            record.SurnameUNI = user->second.surname;
        }
        record.Status = aDirectory->presenceOf(member.dbId);
        record.PrefPf = member.admin ? KELD_PREF_GROUP_ADMIN : 0;
        records.push_back(record);
    }
    TMessageKELD_MNG_GROUP_CHAT details;
    details.Op = KELD_GROUP_CHAT_DETAILS;
    details.GroupId = aGroupDBID;
    details.Members = std::move(records);
    details.Updated = true;
    return details.Encode();
}

void GroupBench::mergeGroups(const QVariantList& aGroups)
{
    if (!mServerGroupsApplied) {
        // One list is kept at a time: a second call made while waiting replaces the first. That
        // loses nothing, as each list has to name all the groups.
        mPendingMerge = aGroups;
        return;
    }
    merge(aGroups);
}

void GroupBench::merge(const QVariantList& aGroups)
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    for (const QVariant& entry : aGroups) {
        const QVariantMap map = entry.toMap();
        auto group = std::make_shared<TKELDAgentPref>();
        group->SetDbId(map.value(QStringLiteral("dbid")).toInt());
        group->SetUser(std::string());
        group->SetNameUNI(map.value(QStringLiteral("name")).toString().toStdString());
        group->SetSurnameUNI(std::string());
        group->SetUserGroup(1);
        pool->Add(group);
    }
    mMerging = true;
    ModelManager::getInstance()->updateGroupContacts(pool);
    mMerging = false;
}

bool GroupBench::serverSetsMembers(int aGroupDBID, const QVariantList& aMembers)
{
    if (!mServer || !mDirectory)
        return false;
    std::vector<Member> members;
    for (const QVariant& entry : aMembers) {
        const QVariantMap map = entry.toMap();
        members.push_back({map.value(QStringLiteral("dbid")).toInt(), map.value(QStringLiteral("admin")).toBool()});
    }
    {
        // Stored before the push, so a details request that follows it finds the new members. They
        // also stay stored when the function returns false below, and answer later requests.
        std::lock_guard lock(mShared->lock);
        mShared->groups[aGroupDBID] = members;
    }
    // The session of the last message received, of whatever kind, counts as the signed-in
    // client's. With two clients connected, the push would go to the one that spoke last.
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    if (heard.empty())
        return false;
    mServer->pushToSession(heard.back().session, MSGT_KELD_MNG_GROUP_CHAT,
                           detailsBody(mDirectory, aGroupDBID, members));
    return true;
}

QVariantList GroupBench::serverGroupRequests() const
{
    return receivedAs<TMessageKELD_MNG_GROUP_CHAT>(mServer, MSGT_KELD_MNG_GROUP_CHAT, [](const auto& aRequest) {
        // The ids are repacked as a QVariantList so that QML sees an array of numbers.
        QVariantList ids;
        for (int id : aRequest.ContactsDbId.get())
            ids.append(id);
        return QVariantMap{{QStringLiteral("op"), aRequest.Op.get()},
                           {QStringLiteral("groupId"), aRequest.GroupId.get()},
                           {QStringLiteral("groupName"), QString::fromStdString(aRequest.GroupNameUNI.get())},
                           {QStringLiteral("members"), ids}};
    });
}
