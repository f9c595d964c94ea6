// TKeldEngine: the contact list. The server pushes it whole or partly, in chunks; presence
// changes and an edit's answer change it; group entries move out of it once per session; the
// senders of messages who are not contacts are remembered beside it.
//
// Every handler and operation here runs under the engine mutex (the handlers on the I/O
// thread, the edit sender on the caller's thread), so a pool member is never replaced while
// another engine operation reads it. The pools handed to the listener are the live ones; the
// application reads them through their own locks.
#include "engine/TKeldEngineContactsDetail.h"

#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"

#include <exception>

namespace keld_contacts {

// Gives the status that is stored for a contact; UpdatePrefStatus and UpdatePrefList both pass
// incoming values through it. A 3 stays 3, while a 7 becomes 1 unless keldStatusIsAway accepts it.
KeldAgentStatus StoredStatus(KeldAgentStatus aStatus)
{
    // Presence below 5 and away are kept; call set-up states and unknown codes read as Online.
    if (aStatus < 5 || keldStatusIsAway(aStatus))
        return aStatus;
    return 1;
}

// Does nothing when the id is absent, so callers need not check first. Called just before an Add,
// it turns the pair into a replacement and keeps a second record for the same id out of the pool.
void RemoveByDbId(TKELDAgentPrefPool& aPool, std::int32_t aDbId)
{
    if (std::shared_ptr<TKELDAgentPref> entry = aPool.FindByDbId(aDbId))
        aPool.Remove(entry);
}

} // namespace keld_contacts

namespace {

constexpr const char* GROUP_EXTRACTION_SERVER_VERSION = "20170715";
constexpr std::int32_t SERVER_NAME_TEXT_ROW = 406;
constexpr std::int32_t CHUNK_ITEMS = 50;

} // namespace

// Takes a contact list pushed by the server. Chunks gather in FAgentForceList; once they are
// complete, ForcePrefList applies them, groups may be moved to FGroupsList, and only then is the
// listener called, so it never sees a half-applied list. A chunk that is accepted but not the last
// returns true without an event.
bool TKeldEngine::ReceivedForcePref(const TMessageKELD_FORCE_PREF& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedForcePref => TMessageKELD_FORCE_PREF: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedForcePref => Not connected!", 5);
            return false;
        }
        TKELDAgentPrefPool chunk(aMessage.PrefList.get());
        const keld_contacts::ChunkStep step = keld_contacts::AssembleChunk(
            *this, "ReceivedForcePref", "FAgentForceList", chunk, *FAgentForceList, FForcePrefChunk,
            aMessage.ChunkCnt.get(), aMessage.ChunkTot.get(), aMessage.Final.get());
        if (step == keld_contacts::ChunkStep::Refused)
            return false;
        if (step == keld_contacts::ChunkStep::Incomplete)
            return true;

        // The flag is read from the message that completes the sequence, and it decides for all
        // the gathered chunks whether they replace the list or are merged into it.
        const bool partial = aMessage.IsPartial.get();
        ForcePrefList(FAgentForceList, partial);
        FForcePrefChunk = 0;
        // Clearing empties this pool only. Entries that a partial push added to FAgentList are
        // shared pointers, so they live on there.
        FAgentForceList->Clear();

        bool groupsExtracted = false;
        // The version is compared as text, which orders correctly for versions in the same
        // eight-digit form: "20170714" falls short and "20180101" passes.
        if (!FGroupsExtracted && FServerVersion >= GROUP_EXTRACTION_SERVER_VERSION) {
            FGroupsExtracted = true;
            groupsExtracted = true;
            // The pools outlive a reconnection of the same account while the flag does not: a
            // full list rebuilds the group pool, a partial one replaces the entries it names, so
            // an extraction after a reconnection never holds a group twice.
            if (!partial)
                FGroupsList->Clear();
            const std::int32_t count = FAgentList->Count();
            // This pass only copies groups, because removing entries from FAgentList while
            // counting through it would skip some. With contacts 10, 20 and 30, where 20 is a
            // group, FGroupsList receives 20 here and FAgentList still holds all three.
            for (std::int32_t i = 0; i < count; ++i) {
                std::shared_ptr<TKELDAgentPref> entry = FAgentList->GetItem(i);
                if (entry && entry->GetUserGroup() == 1) {
                    keld_contacts::RemoveByDbId(*FGroupsList, entry->GetDbId());
                    FGroupsList->Add(entry->Clone());
                }
            }
            // The second pass counts through FGroupsList and removes from FAgentList, so its
            // indexes stay valid. In the example above, 10 and 30 remain as contacts. It also
            // covers groups that were in the pool before this push.
            const std::int32_t groups = FGroupsList->Count();
            for (std::int32_t i = 0; i < groups; ++i) {
                if (std::shared_ptr<TKELDAgentPref> group = FGroupsList->GetItem(i))
                    keld_contacts::RemoveByDbId(*FAgentList, group->GetDbId());
            }
        }
        // The contacts event follows every completed push, the groups event only one that
        // extracted groups.
        if (FListener) {
            FListener->OnUpdateContactsEvent(FAgentList);
            if (groupsExtracted)
                FListener->OnUpdateGroupsEvent(FGroupsList);
        }
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedForcePref => raised: ") + e.what(), 6);
        return false;
    }
}

