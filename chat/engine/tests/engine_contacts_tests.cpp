// The engine's contact list, contact edits, search, profiles, groups and group chats against
// the loopback test server: the server pushes lists, answers and notices over a real TLS
// session, and the requests the engine sends are read back from what the server received.
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"

#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The test server hands out this id in its sign-in reply and Connect stores it in the engine, so
// tests expect requests to carry 5 and search replies to lose the record with id 5.
constexpr int MY_DB_ID = 5;

// Reads the pool without locking, so a caller passing one of the engine's own pools has to hold
// the engine lock. A null pool gives the same empty vector as an empty one, which is why tests
// that care about the difference check the pointer first.
std::vector<int> idsOf(const std::shared_ptr<TKELDAgentPrefPool>& aPool)
{
    std::vector<int> ids;
    if (!aPool)
        return ids;
    for (int i = 0; i < aPool->Count(); ++i)
        ids.push_back(aPool->GetItem(i)->GetDbId());
    return ids;
}

// Every event of this area, in order, with what the pools held when it was raised.
class ContactsListener : public RecordingListener
{
public:
    // One shape serves every kind of event, so the meaning of the number fields depends on the
    // kind: for "search" first is the total, for "block" the pair is action and contact id, for
    // "group" it is operation and group id, for "details" first is the group id.
    struct Event
    {
        explicit Event(std::string aKind, std::vector<int> aIds = {}, int aFirst = 0, int aSecond = 0,
                       std::string aText = {})
            : kind(std::move(aKind)), ids(std::move(aIds)), first(aFirst), second(aSecond),
              text(std::move(aText))
        {
        }
        std::string kind;
        std::vector<int> ids;
        int first = 0;
        int second = 0;
        std::string text;
        // The pointer the engine handed over, not a copy. Tests use it to check that a later list
        // leaves an earlier snapshot alone and that the engine keeps a different object for
        // itself.
        std::shared_ptr<TKELDAgentPrefPool> pool;
        std::vector<std::shared_ptr<TKELDAgentPref>> members;
        // Holds the last-update time of a "details" event and the aUnused argument of a "group"
        // event.
        std::int64_t stamp = 0;
        std::vector<std::string> texts;
    };

    void OnUpdateContactsEvent(std::shared_ptr<TKELDAgentPrefPool> aContacts) override
    {
        // The ids are taken during the callback, so they show the pool as it was at that moment
        // even if the object behind the pointer changes later.
        Event e{"contacts", idsOf(aContacts)};
        e.pool = aContacts;
        Push(std::move(e));
    }
    void OnUpdateGroupsEvent(std::shared_ptr<TKELDAgentPrefPool> aGroups) override
    {
        Push(Event("groups", idsOf(aGroups)));
    }
    void OnSearchReplyEvent(std::shared_ptr<TKELDAgentPrefPool> aResults, int aTotal) override
    {
        Event e{"search", idsOf(aResults), aTotal};
        e.pool = aResults;
        Push(std::move(e));
    }
    void OnBlockContactEvent(int aAction, int aBlockedId, const std::string& aRes) override
    {
        Push(Event("block", {}, aAction, aBlockedId, aRes));
    }
    void OnMngGroupEvent(int aOp, int aGroupId, const std::string& aGroupName, int aUnused,
                         std::shared_ptr<TStringList> aMembers) override
    {
        Event e{"group", {}, aOp, aGroupId, aGroupName};
        e.stamp = aUnused;
        e.texts = aMembers->FItems;
        Push(std::move(e));
    }
    void OnMngGroupChatDetailsEvent(int aGroupId, std::shared_ptr<TSharedObjectList> aMembers,
                                    std::int64_t aLastUpdate) override
    {
        // An item that is not a contact record becomes a null entry instead of being dropped, so
        // the number of members and their positions still match what the engine passed.
        Event e{"details", {}, aGroupId};
        for (int i = 0; i < aMembers->Count(); ++i)
            e.members.push_back(
                std::dynamic_pointer_cast<TKELDAgentPref>(aMembers->Get(static_cast<std::size_t>(i))));
        e.stamp = aLastUpdate;
        Push(std::move(e));
    }
    void OnProfileReplyEvent(std::shared_ptr<TStringList> aProfiles, const std::string& aDefault) override
    {
        Event e{"profiles", {}, 0, 0, aDefault};
        e.texts = aProfiles->FItems;
        Push(std::move(e));
    }
    void OnDepReplyEvent(std::shared_ptr<TObjectList<msg_department*>> aDepartments) override
    {
        Event e{"departments"};
        // Ids and names are copied out here because the list holds raw pointers and may own them:
        // once it is destroyed, the pointers must not be used. Whether it owns them is kept in
        // first as 1 or 0.
        for (msg_department* d : aDepartments->FItems) {
            e.ids.push_back(d->id.get());
            e.texts.push_back(d->name.get());
        }
        e.first = aDepartments->FOwnsObjects ? 1 : 0;
        Push(std::move(e));
    }

    // A log line that contains aText makes the listener throw, as a failing listener would,
    // in the middle of the handler that writes it.
    void ThrowOnLog(const std::string& aText)
    {
        // The test thread sets the text while the engine's threads may be logging, hence the lock.
        // An empty text switches the throwing off again, as the check in OnLogEvent skips it.
        std::lock_guard lock(eventMutex);
        throwOn = aText;
    }
    void OnLogEvent(const std::string& aLine, int aLevel, int aTag) override
    {
        // The line is passed to the base class before the throw, so the failure does not keep it
        // from being handled there. The lock guard releases the mutex while the exception unwinds,
        // so later events can still be recorded.
        RecordingListener::OnLogEvent(aLine, aLevel, aTag);
        std::lock_guard lock(eventMutex);
        if (!throwOn.empty() && aLine.find(throwOn) != std::string::npos)
            throw std::runtime_error("listener failed");
    }

    std::vector<Event> Events()
    {
        // Returns a copy, so a test can walk through the events without the lock while the
        // engine's threads go on adding to the original.
        std::lock_guard lock(eventMutex);
        return events;
    }
    std::vector<Event> Events(const std::string& aKind)
    {
        std::vector<Event> found;
        // Events() takes the mutex itself. It is not recursive, so this overload must not hold it
        // here.
        for (auto& e : Events())
            if (e.kind == aKind)
                found.push_back(e);
        return found;
    }
    std::size_t Count()
    {
        std::lock_guard lock(eventMutex);
        return events.size();
    }
    void ClearEvents()
    {
        std::lock_guard lock(eventMutex);
        events.clear();
    }

private:
    void Push(Event aEvent)
    {
        std::lock_guard lock(eventMutex);
        events.push_back(std::move(aEvent));
    }
    std::mutex eventMutex;
    std::vector<Event> events;
    std::string throwOn;
};

msg_keld_agent_pref record(int aDbId, const std::string& aUser, bool aGroup = false, int aStatus = 1,
                           const std::string& aAlias = {}, int aPrefPf = 0)
{
    msg_keld_agent_pref r;
    r.DbId = aDbId;
    r.User = aUser;
    r.NameUNI = "Name " + aUser;
    r.SurnameUNI = "Surname " + aUser;
    r.Mail = aUser + "@example.org";
    r.Status = aStatus;
    r.SiglaH323 = aAlias;
    r.UserGroup = aGroup;
    r.PrefPf = aPrefPf;
    return r;
}

// Builds one entry of a presence refresh or of a reply to an edit. The alias is sent even when
// empty, and with the gateway permission an empty one clears the stored alias.
msg_keld_agent_pref_diff change(int aDbId, int aStatus, const std::string& aAlias = {})
{
    msg_keld_agent_pref_diff d;
    d.DbId = aDbId;
    d.Status = aStatus;
    d.SiglaH323 = aAlias;
    return d;
}

// Encodes one message of a contact list. Numbered chunks count from 1, so 1 of 1 is a complete
// list; 0 and 0 means no numbering at all; -1 and -1 is the unnumbered form, which is complete
// when aFinal is set.
std::string forcePref(std::vector<msg_keld_agent_pref> aRecords, int aCnt, int aTot, bool aFinal = false,
                      bool aPartial = false)
{
    TMessageKELD_FORCE_PREF m;
    m.PrefList = std::move(aRecords);
    m.ChunkCnt = aCnt;
    m.ChunkTot = aTot;
    m.Final = aFinal;
    m.IsPartial = aPartial;
    return m.Encode();
}

