// TKeldEngine: group chats. One request type carries every operation on a group chat (create,
// rename, add or remove members, grant or revoke the administrator role, ask for the details),
// split into messages of at most 50 member ids that count from 0; the details come back in the
// same type (Op 8) and reach the listener as a member list. The engine keeps no group state.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"

#include <exception>

namespace {

// The server refreshes the members it sends from the records the client already holds.
constexpr int CAPABILITY_GROUP_MEMBERS_FROM_CONTACTS = 3;

} // namespace

void TKeldEngine::SendMngGroupChatMessage(int aOp, int aGroupId, const std::string& aGroupName,
                                          std::shared_ptr<TStringList> aMembers, std::int64_t aLastUpdate)
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("Send a MSGT_KELD_MNG_GROUP_CHAT message");
    std::shared_ptr<TSharedObjectList> chunks;
    try {
        chunks = GetChunkedLists(std::move(aMembers));
    } catch (const std::exception&) {
        Log("TKeldEngine::SendMngGroupChatMessage(): impossible to encode the MSGT_KELD_MNG_GROUP message",
            5);
        return;
    }
    const int total = chunks->Count();
    for (int i = 0; i < total; ++i) {
        try {
            auto ids = std::dynamic_pointer_cast<TStringList>(chunks->Get(static_cast<std::size_t>(i)));
            TMessageKELD_MNG_GROUP_CHAT request;
            request.DbId = FMyDbId;
            request.Cookie = FCookie;
            request.Op = aOp;
            request.GroupId = aGroupId;
            request.GroupNameUNI = aGroupName;
            request.ContactsDbId = ids ? ids->ToIntegers() : std::vector<int>();
            // Unlike the contact list's series, this one counts from 0.
            request.ChunkCnt = i;
            request.ChunkTot = total;
            request.LastUpdate = aLastUpdate;
            if (SendBaseMessage(request.Encode(), MSGT_KELD_MNG_GROUP_CHAT) == 0)
                LogTrace("Posted to send => TMessageKELD_MNG_GROUP_CHAT: ");
        } catch (const std::exception& e) {
            Log(std::string(
                    "TKeldEngine::SendMngGroupChatMessage => msg.set_* or SendBaseMessage => raised: ") +
                    e.what(),
                6);
        }
    }
}

void TKeldEngine::ReceivedMngGroupChat(const TMessageKELD_MNG_GROUP_CHAT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedMngGroupChat => TMessageKELD_MNG_GROUP_CHAT: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedMngGroupChat => Not connected!", 5);
            return;
        }
        if (!FListener || aMessage.Op.get() != KELD_GROUP_CHAT_DETAILS)
            return;
        auto members = std::make_shared<TSharedObjectList>();
        for (const msg_keld_agent_pref& record : aMessage.Members.get())
            members->Add(std::make_shared<TKELDAgentPref>(record));

        if (FServerCapabilities &&
            keldCapabilityIsSet(*FServerCapabilities, CAPABILITY_GROUP_MEMBERS_FROM_CONTACTS)) {
            const int count = members->Count();
            for (int i = 0; i < count; ++i) {
                const auto index = static_cast<std::size_t>(i);
                auto member = std::dynamic_pointer_cast<TKELDAgentPref>(members->Get(index));
                if (!member) {
                    Log("TKeldEngine::ReceivedMngGroupChat => userListAgent==nullptr !!!", 5);
                    continue;
                }
                // The stored record, carrying the member's flags in this group.
                std::shared_ptr<TKELDAgentPref> known;
                if (FMyAgentPref && member->GetDbId() == FMyAgentPref->GetDbId())
                    known = FMyAgentPref;
                else
                    known = FAgentList->FindByDbId(member->GetDbId());
                if (!known)
                    continue;
                std::shared_ptr<TKELDAgentPref> copy = known->Clone();
                copy->SetPrefPf(member->GetPrefPf());
                members->Put(index, copy);
            }
        }
        if (aMessage.Updated.get())
            FListener->OnMngGroupChatDetailsEvent(aMessage.GroupId.get(), members, aMessage.LastUpdate.get());
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedMngGroupChat => raised: ") + e.what(), 6);
    }
}