// Puts a complete push into FAgentList, then tidies the whole list and the pools beside it. A null
// pool changes nothing.
void TKeldEngine::ForcePrefList(std::shared_ptr<TKELDAgentPrefPool> APrefPool, bool aPartial)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ForcePrefList()");
        if (!APrefPool)
            return;
        if (!aPartial) {
            // A new pool object: a listener that kept the previous one keeps its snapshot.
            FAgentList = APrefPool->Clone();
        } else {
            // A partial push replaces the entries it names and leaves the others alone. With
            // contacts 1, 2 and 3 and a push of 2 and 5, the list ends with 1, 2, 3 and 5, where 2
            // is the pushed record.
            const std::int32_t count = APrefPool->Count();
            for (std::int32_t i = 0; i < count; ++i) {
                std::shared_ptr<TKELDAgentPref> entry = APrefPool->GetItem(i);
                if (!entry)
                    continue;
                keld_contacts::RemoveByDbId(*FAgentList, entry->GetDbId());
                FAgentList->Add(entry);
            }
        }
        // The count is taken again because the list has just changed. The loop removes only from
        // the other two pools, so it stays right throughout.
        const std::int32_t count = FAgentList->Count();
        for (std::int32_t i = 0; i < count; ++i) {
            std::shared_ptr<TKELDAgentPref> contact = FAgentList->GetItem(i);
            if (!contact)
                continue;
            // With the option off, no contact keeps a SiglaH323, whatever the server sent.
            if (!FEnableCompUseH323GW)
                contact->SetSiglaH323(std::string());
            // A person who has become a contact is no longer a mere sender or search result.
            keld_contacts::RemoveByDbId(*FAgentChatList, contact->GetDbId());
            keld_contacts::RemoveByDbId(*FAgentSearchList, contact->GetDbId());
        }
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::ForcePrefList => raised: ") + e.what(), 6);
    }
}

// Applies presence changes to existing contacts. It never adds or removes one, and the message is
// taken as complete in itself, with no chunk handling.
bool TKeldEngine::ReceivedPrefRefresh(const TMessageKELD_PREF_REFRESH& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedPrefRefresh => TMessageKELD_PREF_REFRESH: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedPrefRefresh => Not connected!", 5);
            return false;
        }
        {
            // The pool lives only in this block. UpdatePrefStatus gets a plain pointer to it and
            // must not keep that pointer after it returns.
            TKELDAgentPrefDiffPool changes(aMessage.Pref_diff.get());
            UpdatePrefStatus(&changes);
        }
        if (FListener)
            FListener->OnUpdateContactsEvent(FAgentList);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedPrefRefresh => raised: ") + e.what(), 6);
        return false;
    }
}