std::string prefRefresh(std::vector<msg_keld_agent_pref_diff> aChanges)
{
    TMessageKELD_PREF_REFRESH m;
    m.Pref_diff = std::move(aChanges);
    return m.Encode();
}

// Uses the same numbering as forcePref: 1 to aTot for chunks, or -1 and -1 closed by aFinal.
std::string savePrefReply(std::vector<msg_keld_agent_pref_diff> aChanges, int aCnt, int aTot,
                          bool aFinal = false)
{
    TMessageKELD_SAVE_PREF_REPLY m;
    m.Pref_diff = std::move(aChanges);
    m.ChunkCnt = aCnt;
    m.ChunkTot = aTot;
    m.Final = aFinal;
    return m.Encode();
}

// The total is independent of the records given, as a server may know of more matches than it
// sends: five records can come with a total of 40.
std::string searchReply(std::vector<msg_keld_agent_pref> aRecords, int aTotal)
{
    TMessageKELD_SEARCH_REPLY m;
    m.PrefList = std::move(aRecords);
    m.SearchTotCount = aTotal;
    return m.Encode();
}

// What the test server answers at sign-in. A test changes just the values its case depends on,
// mostly the version, since several features are switched by comparing it.
struct Account
{
    std::string version = "22082025";
    bool gateway = false;
    bool departments = false;
    std::string capabilities;
};

struct EngineContacts : ::testing::Test
{
    // One test also calls this by hand to get a fresh engine halfway. The listener is not reset
    // then, so its log lines and events carry on from the earlier engine.
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = &listener;
        // Lines of level 5 still reach the listener at this setting. Many assertions, and the
        // waiting in Push, read log lines, so a setting that filters them would make those tests
        // fail or time out.
        engine->FLogLevel = 0;
        engine->FTlsSettings = tlsfixture::clientSettings();
    }
    void TearDown() override
    {
        // The engine goes first, while the listener it points to and the server are still alive.
        // Its closing log lines are then part of what is printed below.
        engine.reset();
        if (HasFailure() && std::getenv("ENGINE_TEST_LOG"))
            for (const auto& l : listener.Logs())
                std::fprintf(stderr, "[%d/%d] %s\n", l.level, l.tag, l.line.c_str());
    }

    // Signs in to a new server that answers with the account's values.
    void SignIn(const Account& aAccount = {})
    {
        server = std::make_unique<keldserver::KeldServer>(tlsfixture::peerOptions());
        // The handler is installed before the engine connects, so the sign-in request cannot
        // arrive unanswered. It captures the account by value because it outlives this call, and
        // the default argument is a temporary.
        server->onMessage(MSGT_KELD_AUTH_REQ, [aAccount](const keldserver::KeldMessage&) {
            TMessageKELD_AUTH_REPLY reply;
            reply.Result = 0;
            reply.DbId = MY_DB_ID;
            reply.Cookie = "cookie-5";
            reply.Version = aAccount.version;
            reply.EnableCompUseH323GW = aAccount.gateway;
            reply.HasDept = aAccount.departments;
            reply.Capabilities = aAccount.capabilities;
            reply.FixedGroup = "fixed-group";
            return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, reply.Encode()}};
        });
        // Connecting is a step of its own so that a test can reconnect to the same server, with
        // its handlers still in place.
        Connect();
    }
    void Connect()
    {
        engine->FServerUrl = "127.0.0.1";
        engine->FTlsPort = server->tlsPort();
        // A failed ASSERT in a helper leaves just the helper, not the test that called it, so a
        // failed sign-in is usually followed by further failures that are only its consequences.
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(waitUntil([&] { return engine->FConnectionStatus.load() == Connected; }));
        // The user's own id is set under the engine lock, as the session is already running on
        // other threads by now.
        auto lock = engine->Lock();
        engine->FMyAgentPref->SetDbId(MY_DB_ID);
    }
    // Pushes messages on the current connection and waits until the engine has taken the last.
    void Push(std::vector<keldserver::Outgoing> aMessages)
    {
        // The count has to be taken before the first push. Taken later, it could include messages
        // already processed, and the wait would then expect more lines than can come. With 2 lines
        // before and 3 messages pushed, it waits for 5.
        const std::size_t before = listener.Find("TKeldEngine::ManageReceivedMessage() => Processing").size();
        for (const auto& m : aMessages)
            server->push(connection, m.code, m.body);
        ASSERT_TRUE(waitUntil([&] {
            return listener.Find("TKeldEngine::ManageReceivedMessage() => Processing").size() >=
                   before + aMessages.size();
        }));
        // The handler of the last one runs right after its "Processing" line.
        auto lock = engine->Lock();
    }
    // Sends the whole list as chunk 1 of 1, so it takes effect at once. With aPartial it is merged
    // into the current contacts instead of replacing them.
    void PushList(std::vector<msg_keld_agent_pref> aRecords, bool aPartial = false)
    {
        Push({{MSGT_KELD_FORCE_PREF, forcePref(std::move(aRecords), 1, 1, false, aPartial)}});
    }
    std::vector<int> Contacts()
    {
        auto lock = engine->Lock();
        return idsOf(engine->FAgentList);
    }
    // The member pointer selects the pool, for example &TKeldEngine::FAgentChatList. It is
    // dereferenced under the lock because the engine can put a new pool in its place, not just
    // change the old one.
    std::vector<int> Pool(std::shared_ptr<TKELDAgentPrefPool> TKeldEngine::*aMember)
    {
        auto lock = engine->Lock();
        return idsOf((*engine).*aMember);
    }
    // Waits until the server has received at least aCount messages of that type.
    bool WaitSent(int aCode, std::size_t aCount)
    {
        // Requests leave on a real connection, so they reach the server some time after the call
        // returns. The test for "at least" does not notice surplus messages; tests that care
        // compare the exact number afterwards.
        return waitUntil([&] { return server->count(aCode) >= aCount; });
    }
    // Gives the messages of one type in the order the server lists them, counted from the start of
    // that server. A second edit in the same test is therefore at index 1, while a new server
    // starts again at 0.
    std::vector<keldserver::KeldMessage> Sent(int aCode)
    {
        std::vector<keldserver::KeldMessage> found;
        for (auto& m : server->received())
            if (m.code == aCode)
                found.push_back(m);
        return found;
    }

    // Declared before the engine so that it is destroyed after it: the engine keeps a plain
    // pointer to it and may call it until its destructor has finished.
    ContactsListener listener;
    std::unique_ptr<TKeldEngine> engine;
    std::unique_ptr<keldserver::KeldServer> server;
    // Index of the connection Push writes to. It is 0 after the first sign-in, and a test that
    // reconnects has to set it to 1, or its messages go to the closed connection.
    std::size_t connection = 0;
};

using Ids = std::vector<int>;

// --- Contact list synchronisation ---

TEST_F(EngineContacts, AListInThreeChunksGivesOneEventWithEveryRecordInOrder)
{
    SignIn();
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(11, "a"), record(12, "b")}, 1, 3)},
          {MSGT_KELD_FORCE_PREF, forcePref({record(13, "c")}, 2, 3)},
          {MSGT_KELD_FORCE_PREF, forcePref({record(14, "d"), record(15, "e")}, 3, 3)}});
    const auto events = listener.Events("contacts");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ids, (Ids{11, 12, 13, 14, 15}));
    EXPECT_EQ(Contacts(), (Ids{11, 12, 13, 14, 15}));
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FAgentList->FindByDbId(13)->GetNameUNI(), "Name c");
    // The pool that collects chunks is emptied and the counter is back at 0, so the next list can
    // start with chunk 1 and does not inherit these records.
    EXPECT_EQ(engine->FAgentForceList->Count(), 0);
    EXPECT_EQ(engine->FForcePrefChunk, 0);
}

