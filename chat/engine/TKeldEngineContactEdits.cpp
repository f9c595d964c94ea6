// TKeldEngine: requests and answers around the contact list beside the server's pushes: adding
// and removing contacts, the server's removal notice, the directory search, the conference
// profiles, and the notices about blocked contacts, departments and contact groups.
//
// The senders run on the caller's thread, the handlers on the I/O thread; both under the engine
// mutex. Only the edit answer's body is logged whole: it carries ids, presence and aliases and
// no credential.
#include "engine/TKeldEngineContactsDetail.h"

#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "base/TObjectList.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"

#include <exception>

namespace {

constexpr int BLOCK_ACTION_UNBLOCK = 0;
constexpr int BLOCK_ACTION_BLOCK = 1;
// Ops 0 to 7 are accepted, both ends included. The rename value, 4, lies inside that range and
// only decides which name field ReceivedMngGroup passes on.
constexpr int GROUP_OP_FIRST = 0;
constexpr int GROUP_OP_LAST = 7;
constexpr int GROUP_OP_RENAME = 4;

} // namespace

// Asks the server to add or remove the agents in AUserList. Each usable entry gives its DbId once,
// and FAgentList itself is not touched here: the contact list changes when the answer reaches
// ReceivedSavePrefReply, which hands it to UpdatePrefList. A null or empty list is logged and
// nothing is sent. Failures are logged and not returned, so the caller cannot tell from the call
// whether a request went out.
void TKeldEngine::SendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> AUserList, bool aAdd)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_SAVE_PREF_DIFF message");
        if (!AUserList) {
            Log("TKeldEngine::SendSavePrefDiffMessage => AUserList==nullptr !!!", 5);
            return;
        }
        if (AUserList->Count() == 0) {
            Log("TKeldEngine::SendSavePrefDiffMessage => AUserList->Count() == 0 !!!", 5);
            return;
        }
        // The ids are kept as text while they are gathered, so that IndexOf can find duplicates,
        // and ToIntegers converts them for the request. Entries with the ids 7, 9 and 7 give a
        // list of 7 and 9.
        TStringList userIDList;
        const int count = AUserList->Count();
        for (int i = 0; i < count; ++i) {
            // This inner try covers a single entry: one that throws is logged and the loop goes
            // on, so a bad record does not cancel the request for the others.
            try {
                // The list holds generic shared objects, so an element of another type, or a null
                // one, comes out of the cast as null and is skipped.
                auto agent =
                    std::dynamic_pointer_cast<TKELDAgentPref>(AUserList->Get(static_cast<std::size_t>(i)));
                if (!agent) {
                    Log("TKeldEngine::SendSavePrefDiffMessage => userListAgent==nullptr !!!", 5);
                    continue;
                }
                const std::string id = IntToStr(agent->GetDbId());
                if (userIDList.IndexOf(id) != -1) {
                    Log("TKeldEngine::SendSavePrefDiffMessage => Not adding agent \"" + agent->GetUser() +
                            "\" to userIDList, it's duplicated",
                        5);
                    continue;
                }
                if (aAdd) {
                    // The answer rebuilds the contact list from the records the engine knows: the
                    // new contact's record waits here until then.
                    keld_contacts::RemoveByDbId(*FAgentChatList, agent->GetDbId());
                    // Removing before adding keeps one record for the id, even when the person was
                    // already here as the sender of a message. The clone matters because
                    // UpdatePrefList later sets the status on the pool's record, which should not
                    // be the caller's own object.
                    FAgentChatList->Add(agent->Clone());
                }
                Log("TKeldEngine::SendSavePrefDiffMessage => Adding agent \"" + agent->GetUser() +
                        "\" to userIDList",
                    0);
                userIDList.Add(id);
            } catch (const std::exception& e) {
                Log(std::string(
                        "TKeldEngine::SendSavePrefDiffMessage => exception in list populate raised: ") +
                        e.what(),
                    6);
            }
        }
        TMessageKELD_SAVE_PREF_DIFF request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        // The direction travels as a number, 1 to add and 0 to remove. ReceivedSavePrefDiff tests
        // the same field when the server sends this message type.
        request.AddSub = aAdd ? 1 : 0;
        request.User_list = userIDList.ToIntegers();
        // A result of 0 is taken as posted. Any other result leaves no trace here, and records put
        // in FAgentChatList for an add stay there either way.
        if (SendBaseMessage(request.Encode(), MSGT_KELD_SAVE_PREF_DIFF) == 0)
            LogTrace("Posted to send => TMessageKELD_SAVE_PREF_DIFF: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendSavePrefDiffMessage => raised: ") + e.what(), 6);
    }
}