// Changes the contacts in place, so FAgentList stays the same pool object, unlike in
// UpdatePrefList. A null pool or a null change is ignored.
void TKeldEngine::UpdatePrefStatus(TKELDAgentPrefDiffPool* APrefDiffPool)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::UpdatePrefStatus()");
        if (!APrefDiffPool)
            return;
        const std::int32_t count = APrefDiffPool->Count();
        for (std::int32_t i = 0; i < count; ++i) {
            const TKELDAgentPrefDiff* change = APrefDiffPool->GetItem(i);
            if (!change)
                continue;
            // Only contacts are searched. A change for anyone else is logged and skipped, and the
            // remaining changes still apply.
            std::shared_ptr<TKELDAgentPref> contact = FAgentList->FindByDbId(change->GetDbId());
            if (!contact) {
                Log("TKeldEngine::UpdatePrefStatus => Agent==nullptr with DbId(" +
                        IntToStr(change->GetDbId()) + ") is not present in FAgentList !!!",
                    4);
                continue;
            }
            if (FEnableCompUseH323GW)
                contact->SetSiglaH323(change->GetSiglaH323());
            LogTrace("TKeldEngine::UpdatePrefStatus => Set the status of the Agent " + contact->GetUser() +
                     " to " + keldPresenceText(change->GetStatus()));
            contact->SetStatus(keld_contacts::StoredStatus(change->GetStatus()));
        }
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::UpdatePrefStstus => raised: ") + e.what(), 6);
    }
}

// Rebuilds the contact list from an edit's answer, which has to name everyone who stays. With
// contacts 1 and 2, an answer naming 2 and 3, and 3 known from a search, the new list holds 2 and
// 3, and 1 is gone.
void TKeldEngine::UpdatePrefList(std::shared_ptr<TKELDAgentPrefDiffPool> APrefDiffPool)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::UpdatePrefList()");
        if (!APrefDiffPool)
            return;
        const std::int32_t count = APrefDiffPool->Count();
        auto NewTempAgentList = std::make_shared<TKELDAgentPrefPool>();
        NewTempAgentList->SetCapacity(count);
        for (std::int32_t i = 0; i < count; ++i) {
            const TKELDAgentPrefDiff* change = APrefDiffPool->GetItem(i);
            if (!change)
                continue;
            const std::int32_t dbId = change->GetDbId();
            std::shared_ptr<TKELDAgentPref> contact = FAgentList->FindByDbId(dbId);
            std::shared_ptr<TKELDAgentPref> searched = FAgentSearchList->FindByDbId(dbId);
            std::shared_ptr<TKELDAgentPref> sender = FAgentChatList->FindByDbId(dbId);
            // A change brings an id and presence but not a full record, so the record comes from
            // what the engine already holds: the contact first, then the search result, then the
            // sender. SendSavePrefDiffMessage leaves a record in the last of these pools for every
            // agent it adds.
            std::shared_ptr<TKELDAgentPref> record = contact ? contact : searched ? searched : sender;
            if (!record) {
                LogTrace("TKeldEngine::UpdatePrefList => User with dbid=" + IntToStr(dbId) +
                         " not found in any of the list so not will be added to NewTempAgentList.");
                continue;
            }
            if (FEnableCompUseH323GW)
                record->SetSiglaH323(change->GetSiglaH323());
            Log("TKeldEngine::UpdatePrefList => Set the status of the KELD Agent " + record->GetUser() +
                    " to " + keldPresenceText(change->GetStatus()),
                0);
            record->SetStatus(keld_contacts::StoredStatus(change->GetStatus()));
            // The new list gets a clone, so later changes to it do not reach the records in the
            // old pool, which a listener may still hold.
            NewTempAgentList->Add(record->Clone());
            // Both pools are cleaned even when the record came from the contact list, so a contact
            // does not also remain as a search result or a sender.
            if (searched)
                FAgentSearchList->Remove(searched);
            if (sender)
                FAgentChatList->Remove(sender);
        }
        // The new list takes its place only after the loop, so an exception on the way leaves the
        // previous list in use.
        FAgentList = NewTempAgentList;
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::UpdatePrefList => raised: ") + e.what(), 6);
    }
}