TEST_F(EngineContacts, ChunksOutOfOrderMismatchUntilANewSequenceStartsAtOne)
{
    SignIn();
    // The sequence starts with chunk 2 while 1 is expected. A refused chunk does not move the
    // expectation, so chunk 3 is reported against 1 as well, not against 3.
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(12, "b")}, 2, 3)},
          {MSGT_KELD_FORCE_PREF, forcePref({record(13, "c")}, 3, 3)}});
    const auto mismatches =
        listener.Find("TKeldEngine::ReceivedForcePref => Chunk numeration mismatch, expected:");
    ASSERT_EQ(mismatches.size(), 2u);
    EXPECT_EQ(mismatches[0].line,
              "TKeldEngine::ReceivedForcePref => Chunk numeration mismatch, expected:1 received:2");
    EXPECT_EQ(mismatches[1].line,
              "TKeldEngine::ReceivedForcePref => Chunk numeration mismatch, expected:1 received:3");
    EXPECT_EQ(mismatches[0].level, 5);
    EXPECT_TRUE(listener.Events("contacts").empty());

    // A valid list right afterwards is accepted, and it holds 20 alone: the records 12 and 13 of
    // the refused chunks were not kept.
    PushList({record(20, "new")});
    ASSERT_EQ(listener.Events("contacts").size(), 1u);
    EXPECT_EQ(Contacts(), (Ids{20}));
}

TEST_F(EngineContacts, ZeroNumbersAreNothingToDoWithoutRecordsAndAMismatchWithRecords)
{
    SignIn();
    // The message without numbers or records arrives in the middle of a sequence and must neither
    // advance nor reset it. Chunk 2 is still the expected one afterwards, and the list is complete
    // with 11 and 12.
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(11, "a")}, 1, 2)},
          {MSGT_KELD_FORCE_PREF, forcePref({}, 0, 0)},
          {MSGT_KELD_FORCE_PREF, forcePref({record(12, "b")}, 2, 2)}});
    EXPECT_EQ(listener.Find("No chunks and empty list -> nothing to update -> returning").size(), 1u);
    ASSERT_EQ(listener.Events("contacts").size(), 1u);
    EXPECT_EQ(Contacts(), (Ids{11, 12}));

    // With a record inside, the number 0 is checked like any other and does not match the expected
    // 1, so the record is dropped and no event follows.
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(13, "c")}, 0, 0)}});
    EXPECT_EQ(listener.Find("Chunk numeration mismatch, expected:1 received:0").size(), 1u);
    EXPECT_EQ(listener.Events("contacts").size(), 1u);
}

TEST_F(EngineContacts, UnnumberedMessagesAreCollectedUntilFinal)
{
    SignIn();
    // Number -1 skips the sequence check. The records pile up until a message has Final set, so
    // two messages raise nothing and the third raises one event for all of them.
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(11, "a")}, -1, -1, false)},
          {MSGT_KELD_FORCE_PREF, forcePref({record(12, "b")}, -1, -1, false)}});
    EXPECT_TRUE(listener.Events("contacts").empty());
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(13, "c")}, -1, -1, true)}});
    ASSERT_EQ(listener.Events("contacts").size(), 1u);
    EXPECT_EQ(Contacts(), (Ids{11, 12, 13}));
}

TEST_F(EngineContacts, FullListsAreNewPoolsAndAPartialListMovesAndAddsContacts)
{
    SignIn();
    PushList({record(11, "a"), record(12, "b"), record(13, "c")});
    // Keeping this pointer shows that the engine replaces its pool for a full list. If it emptied
    // the old pool instead, the ids in the listener's snapshot would vanish with it.
    const auto first = listener.Events("contacts").at(0).pool;

    // A numbered chunk without records ends its sequence: a full list becomes empty...
    Push({{MSGT_KELD_FORCE_PREF, forcePref({record(11, "a")}, 1, 2)},
          {MSGT_KELD_FORCE_PREF, forcePref({}, 2, 2)}});
    EXPECT_EQ(Contacts(), Ids{});
    EXPECT_EQ(idsOf(first), (Ids{11, 12, 13})) << "a listener keeps the snapshot it was given";

    PushList({record(11, "a"), record(12, "b"), record(13, "c")});
    auto renamed = record(11, "a2");
    // In a partial list a contact that is already known is taken out and appended again with its
    // new data, and an unknown one is added. So 11, 12, 13 merged with 11, 14 becomes 12, 13, 11,
    // 14.
    PushList({renamed, record(14, "d")}, true);
    EXPECT_EQ(Contacts(), (Ids{12, 13, 11, 14}));
    {
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetUser(), "a2");
    }
    // ...and a partial one unchanged.
    Push({{MSGT_KELD_FORCE_PREF, forcePref({}, 1, 1, false, true)}});
    EXPECT_EQ(Contacts(), (Ids{12, 13, 11, 14}));
}

TEST_F(EngineContacts, AForcedListTakesNewContactsOutOfTheSenderAndSearchPools)
{
    SignIn();
    PushList({record(11, "a")});
    // An unknown sender is accepted and remembered in FAgentChatList, which gives the next list
    // something to take out of that pool.
    EXPECT_TRUE(engine->CheckUserPresence(30, "x", "X", "x@example.org", false));
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({record(31, "y"), record(32, "z")}, 2)}});
    EXPECT_EQ(Pool(&TKeldEngine::FAgentChatList), Ids{30});
    EXPECT_EQ(Pool(&TKeldEngine::FAgentSearchList), (Ids{31, 32}));
    // The list is partial and names 30 and 31. Each leaves the pool it was waiting in, while 32 is
    // not named and stays among the search results, so no contact is held in two pools.
    PushList({record(30, "x"), record(31, "y")}, true);
    EXPECT_EQ(Pool(&TKeldEngine::FAgentChatList), Ids{});
    EXPECT_EQ(Pool(&TKeldEngine::FAgentSearchList), Ids{32});
}

TEST_F(EngineContacts, WithoutTheGatewayPermissionAliasesAreEmptiedAndRefreshesKeepThem)
{
    SignIn();
    PushList({record(11, "a", false, 1, "alias-a")});
    {
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetSiglaH323(), "");
        // The alias is already empty here, so a refresh that emptied it again would go unnoticed.
        // Writing a value by hand makes the difference visible: it must survive the refresh.
        engine->FAgentList->FindByDbId(11)->SetSiglaH323("kept");
    }
    Push({{MSGT_KELD_PREF_REFRESH, prefRefresh({change(11, 3, "other")})}});
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetSiglaH323(), "kept");
    // The new status shows that the refresh was applied to this contact and left out just the
    // alias.
    EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetStatus(), 3);
}

TEST_F(EngineContacts, WithTheGatewayPermissionARefreshSetsTheAliasAnEmptyOneIncluded)
{
    Account account;
    account.gateway = true;
    SignIn(account);
    PushList({record(11, "a", false, 1, "alias-a"), record(12, "b", false, 1, "alias-b")});
    {
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetSiglaH323(), "alias-a");
    }
    // An empty alias in a refresh is a value and not a sign for "unchanged": 11 loses "alias-a",
    // and 12 gets the new text.
    Push({{MSGT_KELD_PREF_REFRESH, prefRefresh({change(11, 1, ""), change(12, 1, "new-b")})}});
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetSiglaH323(), "");
    EXPECT_EQ(engine->FAgentList->FindByDbId(12)->GetSiglaH323(), "new-b");
}

TEST_F(EngineContacts, ARefreshStoresThePresenceByTheStatusRule)
{
    SignIn();
    // Eight contacts, 11 to 18, give each row of the table below a contact of its own, so one
    // refresh covers all the cases.
    std::vector<msg_keld_agent_pref> records;
    for (int id = 11; id <= 18; ++id)
        records.push_back(record(id, "u" + std::to_string(id)));
    PushList(records);
    // The list itself has raised an event. Clearing it makes the single event counted at the end
    // that of the refresh.
    listener.ClearEvents();
    // Sent value, stored value.
    const std::vector<std::pair<int, int>> table = {{6, 1},     {5, 1}, {7, 1},   {101, 101},
                                                    {102, 102}, {3, 3}, {-2, -2}, {50, 1}};
    std::vector<msg_keld_agent_pref_diff> changes;
    for (std::size_t i = 0; i < table.size(); ++i)
        changes.push_back(change(11 + static_cast<int>(i), table[i].first));
    // An id that is not in the list is logged and skipped. It neither creates a contact, as the
    // count stays 8, nor stops the other changes from being applied and reported.
    changes.push_back(change(99, 3));
    Push({{MSGT_KELD_PREF_REFRESH, prefRefresh(changes)}});
    {
        auto lock = engine->Lock();
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(engine->FAgentList->FindByDbId(11 + static_cast<int>(i))->GetStatus(), table[i].second)
                << "sent " << table[i].first;
    }
    EXPECT_EQ(listener.Find("Agent==nullptr with DbId(99) is not present in FAgentList !!!").size(), 1u);
    EXPECT_EQ(listener.Events("contacts").size(), 1u);
    EXPECT_EQ(Contacts().size(), 8u);
}