// Takes the server's answer to a list edit. Its changes gather in FAgentDiffList until
// AssembleChunk reports neither Refused nor Incomplete; then UpdatePrefList builds the new contact
// list and the listener receives it. An accepted chunk returns true even while more are awaited;
// false means not connected, a refused chunk or an exception.
bool TKeldEngine::ReceivedSavePrefReply(const TMessageKELD_SAVE_PREF_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        {
            // The decoded message is constant: a fresh one with the same values gives its body.
            TMessageKELD_SAVE_PREF_REPLY copy;
            copy.Pref_diff = aMessage.Pref_diff.get();
            copy.Final = aMessage.Final.get();
            copy.ChunkCnt = aMessage.ChunkCnt.get();
            copy.ChunkTot = aMessage.ChunkTot.get();
            LogTrace("TKeldEngine::ReceivedSavePrefReply => TMessageKELD_SAVE_PREF_REPLY: " + copy.Encode());
        }
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedSavePrefReply => Not connected!", 5);
            return false;
        }
        // The numbers default to 0 here: a reply with changes must number them (from 1) or send
        // -1 with Final; changes without numbers mismatch.
        TKELDAgentPrefDiffPool chunk(aMessage.Pref_diff.get());
        // FPrefReplyChunk and FAgentDiffList carry the progress from one message to the next. They
        // serve this reply alone: ReceivedForcePref passes its own counter and pool, so the two
        // sequences do not mix.
        const keld_contacts::ChunkStep step = keld_contacts::AssembleChunk(
            *this, "ReceivedSavePrefReply", "FAgentDiffList", chunk, *FAgentDiffList, FPrefReplyChunk,
            aMessage.ChunkCnt.get(), aMessage.ChunkTot.get(), aMessage.Final.get());
        if (step == keld_contacts::ChunkStep::Refused)
            return false;
        // Nothing is applied until the answer is whole. UpdatePrefList drops every contact that
        // the changes do not name, so applying the first of several chunks would lose the contacts
        // listed in the later ones.
        if (step == keld_contacts::ChunkStep::Incomplete)
            return true;
        // The order matters from here on. UpdatePrefList reads the gathered changes and puts a new
        // pool in FAgentList, so it has to run before the listener is given FAgentList and before
        // FAgentDiffList is cleared for the next answer.
        UpdatePrefList(FAgentDiffList);
        FPrefReplyChunk = 0;
        if (FListener)
            FListener->OnUpdateContactsEvent(FAgentList);
        FAgentDiffList->Clear();
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSavePrefReply => raised: ") + e.what(), 6);
        return false;
    }
}

// Applies a removal announced by the server. Each id is looked for among the contacts first and,
// if it is not there, among the groups; an id found in neither is passed over without an error.
bool TKeldEngine::ReceivedSavePrefDiff(const TMessageKELD_SAVE_PREF_DIFF& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedSavePrefDiff => TMessageKELD_SAVE_PREF_DIFF: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedSavePrefDiff => Not connected!", 5);
            return false;
        }
        // Only the value 1 is turned away; any other AddSub is handled as a removal. Additions
        // come in through ReceivedSavePrefReply and ReceivedForcePref instead.
        if (aMessage.AddSub.get() == 1) {
            Log("TKeldEngine::ReceivedSavePrefDiff => we do not manage adding contacts here: msg.AddSub() == "
                "1",
                4);
            return false;
        }
        const TStringList ids(aMessage.User_list.get());
        // These flags let the listener be told once per list after the loop, and only about a list
        // that lost an entry. With the ids 4, 8 and 15, where 4 and 8 are contacts and 15 is
        // unknown, it gets one contacts event and no groups event.
        bool contactRemoved = false;
        bool groupRemoved = false;
        for (const std::string& text : ids.FItems) {
            const std::int32_t id = StrToInt(text);
            if (std::shared_ptr<TKELDAgentPref> contact = FAgentList->FindByDbId(id)) {
                FAgentList->Remove(contact);
                contactRemoved = true;
            } else if (std::shared_ptr<TKELDAgentPref> group = FGroupsList->FindByDbId(id)) {
                FGroupsList->Remove(group);
                groupRemoved = true;
            }
        }
        if (FListener && contactRemoved)
            FListener->OnUpdateContactsEvent(FAgentList);
        if (FListener && groupRemoved)
            FListener->OnUpdateGroupsEvent(FGroupsList);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSavePrefDiff => raised: ") + e.what(), 6);
        return false;
    }
}