// Makes sure the sender of a message is known, looking in FAgentList, then in FAgentChatList, and
// otherwise adding a record to the latter. The result is false only for an account-less notice
// with an unknown name or after an exception. A sender who is already a contact is left unchanged.
bool TKeldEngine::CheckUserPresence(std::int32_t aDbId, const std::string& aUser, const std::string& aNameUNI,
                                    const std::string& aMail, bool aGroup)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::CheckUserPresence");
        // Such a notice never creates a record: it is accepted or refused by comparing its name,
        // ignoring case, with the text of languages 0 to 4.
        if (aDbId == -1) {
            // The server's own notices carry no account, only its name in one of the languages.
            for (std::int32_t language = 0; language <= 4; ++language) {
                if (SameTextNoCase(aNameUNI, generalText(SERVER_NAME_TEXT_ROW, language)))
                    return true;
            }
            return false;
        }
        if (Trim(aNameUNI).empty())
            Log("TKeldEngine::CheckUserPresence => Received a message from Agent with dbid=" +
                    IntToStr(aDbId) + " and an empty name",
                4);
        if (FAgentList->FindByDbId(aDbId)) {
            Log("TKeldEngine::CheckUserPresence => Agent \"" + aNameUNI +
                    "\" is present in the preferred list",
                0);
            return true;
        }
        if (std::shared_ptr<TKELDAgentPref> known = FAgentChatList->FindByDbId(aDbId)) {
            Log("TKeldEngine::CheckUserPresence => Agent \"" + aNameUNI + "\" is present in the chat list",
                0);
            // Only values that are present and different are written. A message with an empty mail
            // keeps the mail already stored, while a new name replaces the old one.
            if (!aUser.empty() && aUser != known->GetUser())
                known->SetUser(aUser);
            if (!aNameUNI.empty() && aNameUNI != known->GetNameUNI())
                known->SetNameUNI(aNameUNI);
            if (!aMail.empty() && aMail != known->GetMail())
                known->SetMail(aMail);
            return true;
        }
        Log("TKeldEngine::CheckUserPresence => Add Agent \"" + aNameUNI + "\" to the FAgentChatList list", 0);
        // A failure to store the sender is only logged, and the method still returns true, so the
        // message is not turned away for it.
        try {
            auto sender = std::make_shared<TKELDAgentPref>();
            sender->SetDbId(aDbId);
            sender->SetUser(aUser);
            sender->SetNameUNI(aNameUNI);
            sender->SetMail(aMail);
            sender->SetUserGroup(aGroup ? 1 : 0);
            FAgentChatList->Add(sender);
        } catch (const std::exception& e) {
            Log(std::string(
                    "TKeldEngine::CheckUserPresence => AgentPrefTmp=new TKELDAgentPref() => raised: ") +
                    e.what(),
                6);
        }
        return true;
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::CheckUserPresence => raised: ") + e.what(), 6);
        return false;
    }
}

// Splits a list into lists of at most CHUNK_ITEMS texts, in the original order: 120 items give 50,
// 50 and 20, and 100 give exactly two lists. It takes no lock because it works only on its
// argument and local objects.
std::shared_ptr<TSharedObjectList> TKeldEngine::GetChunkedLists(std::shared_ptr<TStringList> aList)
{
    LogTrace("TKeldEngine::GetChunkedLists");
    auto chunks = std::make_shared<TSharedObjectList>();
    // A null or empty input still gives one chunk, an empty list, so a caller that loops over the
    // result runs at least once.
    if (!aList || aList->IsEmpty()) {
        chunks->Add(std::make_shared<TStringList>());
        return chunks;
    }
    std::shared_ptr<TStringList> current;
    const int count = aList->Count();
    for (int i = 0; i < count; ++i) {
        // The remainder is 0 at items 0, 50, 100 and so on. Since i starts at 0, current is set
        // before its first use, and a new list is opened only when there is an item to put in it.
        if (i % CHUNK_ITEMS == 0) {
            current = std::make_shared<TStringList>();
            chunks->Add(current);
        }
        current->Add(aList->Get(i));
    }
    return chunks;
}