TEST_F(EngineContacts, GroupsAreExtractedOncePerSessionContactsFirst)
{
    Account account;
    // This version is enough for groups to be extracted, while the next test uses the value one
    // lower, for which they stay in the contact list. Together they pin down the limit.
    account.version = "20170715";
    SignIn(account);
    // Contacts and groups are mixed on purpose. The split must keep the order within each kind,
    // giving 11, 12 and 40, 41, and the contact event must come before the group event.
    PushList({record(11, "a"), record(40, "group1", true), record(12, "b"), record(41, "group2", true)});
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "contacts");
    EXPECT_EQ(events[0].ids, (Ids{11, 12}));
    EXPECT_EQ(events[1].kind, "groups");
    EXPECT_EQ(events[1].ids, (Ids{40, 41}));

    // Later lists of the session keep their group entries.
    listener.ClearEvents();
    // The extraction has already been done in this session, so 42 stays among the contacts and
    // FGroupsList keeps its two entries.
    PushList({record(11, "a"), record(42, "group3", true)});
    ASSERT_EQ(listener.Events().size(), 1u);
    EXPECT_EQ(Contacts(), (Ids{11, 42}));
    EXPECT_EQ(Pool(&TKeldEngine::FGroupsList), (Ids{40, 41}));
}

TEST_F(EngineContacts, AnOlderServerNeverGetsAGroupEvent)
{
    Account account;
    account.version = "20170714";
    SignIn(account);
    PushList({record(11, "a"), record(40, "group1", true)});
    // The second list makes sure the extraction is not merely delayed: group 40 is still among the
    // contacts, and no group event has come.
    PushList({record(11, "a"), record(40, "group1", true)});
    EXPECT_TRUE(listener.Events("groups").empty());
    EXPECT_EQ(Contacts(), (Ids{11, 40}));
}

TEST_F(EngineContacts, AnExtractionAfterAReconnectionDoesNotDoubleTheGroups)
{
    Account account;
    // A version one character longer than the limit also counts as new enough, as the groups are
    // extracted below.
    account.version = "201707150";
    SignIn(account);
    PushList({record(11, "a"), record(40, "group1", true), record(41, "group2", true)});
    ASSERT_EQ(Pool(&TKeldEngine::FGroupsList), (Ids{40, 41}));

    // Dropping the connection from the server's side ends the session but not the engine. The
    // engine has to be seen as NotConnected before Connect, otherwise the wait in there could be
    // satisfied by the old session.
    server->disconnect(0);
    ASSERT_TRUE(waitUntil([&] { return engine->FConnectionStatus.load() == NotConnected; }, 10s));
    Connect();
    connection = 1;
    EXPECT_EQ(Pool(&TKeldEngine::FGroupsList), (Ids{40, 41})) << "the pools survive a reconnection";
    listener.ClearEvents();
    // The new session extracts groups again although the pool still holds 40 and 41. They have to
    // replace the old entries; plain appending would give 40, 41, 40, 41.
    PushList({record(11, "a"), record(40, "group1", true), record(41, "group2", true)});
    EXPECT_EQ(Pool(&TKeldEngine::FGroupsList), (Ids{40, 41}));
    ASSERT_EQ(listener.Events("groups").size(), 1u);
    EXPECT_EQ(listener.Events("groups")[0].ids, (Ids{40, 41}));
    EXPECT_EQ(Contacts(), Ids{11});
}

TEST_F(EngineContacts, APartialFirstListAfterAReconnectionReplacesTheGroupsItNames)
{
    Account account;
    account.version = "20250101";
    SignIn(account);
    PushList({record(40, "group1", true), record(41, "group2", true)});
    server->disconnect(0);
    ASSERT_TRUE(waitUntil([&] { return engine->FConnectionStatus.load() == NotConnected; }, 10s));
    Connect();
    connection = 1;
    // This partial list leaves out 40, which therefore stays. 41 is replaced by the record sent
    // now, as its new user name shows, and 42 is added, giving 40, 41, 42.
    PushList({record(41, "group2-renamed", true), record(42, "group3", true)}, true);
    EXPECT_EQ(Pool(&TKeldEngine::FGroupsList), (Ids{40, 41, 42}));
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FGroupsList->FindByDbId(41)->GetUser(), "group2-renamed");
}

TEST_F(EngineContacts, ThePresenceCheckAcceptsContactsSendersAndTheServerOnly)
{
    SignIn();
    PushList({record(11, "a")});
    struct Case
    {
        int dbId;
        std::string name;
        bool accepted;
    };
    // For id -1 the name decides: the word for server is accepted in several languages and in any
    // of the letter cases tried, while another name or an empty one is refused. Ids other than -1
    // are accepted, known or not.
    const std::vector<Case> table = {{-1, "serveur", true}, {-1, "SERVER", true}, {-1, "Servidor", true},
                                     {-1, "الخادم", true},  {-1, "Admin", false}, {-1, "", false},
                                     {11, "Name a", true},  {30, "First", true}};
    for (const auto& c : table)
        EXPECT_EQ(engine->CheckUserPresence(c.dbId, "user", c.name, "", false), c.accepted) << c.name;
    // Of all the cases, only 30 was an unknown sender. The contact 11 and the server are accepted
    // without being added to this pool.
    EXPECT_EQ(Pool(&TKeldEngine::FAgentChatList), Ids{30});

    // The same sender again only refreshes the record; an empty value keeps the stored one.
    EXPECT_TRUE(engine->CheckUserPresence(30, "", "Second", "second@example.org", true));
    EXPECT_TRUE(engine->CheckUserPresence(31, "group", "A group", "", true));
    // A name of one space counts as empty. That is logged, but the sender is still accepted and
    // added.
    EXPECT_TRUE(engine->CheckUserPresence(32, "", " ", "", false));
    EXPECT_EQ(listener.Find("Received a message from Agent with dbid=32 and an empty name").size(), 1u);
    auto lock = engine->Lock();
    ASSERT_EQ(idsOf(engine->FAgentChatList), (Ids{30, 31, 32}));
    const auto sender = engine->FAgentChatList->FindByDbId(30);
    EXPECT_EQ(sender->GetUser(), "user");
    EXPECT_EQ(sender->GetNameUNI(), "Second");
    EXPECT_EQ(sender->GetMail(), "second@example.org");
    EXPECT_EQ(sender->GetUserGroup(), 0);
    EXPECT_EQ(sender->GetStatus(), 1);
    EXPECT_EQ(engine->FAgentChatList->FindByDbId(31)->GetUserGroup(), 1);
}

TEST_F(EngineContacts, ChunkedListsHoldFiftyItemsInOrder)
{
    // The edge cases are an empty list, which gives one empty chunk and not none, and exactly 50
    // items, which give one chunk without an empty one after it. 51 items spill over into a second
    // chunk of 1.
    const std::vector<std::pair<int, std::vector<int>>> table = {
        {0, {0}}, {1, {1}}, {50, {50}}, {51, {50, 1}}, {120, {50, 50, 20}}};
    for (const auto& [count, sizes] : table) {
        auto list = std::make_shared<TStringList>();
        for (int i = 0; i < count; ++i)
            list->Add(std::to_string(i));
        const auto chunks = engine->GetChunkedLists(list);
        ASSERT_EQ(chunks->Count(), static_cast<int>(sizes.size())) << count;
        // Runs on across the chunks, so an item lost, repeated or moved at a chunk border would
        // show up as a wrong number.
        int next = 0;
        for (std::size_t c = 0; c < sizes.size(); ++c) {
            auto chunk = std::dynamic_pointer_cast<TStringList>(chunks->Get(c));
            ASSERT_TRUE(chunk);
            ASSERT_EQ(chunk->Count(), sizes[c]);
            for (const auto& item : chunk->FItems)
                EXPECT_EQ(item, std::to_string(next++));
        }
    }
    // A null list is treated like an empty one, so code that sends one message for each chunk
    // still has one to send.
    EXPECT_EQ(engine->GetChunkedLists(nullptr)->Count(), 1);
}