// Sends a directory search whose answer arrives in ReceivedSearchReply. Nothing about the request
// is remembered here, so a reply is not matched to the search that caused it: the results of the
// latest reply replace the earlier ones.
void TKeldEngine::SendSearchReqMessage(const std::string& aText, const std::string& aSurname,
                                       const std::string& aGroup, std::int32_t aLimit,
                                       std::int32_t aDepartment)
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("Send a MSGT_KELD_SEARCH_REQ message");
    try {
        TMessageKELD_SEARCH_REQ request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        request.NameUNI = aText;
        request.Surname = aSurname;
        request.Group = aGroup;
        request.SearchLimit = aLimit;
        // A server without departments gets no department filter, whatever the caller asks.
        if (FHasDept)
            request.DepId = aDepartment;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_SEARCH_REQ) == 0)
            LogTrace("Posted to send => TMessageKELD_SEARCH_REQ: ");
    } catch (const std::exception&) {
        Log("TKeldEngine::SendSearchReqMessage(): impossible to encode the KELD_SEARCH_REQ message", 5);
    }
}

// Short form of the search: it leaves the surname empty and always searches with the engine's
// FFixedGroup.
void TKeldEngine::SendSearchReqMessage(const std::string& aText, std::int32_t aLimit,
                                       std::int32_t aDepartment)
{
    // The lock is still held when the longer overload takes it again on the same thread, so
    // FEngineMutex has to be a recursive mutex. With a plain one this call could never complete
    // properly.
    std::lock_guard lock(FEngineMutex);
    SendSearchReqMessage(aText, std::string(), FFixedGroup, aLimit, aDepartment);
}

// Reduces a search reply to the people who can still be added: the user's own entry and the
// existing contacts are taken out. What remains becomes FAgentSearchList, where UpdatePrefList
// finds the full record once one of these people is added.
bool TKeldEngine::ReceivedSearchReply(const TMessageKELD_SEARCH_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedSearchReply => TMessageKELD_SEARCH_REPLY: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedSearchReply => Not connected!", 5);
            return false;
        }
        // The new results are built apart and swapped in at the end: the engine's result pool is
        // never missing, and a reply that cannot be read leaves the previous results.
        TKELDAgentPrefPool results(aMessage.PrefList.get());
        // The total starts from the server's figure, not from the number of entries received, and
        // falls by one for each entry removed. With a figure of 12 and five entries, one of them
        // the user and two already contacts, the listener gets two entries and a total of 9.
        std::int32_t total = aMessage.SearchTotCount.get();
        if (std::shared_ptr<TKELDAgentPref> mySelf = results.FindByDbId(FMyDbId)) {
            LogTrace("Removing mythis from search results");
            results.Remove(mySelf);
            --total;
        }
        // Without contacts no entry could match, so the results go on with only the user's own
        // entry taken out.
        if (FAgentList->Count() == 0) {
            Log("TKeldEngine::ReceivedSearchReply => FAgentList->GetCount() = 0 !!! skipping check", 4);
        } else {
            // Walking from the last entry to the first keeps the indexes still to be visited
            // valid, because a removal shifts only the entries behind it.
            for (std::int32_t i = results.Count() - 1; i >= 0; --i) {
                std::shared_ptr<TKELDAgentPref> entry = results.GetItem(i);
                if (!entry || !FAgentList->FindByDbId(entry->GetDbId()))
                    continue;
                LogTrace("Removing contact that is already in prefered list: \"" +
                         keldDisplayName(entry->GetNameUNI(), entry->GetSurnameUNI(), true) + "\"");
                results.Remove(entry);
                --total;
            }
        }
        std::shared_ptr<TKELDAgentPrefPool> found = results.Clone();
        // From here the pool belongs to the engine, and UpdatePrefList and ForcePrefList remove
        // people from it as they become contacts. That is why the listener must not be given this
        // same object.
        FAgentSearchList = found;
        if (found->Count() == 0)
            Log("No agents found", 4);
        // The application gets a copy of its own; the engine keeps its pool for a later add.
        if (FListener)
            FListener->OnSearchReplyEvent(found->Clone(), total);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSearchReply => raised: ") + e.what(), 6);
        return false;
    }
}