// --- Contact edits ---

TEST_F(EngineContacts, AnEditSendsEachIdOnceAndKeepsTheRecordsOfContactsBeingAdded)
{
    SignIn();
    auto a = std::make_shared<TKELDAgentPref>();
    a->SetDbId(21);
    a->SetUser("a");
    auto b = std::make_shared<TKELDAgentPref>();
    b->SetDbId(22);
    b->SetUser("b");
    // This record has the same id as the contact being added and is put into the sender pool
    // first, to show that an edit replaces an existing record instead of keeping it or adding a
    // second one.
    auto older = std::make_shared<TKELDAgentPref>();
    older->SetDbId(21);
    older->SetUser("older");
    {
        auto lock = engine->Lock();
        engine->FAgentChatList->Add(older);
    }
    auto list = std::make_shared<TSharedObjectList>();
    list->Add(a);
    // A string list is not a contact record. The engine logs it and skips it, and the contacts
    // after it are still sent.
    list->Add(std::make_shared<TStringList>());
    list->Add(b);
    list->Add(a);
    engine->SendSavePrefDiffMessage(list, true);
    ASSERT_TRUE(WaitSent(MSGT_KELD_SAVE_PREF_DIFF, 1));
    TMessageKELD_SAVE_PREF_DIFF sent(Sent(MSGT_KELD_SAVE_PREF_DIFF).at(0).body);
    EXPECT_EQ(sent.User_list.get(), (Ids{21, 22}));
    EXPECT_EQ(sent.AddSub.get(), 1);
    EXPECT_EQ(sent.DbId.get(), MY_DB_ID);
    EXPECT_EQ(sent.Cookie.get(), "cookie-5");
    EXPECT_EQ(listener.Find("Not adding agent \"a\" to userIDList, it's duplicated").size(), 1u);
    EXPECT_EQ(listener.Find("TKeldEngine::SendSavePrefDiffMessage => userListAgent==nullptr !!!").size(), 1u);
    EXPECT_EQ(listener.Find("Posted to send => TMessageKELD_SAVE_PREF_DIFF: ").size(), 1u);
    {
        auto lock = engine->Lock();
        // The record kept is needed later, when the server's reply names the new contact by id
        // alone. It is a copy, so the caller can change its own object without affecting the
        // engine.
        ASSERT_EQ(idsOf(engine->FAgentChatList), (Ids{21, 22}));
        EXPECT_EQ(engine->FAgentChatList->FindByDbId(21)->GetUser(), "a");
        EXPECT_NE(engine->FAgentChatList->FindByDbId(21), a) << "a copy is kept";
    }

    // Removing twice sends the id once and changes no pool.
    auto removal = std::make_shared<TSharedObjectList>();
    removal->Add(b);
    removal->Add(b);
    engine->SendSavePrefDiffMessage(removal, false);
    ASSERT_TRUE(WaitSent(MSGT_KELD_SAVE_PREF_DIFF, 2));
    TMessageKELD_SAVE_PREF_DIFF removed(Sent(MSGT_KELD_SAVE_PREF_DIFF).at(1).body);
    EXPECT_EQ(removed.User_list.get(), Ids{22});
    // AddSub is 1 for adding and 0 for removing. The pools change when the server answers, not
    // when a removal is sent, so 22 is still there.
    EXPECT_EQ(removed.AddSub.get(), 0);
    EXPECT_EQ(Pool(&TKeldEngine::FAgentChatList), (Ids{21, 22}));
}

TEST_F(EngineContacts, AnEditOfOnlyInvalidItemsIsSentEmptyAndAnEmptyListIsNotSent)
{
    SignIn();
    // An empty list and a null one are logged and dropped before anything is sent. The exact count
    // of one message further down confirms it, as that message belongs to the edit after these
    // two.
    engine->SendSavePrefDiffMessage(std::make_shared<TSharedObjectList>(), true);
    engine->SendSavePrefDiffMessage(nullptr, true);
    EXPECT_EQ(listener.Find("TKeldEngine::SendSavePrefDiffMessage => AUserList->Count() == 0 !!!").size(),
              1u);
    EXPECT_EQ(listener.Find("TKeldEngine::SendSavePrefDiffMessage => AUserList==nullptr !!!").size(), 1u);

    auto list = std::make_shared<TSharedObjectList>();
    // This list has two items, so it passes the check for an empty list, but neither can be used.
    // The request still goes out, without ids.
    list->Add(std::make_shared<TStringList>());
    list->Add(nullptr);
    engine->SendSavePrefDiffMessage(list, false);
    ASSERT_TRUE(WaitSent(MSGT_KELD_SAVE_PREF_DIFF, 1));
    const auto sent = Sent(MSGT_KELD_SAVE_PREF_DIFF);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TMessageKELD_SAVE_PREF_DIFF(sent[0].body).User_list.get(), Ids{});
}

TEST_F(EngineContacts, AReplyInTwoChunksRebuildsTheListInChangeOrder)
{
    Account account;
    account.gateway = true;
    SignIn(account);
    // Contact 13 is not named in either chunk of the reply and has to disappear. The reply is the
    // complete new list, not a set of additions to the old one.
    PushList({record(11, "a"), record(12, "b"), record(13, "dropped")});
    // The reply carries ids and no names, so the engine has to find each record in one of its
    // pools. This fills the search results and the next call the senders, so that all three
    // sources are used.
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({record(31, "found"), record(32, "other")}, 2)}});
    EXPECT_TRUE(engine->CheckUserPresence(30, "sender", "Sender", "", false));
    listener.ClearEvents();

    // The first chunk is just collected. Its id 99 is in none of the pools, so it is logged and
    // left out, and the other changes go through.
    Push({{MSGT_KELD_SAVE_PREF_REPLY,
           savePrefReply({change(31, 6, "alias-31"), change(12, 2), change(99, 1)}, 1, 2)}});
    EXPECT_TRUE(listener.Events("contacts").empty());
    Push({{MSGT_KELD_SAVE_PREF_REPLY, savePrefReply({change(30, 101), change(11, 3)}, 2, 2)}});
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "contacts");
    // The order is that of the changes across both chunks, not that of the old list, where 11 came
    // before 12.
    EXPECT_EQ(events[0].ids, (Ids{31, 12, 30, 11}));
    EXPECT_EQ(listener.Find("User with dbid=99 not found in any of the list").size(), 1u);
    EXPECT_EQ(Pool(&TKeldEngine::FAgentSearchList), Ids{32});
    EXPECT_EQ(Pool(&TKeldEngine::FAgentChatList), Ids{});
    auto lock = engine->Lock();
    // Status 6 is stored as 1 here too, by the same rule as in a presence refresh, while 101 and 2
    // are kept as sent.
    EXPECT_EQ(engine->FAgentList->FindByDbId(31)->GetStatus(), 1);
    EXPECT_EQ(engine->FAgentList->FindByDbId(31)->GetSiglaH323(), "alias-31");
    EXPECT_EQ(engine->FAgentList->FindByDbId(30)->GetStatus(), 101);
    EXPECT_EQ(engine->FAgentList->FindByDbId(12)->GetStatus(), 2);
    // The collecting pool and the chunk counter are both reset, so the next reply starts at chunk
    // 1 with nothing left over.
    EXPECT_EQ(engine->FAgentDiffList->Count(), 0);
    EXPECT_EQ(engine->FPrefReplyChunk, 0);
    const std::string entry = "TKeldEngine::ReceivedSavePrefReply => TMessageKELD_SAVE_PREF_REPLY: ";
    const auto entries = listener.Find(entry);
    ASSERT_EQ(entries.size(), 2u);
    // A line longer than its fixed beginning means that text follows it.
    EXPECT_GT(entries[0].line.size(), entry.size()) << "the reply's body is logged";
}

TEST_F(EngineContacts, AReplyWithChangesAndNoNumbersIsANumberingMismatch)
{
    SignIn();
    PushList({record(11, "a")});
    listener.ClearEvents();
    // Both messages have the numbers 0 and 0. The one with a change is a mismatch against the
    // expected 1, while the one without changes is simply nothing to do; neither raises an event.
    Push({{MSGT_KELD_SAVE_PREF_REPLY, savePrefReply({change(11, 1)}, 0, 0)},
          {MSGT_KELD_SAVE_PREF_REPLY, savePrefReply({}, 0, 0)}});
    EXPECT_EQ(
        listener
            .Find("TKeldEngine::ReceivedSavePrefReply => Chunk numeration mismatch, expected:1 received:0")
            .size(),
        1u);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedSavePrefReply => No chunks and empty list").size(), 1u);
    EXPECT_TRUE(listener.Events().empty());
    // The unnumbered form: -1 with Final.
    Push({{MSGT_KELD_SAVE_PREF_REPLY, savePrefReply({change(11, 2)}, -1, -1, true)}});
    ASSERT_EQ(listener.Events("contacts").size(), 1u);
    EXPECT_EQ(Contacts(), Ids{11});
}

TEST_F(EngineContacts, TheServersRemovalNoticeRemovesContactsThenGroups)
{
    Account account;
    account.version = "20170715";
    SignIn(account);
    // The first list of the session is split, so the notices below meet two pools: contacts 7 and
    // 9, and group 8.
    PushList({record(7, "a"), record(8, "group", true), record(9, "b")});
    listener.ClearEvents();
    // A notice that contacts were added is logged and ignored, although both of its ids are known.
    // Nothing is raised and the contacts stay as they were.
    TMessageKELD_SAVE_PREF_DIFF adding;
    adding.User_list = Ids{7, 8};
    adding.AddSub = 1;
    Push({{MSGT_KELD_SAVE_PREF_DIFF, adding.Encode()}});
    EXPECT_EQ(listener.Find("we do not manage adding contacts here: msg.AddSub() == 1").size(), 1u);
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_EQ(Contacts(), (Ids{7, 9}));

    TMessageKELD_SAVE_PREF_DIFF removing;
    // One notice can name contacts, groups and unknown ids together. 7 leaves the contacts, 8
    // leaves the groups, and 70 matches nothing and has no effect. Each changed pool gets its own
    // event, the contacts first.
    removing.User_list = Ids{7, 8, 70};
    removing.AddSub = 0;
    Push({{MSGT_KELD_SAVE_PREF_DIFF, removing.Encode()}});
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "contacts");
    EXPECT_EQ(events[0].ids, Ids{9});
    EXPECT_EQ(events[1].kind, "groups");
    EXPECT_EQ(events[1].ids, Ids{});
}

// --- Search ---

TEST_F(EngineContacts, ASearchReplyDropsTheUserAndKnownContactsFromResultsAndCount)
{
    SignIn();
    // The same reply is used twice, before and after there are contacts, so that the difference in
    // the results comes from the contact list alone.
    const auto reply = searchReply(
        {record(31, "p"), record(MY_DB_ID, "me"), record(11, "a"), record(32, "q"), record(12, "b")}, 40);
    Push({{MSGT_KELD_SEARCH_REPLY, reply}});
    auto results = listener.Events("search");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].ids, (Ids{31, 11, 32, 12}));
    // The total is lowered by the number of records removed from this reply: 40 less the user
    // gives 39.
    EXPECT_EQ(results[0].first, 39) << "with no contacts only the user is removed";
    EXPECT_EQ(
        listener.Find("TKeldEngine::ReceivedSearchReply => FAgentList->GetCount() = 0 !!! skipping check")
            .size(),
        1u);

    PushList({record(11, "a"), record(12, "b")});
    Push({{MSGT_KELD_SEARCH_REPLY, reply}});
    results = listener.Events("search");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].ids, (Ids{31, 32}));
    // Now 11 and 12 are known contacts and are removed as well, so the total is 40 - 1 - 2 = 37.
    EXPECT_EQ(results[1].first, 37);
    EXPECT_EQ(listener.Find("Removing contact that is already in prefered list: \"Name a Surname a\"").size(),
              1u);
    auto lock = engine->Lock();
    // The pool and the records in it are separate objects from those the listener got, so a
    // listener can change its results without touching the ones the engine needs for a later add.
    EXPECT_EQ(idsOf(engine->FAgentSearchList), (Ids{31, 32}));
    EXPECT_NE(engine->FAgentSearchList, results[1].pool) << "the listener gets a copy of its own";
    EXPECT_NE(engine->FAgentSearchList->GetItem(0), results[1].pool->GetItem(0));
}

TEST_F(EngineContacts, AnUnreadableSearchReplyKeepsThePreviousResults)
{
    SignIn();
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({record(31, "p")}, 1)}});
    // A record of two values where a contact has 21: the reply cannot be read.
    std::string broken = searchReply({record(32, "q")}, 1);
    // The body contains each record in hex, so the good record can be found by its own encoding
    // and exchanged for a short one. The check is needed because replace throws if the text was
    // not found.
    const std::string good = keld_to_hex(record(32, "q").Encode());
    ASSERT_NE(broken.find(good), std::string::npos);
    broken.replace(broken.find(good), good.size(), keld_to_hex("32~q"));
    Push({{MSGT_KELD_SEARCH_REPLY, broken}});
    EXPECT_EQ(listener.Find("While processing message type #14 raised: ").size(), 1u);
    auto lock = engine->Lock();
    // The reply fails while it is being read, before the results are replaced. The pointer is
    // checked first because idsOf gives an empty vector for a null pool.
    ASSERT_TRUE(engine->FAgentSearchList);
    EXPECT_EQ(idsOf(engine->FAgentSearchList), Ids{31});
    EXPECT_EQ(listener.Events("search").size(), 1u);
}

TEST_F(EngineContacts, ASearchReplyThatFailsHalfwayKeepsThePreviousResultPool)
{
    SignIn();
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({record(31, "p")}, 1)}});
    // This line is written when the user's own record is taken out of a reply. The failure
    // therefore comes after the reply was read successfully and while its records are being sorted
    // out.
    listener.ThrowOnLog("Removing mythis from search results");
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({record(MY_DB_ID, "me"), record(32, "q")}, 2)}});
    // Has to be switched off before the next messages, or later handlers could fail on the same
    // line.
    listener.ThrowOnLog({});
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedSearchReply => raised: listener failed").size(), 1u);
    {
        auto lock = engine->Lock();
        ASSERT_TRUE(engine->FAgentSearchList);
        EXPECT_EQ(idsOf(engine->FAgentSearchList), Ids{31});
    }
    // The pool is still there for the answer to an add.
    Push({{MSGT_KELD_SAVE_PREF_REPLY, savePrefReply({change(31, 1)}, 1, 1)}});
    // The reply names 31 by id, and its record can come only from the old search results. Had the
    // failed reply cleared them, the contact would be reported as not found.
    EXPECT_EQ(Contacts(), Ids{31});
    EXPECT_EQ(Pool(&TKeldEngine::FAgentSearchList), Ids{});
}

TEST_F(EngineContacts, ANoAgentsReplyIsLoggedAndReported)
{
    SignIn();
    // A search without matches still raises its event, so a listener waiting for an answer learns
    // that there is none.
    Push({{MSGT_KELD_SEARCH_REPLY, searchReply({}, 0)}});
    EXPECT_EQ(listener.Find("No agents found").size(), 1u);
    ASSERT_EQ(listener.Events("search").size(), 1u);
    EXPECT_EQ(listener.Events("search")[0].ids, Ids{});
}