// Requests the conference profiles with only the user's id and cookie; the answer arrives in
// ReceivedProfileReply.
void TKeldEngine::SendProfileReqMessage()
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_PROFILE_REQ message");
        TMessageKELD_PROFILE_REQ request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_PROFILE_REQ) == 0)
            LogTrace("Posted to send => TMessageKELD_PROFILE_REQ: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendProfileReqMessage() raised: ") + e.what(), 5);
    }
}

// Passes the profiles and the default one straight to the listener and stores neither. Without a
// listener the reply counts as handled and returns true before the list is even built.
bool TKeldEngine::ReceivedProfileReply(const TMessageKELD_PROFILE_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedProfileReply => TMessageKELD_PROFILE_REPLY: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedProfileReply => Not connected!", 5);
            return false;
        }
        if (!FListener)
            return true;
        auto profiles = std::make_shared<TStringList>(aMessage.Profile_list.get());
        FListener->OnProfileReplyEvent(profiles, aMessage.Default_prof.get());
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedProfileReply => raised: ") + e.what(), 6);
        return false;
    }
}

// Sets or clears the blocked mark of a contact and reports it. The id must be in FAgentList: a
// person known only from a search or as a sender is refused with false, and the listener hears
// nothing.
bool TKeldEngine::ReceivedBlockContact(const TMessageKELD_BLOCK_CONTACT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedBlockContact => Not connected!", 5);
            return false;
        }
        const std::int32_t blockedId = aMessage.BlockedId.get();
        std::shared_ptr<TKELDAgentPref> contact = FAgentList->FindByDbId(blockedId);
        if (!contact) {
            Log("TKeldEngine::ReceivedBlockContact => Contact not in preferred", 5);
            return false;
        }
        const std::int32_t action = aMessage.Action.get();
        // Only the two actions that mean block and unblock change the blocked bit; an action the
        // client does not know leaves the contact as it was.
        if (action != BLOCK_ACTION_UNBLOCK && action != BLOCK_ACTION_BLOCK) {
            Log("TKeldEngine::ReceivedBlockContact => Action not recognized: " + IntToStr(action), 5);
            return false;
        }
        // Only 0 and 1 get this far, so the comparison gives false for 0 and true for 1. The
        // contact is the object held by FAgentList itself, so a listener that holds that pool sees
        // the new mark without a contacts event.
        contact->SetBlocked(action == BLOCK_ACTION_BLOCK);
        if (FListener)
            FListener->OnBlockContactEvent(action, blockedId, aMessage.Res.get());
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedBlockContact => raised: ") + e.what(), 6);
        return false;
    }
}

// Passes the departments on to the listener and keeps no copy in the engine.
bool TKeldEngine::ReceivedDepReply(const TMessageKELD_DEP_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedDepReply => TMessageKELD_DEP_REPLY: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedDepReply => Not connected!", 5);
            return false;
        }
        // The list is built before the listener is tested, so a reply that throws here returns
        // false even when nobody is listening.
        auto departments = std::make_shared<TObjectList<msg_department*>>(aMessage.DepList.get(), true);
        if (FListener)
            FListener->OnDepReplyEvent(departments);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedDepReply => raised: ") + e.what(), 6);
        return false;
    }
}

// Reports a change to a contact group. It only informs the listener: FGroupsList is neither read
// nor changed here.
bool TKeldEngine::ReceivedMngGroup(const TMessageKELD_MNG_GROUP& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedMngGroup => TMessageKELD_MNG_GROUP: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedMngGroup => Not connected!", 5);
            return false;
        }
        if (!FListener)
            return true;
        auto members = std::make_shared<TStringList>(aMessage.ContactsDbId.get());
        const int op = aMessage.Op.get();
        // Values on either side of the range, such as -1 or 8, are logged and refused before they
        // can reach the listener.
        if (op < GROUP_OP_FIRST || op > GROUP_OP_LAST) {
            Log("TKeldEngine::ReceivedMngGroup => Op not recognized: " + IntToStr(op), 5);
            return false;
        }
        // A rename reports the new name, and every other op the group's current name field.
        // Binding a reference is sound here because aMessage outlives the listener call below.
        const std::string& name =
            op == GROUP_OP_RENAME ? aMessage.NewGroupNameUNI.get() : aMessage.GroupNameUNI.get();
        FListener->OnMngGroupEvent(op, aMessage.GroupId.get(), name, -1, members);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedMngGroup => raised: ") + e.what(), 6);
        return false;
    }
}