TEST_F(EngineContacts, ASearchSendsTheDepartmentOnlyWithDepartmentSupport)
{
    struct Case
    {
        std::string version;
        bool departments;
        int expectedDepId;
    };
    // The department goes out when the version is high enough and the server reports departments.
    // Failing either condition sends -1: the second row is one below the version limit, the third
    // has a high version without departments.
    for (const Case& c :
         std::vector<Case>{{"20170315", true, 7}, {"20170314", true, -1}, {"20250101", false, -1}}) {
        Account account;
        account.version = c.version;
        account.departments = c.departments;
        SignIn(account);
        // The short form leaves the surname empty and takes the group from the sign-in reply,
        // "fixed-group". The long form sends the surname and group it is given.
        engine->SendSearchReqMessage("Anna", 25, 7);
        engine->SendSearchReqMessage("Bea", "Surname", "group", 10, 7);
        ASSERT_TRUE(WaitSent(MSGT_KELD_SEARCH_REQ, 2));
        const auto sent = Sent(MSGT_KELD_SEARCH_REQ);
        ASSERT_EQ(sent.size(), 2u);
        TMessageKELD_SEARCH_REQ shortForm;
        shortForm.Decode(sent[0].body);
        EXPECT_EQ(shortForm.DepId.get(), c.expectedDepId) << c.version;
        EXPECT_EQ(shortForm.NameUNI.get(), "Anna");
        EXPECT_EQ(shortForm.Surname.get(), "");
        EXPECT_EQ(shortForm.Group.get(), "fixed-group");
        EXPECT_EQ(shortForm.SearchLimit.get(), 25);
        EXPECT_EQ(shortForm.Cookie.get(), "cookie-5");
        TMessageKELD_SEARCH_REQ longForm;
        longForm.Decode(sent[1].body);
        EXPECT_EQ(longForm.DepId.get(), c.expectedDepId);
        EXPECT_EQ(longForm.Surname.get(), "Surname");
        EXPECT_EQ(longForm.Group.get(), "group");
        EXPECT_EQ(longForm.SearchLimit.get(), 10);
        EXPECT_TRUE(longForm.UseSearchLimit.get());
        // The old engine is destroyed before a new one is built, and while its server still
        // exists. The next SignIn brings a new server, so indexes 0 and 1 of the sent requests are
        // valid again in each round.
        engine.reset();
        SetUp();
    }
}

// --- Profiles, blocks, departments, groups ---

TEST_F(EngineContacts, ProfilesAreAskedForAndReportedInOrder)
{
    SignIn();
    // Replies are made when the request arrives, not pushed, so the helper that waits for pushed
    // messages does not apply and the test waits for the event itself.
    server->onMessage(MSGT_KELD_PROFILE_REQ, [](const keldserver::KeldMessage&) {
        TMessageKELD_PROFILE_REPLY reply;
        reply.Profile_list = std::vector<std::string>{"standard.", "large meeting", "audio"};
        reply.Default_prof = "audio";
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_PROFILE_REPLY, reply.Encode()}};
    });
    engine->SendProfileReqMessage();
    ASSERT_TRUE(waitUntil([&] { return !listener.Events("profiles").empty(); }));
    const auto e = listener.Events("profiles")[0];
    // The names are not in alphabetical order, so sorting them on the way would be noticed.
    EXPECT_EQ(e.texts, (std::vector<std::string>{"standard.", "large meeting", "audio"}));
    EXPECT_EQ(e.text, "audio");
    TMessageKELD_PROFILE_REQ sent;
    sent.Decode(Sent(MSGT_KELD_PROFILE_REQ).at(0).body);
    EXPECT_EQ(sent.DbId.get(), MY_DB_ID);
}

TEST_F(EngineContacts, BlockNoticesChangeTheBlockedBitOnlyToBlockOrUnblock)
{
    SignIn();
    PushList({record(11, "a", false, 1, "", 1)});
    auto notice = [](int aId, int aAction) {
        TMessageKELD_BLOCK_CONTACT m;
        m.BlockedId = aId;
        m.Action = aAction;
        m.Res = "res-" + std::to_string(aAction);
        return m.Encode();
    };
    // Takes the lock for the one read and releases it on return, so it is not held while the
    // handler runs.
    auto prefPf = [&] {
        auto lock = engine->Lock();
        return engine->FAgentList->FindByDbId(11)->GetPrefPf();
    };
    struct Case
    {
        int action;
        bool result;
        int prefPf;
    };
    // Bit 0 (an unrelated flag) stays throughout.
    for (const Case& c : std::vector<Case>{
             {1, true, 3}, {7, false, 3}, {0, true, 1}, {7, false, 1}, {-1, false, 1}, {1, true, 3}}) {
        // The handler is called directly because its return value cannot be seen over the
        // connection.
        EXPECT_EQ(engine->ReceivedBlockContact(TMessageKELD_BLOCK_CONTACT(notice(11, c.action))), c.result)
            << c.action;
        EXPECT_EQ(prefPf(), c.prefPf) << c.action;
    }
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedBlockContact => Action not recognized: 7").size(), 2u);
    // Blocking someone who is not in the contact list is refused and logged, and no record is
    // created for it.
    EXPECT_FALSE(engine->ReceivedBlockContact(TMessageKELD_BLOCK_CONTACT(notice(12, 1))));
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedBlockContact => Contact not in preferred").size(), 1u);

    // Over the wire: the event carries the action, the id and the server's text; no contact event.
    listener.ClearEvents();
    // The contact is blocked at this point, with the value 3 from the last row, so this unblocking
    // brings it back to 1.
    Push({{MSGT_KELD_BLOCK_CONTACT, notice(11, 0)}});
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "block");
    EXPECT_EQ(events[0].first, 0);
    EXPECT_EQ(events[0].second, 11);
    EXPECT_EQ(events[0].text, "res-0");
    EXPECT_EQ(prefPf(), 1);
}

TEST_F(EngineContacts, DepartmentsArePassedOnAsAnOwningListOfCopies)
{
    SignIn();
    TMessageKELD_DEP_REPLY reply;
    std::vector<msg_department> departments(2);
    departments[0].id = 3;
    departments[0].name = "Sales";
    departments[1].id = 4;
    departments[1].name = "Ventes et après-vente";
    reply.DepList = std::move(departments);
    Push({{MSGT_KELD_DEP_REPLY, reply.Encode()}});
    const auto events = listener.Events("departments");
    ASSERT_EQ(events.size(), 1u);
    // These values were copied while the listener ran, and the owning flag in first tells that the
    // list frees its departments itself.
    EXPECT_EQ(events[0].ids, (Ids{3, 4}));
    EXPECT_EQ(events[0].texts, (std::vector<std::string>{"Sales", "Ventes et après-vente"}));
    EXPECT_EQ(events[0].first, 1);
}

TEST_F(EngineContacts, GroupNoticesPassTheNewNameForARenaming)
{
    SignIn();
    auto notice = [](int aOp) {
        TMessageKELD_MNG_GROUP m;
        m.Op = aOp;
        m.GroupId = 40;
        m.GroupNameUNI = "Old name";
        m.NewGroupNameUNI = "New name";
        m.ContactsDbId = Ids{11, 12};
        return m.Encode();
    };
    // Operation 4 is the renaming, and it alone passes on the new name; 2 and 0 report the name
    // the group had. 8 and -1 are not known here, so they are logged and raise no event, leaving
    // three events for five messages.
    Push({{MSGT_KELD_MNG_GROUP, notice(4)},
          {MSGT_KELD_MNG_GROUP, notice(2)},
          {MSGT_KELD_MNG_GROUP, notice(8)},
          {MSGT_KELD_MNG_GROUP, notice(-1)},
          {MSGT_KELD_MNG_GROUP, notice(0)}});
    const auto events = listener.Events("group");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, 4);
    EXPECT_EQ(events[0].second, 40);
    EXPECT_EQ(events[0].text, "New name");
    EXPECT_EQ(events[0].stamp, -1);
    // The member ids are sent as numbers but reach the listener as text.
    EXPECT_EQ(events[0].texts, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(events[1].text, "Old name");
    EXPECT_EQ(events[2].first, 0);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedMngGroup => Op not recognized: 8").size(), 1u);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedMngGroup => Op not recognized: -1").size(), 1u);
    EXPECT_TRUE(listener.Events("contacts").empty());
}

TEST_F(EngineContacts, HandlersRefuseMessagesWhileNotConnected)
{
    engine->FListener = &listener;
    // There is no sign-in in this test, and the handlers are called directly since no server could
    // deliver the messages. Each message is well formed, so the refusal comes from the connection
    // state.
    EXPECT_FALSE(engine->ReceivedForcePref(TMessageKELD_FORCE_PREF(forcePref({record(11, "a")}, 1, 1))));
    EXPECT_FALSE(engine->ReceivedSearchReply(TMessageKELD_SEARCH_REPLY(searchReply({record(11, "a")}, 1))));
    EXPECT_FALSE(
        engine->ReceivedSavePrefReply(TMessageKELD_SAVE_PREF_REPLY(savePrefReply({change(11, 1)}, 1, 1))));
    EXPECT_FALSE(engine->ReceivedBlockContact(TMessageKELD_BLOCK_CONTACT()));
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedForcePref => Not connected!").size(), 1u);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedSearchReply => Not connected!").size(), 1u);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedSavePrefReply => Not connected!").size(), 1u);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedBlockContact => Not connected!").size(), 1u);
    EXPECT_TRUE(listener.Events().empty());
    // The refusal has to come before any state is touched. A counter already moved on by this
    // chunk would make the first real list fail as a mismatch.
    EXPECT_EQ(engine->FAgentList->Count(), 0);
    EXPECT_EQ(engine->FForcePrefChunk, 0);
}

// --- Group chats ---

TEST_F(EngineContacts, MemberListsGoOutInChunksOfFiftyCountedFromZero)
{
    SignIn();
    struct Case
    {
        int members;
        std::vector<int> sizes;
    };
    // All cases share one session, so the server's list keeps growing. This is the index of the
    // first message of the current case: 0, then 3, 4 and 5, and 7 at the end.
    std::size_t from = 0;
    for (const Case& c : std::vector<Case>{{120, {50, 50, 20}}, {0, {0}}, {50, {50}}, {51, {50, 1}}}) {
        auto ids = std::make_shared<TStringList>();
        for (int i = 0; i < c.members; ++i)
            ids->Add(std::to_string(1000 + i));
        // For no members a null list is passed, and one message with an empty member list still
        // goes out, so the operation itself is not lost.
        engine->SendMngGroupChatMessage(KELD_GROUP_CHAT_ADD_MEMBERS, 77, "Team", c.members ? ids : nullptr,
                                        123456789012LL);
        ASSERT_TRUE(WaitSent(MSGT_KELD_MNG_GROUP_CHAT, from + c.sizes.size()));
        const auto sent = Sent(MSGT_KELD_MNG_GROUP_CHAT);
        ASSERT_EQ(sent.size(), from + c.sizes.size());
        // Continues over the chunks of one case, so the ids must arrive complete and in order:
        // 1000 to 1049 in the first chunk, then 1050 and on.
        int next = 1000;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            TMessageKELD_MNG_GROUP_CHAT m;
            m.Decode(sent[from + i].body);
            // The chunk number starts at 0 here, unlike in contact lists, where the first chunk is
            // 1. For 120 members the messages are 0, 1 and 2 of 3.
            EXPECT_EQ(m.ChunkCnt.get(), static_cast<int>(i)) << c.members;
            EXPECT_EQ(m.ChunkTot.get(), static_cast<int>(c.sizes.size())) << c.members;
            ASSERT_EQ(m.ContactsDbId.get().size(), static_cast<std::size_t>(c.sizes[i])) << c.members;
            for (int id : m.ContactsDbId.get())
                EXPECT_EQ(id, next++);
            EXPECT_EQ(m.Op.get(), KELD_GROUP_CHAT_ADD_MEMBERS);
            EXPECT_EQ(m.GroupId.get(), 77);
            EXPECT_EQ(m.GroupNameUNI.get(), "Team");
            EXPECT_EQ(m.LastUpdate.get(), 123456789012LL);
            EXPECT_EQ(m.DbId.get(), MY_DB_ID);
            EXPECT_EQ(m.Cookie.get(), "cookie-5");
            EXPECT_TRUE(m.Enabled.get());
            EXPECT_TRUE(m.Updated.get());
            EXPECT_EQ(m.GroupType.get(), -1);
            EXPECT_TRUE(m.Members.get().empty());
        }
        from += c.sizes.size();
    }
    // One such line is logged for each message, not for each call: 3 + 1 + 1 + 2 = 7.
    EXPECT_EQ(listener.Find("Posted to send => TMessageKELD_MNG_GROUP_CHAT: ").size(), from);
}

// Builds the body of a member details message. Encode writes the Updated item whatever its value,
// so a message without it has to be made by cutting it out of the finished text.
std::string details(std::vector<msg_keld_agent_pref> aMembers, bool aUpdated, bool aWithUpdated = true,
                    int aOp = 8)
{
    TMessageKELD_MNG_GROUP_CHAT m;
    m.Op = aOp;
    m.GroupId = 77;
    m.LastUpdate = 9988776655LL;
    m.Members = std::move(aMembers);
    m.Updated = aUpdated;
    const std::string body = m.Encode();
    if (aWithUpdated)
        return body;
    // The same body without its Updated item.
    std::string without;
    std::size_t start = 0;
    // Splits the body at '?' and joins the items again without the one that starts with
    // "Updated=", so "Op=8?Updated=1?GroupId=77" becomes "Op=8?GroupId=77". The comparison
    // includes the end position so that an empty last item, and with it a closing separator, is
    // kept.
    while (start <= body.size()) {
        std::size_t end = body.find('?', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string item = body.substr(start, end - start);
        if (item.rfind("Updated=", 0) != 0) {
            // Testing the position too keeps the separator after an empty first item, when nothing
            // has been written yet.
            if (!without.empty() || start > 0)
                without += '?';
            without += item;
        }
        start = end + 1;
    }
    return without;
}

TEST_F(EngineContacts, DetailsWithCapabilityThreeCarryTheStoredRecordsWithTheGroupsFlags)
{
    Account account;
    // 8 is the number in which bit 3 alone is set, which is how the capabilities text switches on
    // the behaviour tested here.
    account.capabilities = "8";
    SignIn(account);
    PushList({record(11, "stored")});
    {
        auto lock = engine->Lock();
        // Gives the user's own record a name that differs from the one in the message, so the test
        // can tell which of the two was used.
        engine->FMyAgentPref->SetUser("me-stored");
    }
    Push({{MSGT_KELD_MNG_GROUP_CHAT,
           details({record(11, "as-sent", false, 1, "", 1), record(MY_DB_ID, "me-as-sent", false, 1, "", 1),
                    record(50, "stranger", false, 1, "", 2)},
                   true)}});
    const auto events = listener.Events("details");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 77);
    EXPECT_EQ(events[0].stamp, 9988776655LL);
    ASSERT_EQ(events[0].members.size(), 3u);
    // For a known contact, and for the user, the data comes from the stored record and just the
    // PrefPf value from the message, as it describes the member's role in this group. The unknown
    // member 50 has no stored record and is passed on as sent.
    EXPECT_EQ(events[0].members[0]->GetUser(), "stored");
    EXPECT_EQ(events[0].members[0]->GetPrefPf(), 1);
    EXPECT_EQ(events[0].members[1]->GetUser(), "me-stored");
    EXPECT_EQ(events[0].members[1]->GetPrefPf(), 1);
    EXPECT_EQ(events[0].members[2]->GetUser(), "stranger");
    EXPECT_EQ(events[0].members[2]->GetPrefPf(), 2);
    auto lock = engine->Lock();
    // The group's value is written to a copy. Writing it to the stored record would change the
    // contact itself, where this field also holds the blocked bit.
    EXPECT_EQ(engine->FAgentList->FindByDbId(11)->GetPrefPf(), 0) << "the stored contact is untouched";
    EXPECT_NE(events[0].members[0], engine->FAgentList->FindByDbId(11));
    EXPECT_EQ(engine->FMyAgentPref->GetPrefPf(), 0);
}

TEST_F(EngineContacts, DetailsWithoutCapabilityThreeAreAsSentAndUpdatedFalseRaisesNothing)
{
    SignIn();
    PushList({record(11, "stored")});
    // Of the three messages, the first says Updated false and the second has operation 4, so
    // neither raises an event. The third has operation 8 and no Updated item, which counts as
    // updated, and it gives the one event expected.
    Push({{MSGT_KELD_MNG_GROUP_CHAT, details({record(11, "as-sent", false, 1, "", 1)}, false)},
          {MSGT_KELD_MNG_GROUP_CHAT, details({record(11, "as-sent", false, 1, "", 1)}, true, false, 4)},
          {MSGT_KELD_MNG_GROUP_CHAT, details({record(11, "as-sent", false, 1, "", 1)}, true, false)}});
    const auto events = listener.Events("details");
    ASSERT_EQ(events.size(), 1u) << "Updated false and an Op other than 8 raise nothing";
    ASSERT_EQ(events[0].members.size(), 1u);
    // The stored record for 11 has the user "stored", so this value shows that without the
    // capability the engine does not look the member up.
    EXPECT_EQ(events[0].members[0]->GetUser(), "as-sent");
    EXPECT_EQ(events[0].members[0]->GetPrefPf(), 1);
    EXPECT_TRUE(listener.Find("TKeldEngine::ReceivedMngGroupChat => raised").empty());
}

} // namespace
