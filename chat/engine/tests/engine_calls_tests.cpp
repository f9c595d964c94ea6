// Calls, invitations, conference entry and the call log, against the loopback test server over
// a real TLS session: what the server receives of each request, and what the engine makes of
// the replies, joins, stops, invitations, missed calls and back-door offers the server pushes.
// The engine's clock is the test's, so call times and minutes left need no waiting.
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"
#include "engine_test_support.h"

#include "base/StringUtils.h"
#include "engine/TCallReport.h"
#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Signs an engine in to a loopback server for each fixture test and works from both ends: requests
// leave through the engine and are read back from the server, while pushed messages show up in the
// listener's lists, the log lines and the engine's members. The fixture's push waits for the
// handler and flushRequests for the sending side, so the checks after them see finished work.
// Expected times are this reading plus whatever the test has added to clock. The tests named
// Offline call an engine that has not signed in.
constexpr std::int64_t kStart = 1'800'000'000; // the test clock's first reading

// Keeps the arguments of each event as a tuple, in order of arrival, so a test can compare a whole
// event at once. Events can come on the I/O thread while the test reads, so both sides take m.
class CallListener : public RecordingListener
{
public:
    using Reply = std::tuple<int, int, std::string, int>;
    using Join = std::tuple<int, int, std::string, std::string, bool>;
    using Stop = std::tuple<int, int, int>;
    using Invite = std::tuple<int, std::string, std::string, std::string, bool, int, int>;
    using BackDoor = std::tuple<int, int, bool>;

    void OnCallReplyEvent(int aResult, int aReqId, const std::string& aConf, int aResp) override
    {
        std::lock_guard lock(m);
        replies.emplace_back(aResult, aReqId, aConf, aResp);
    }
    void OnCallJoinEvent(int aResult, int aReqId, const std::string& aConf, const std::string& aTitle,
                         bool aVideo) override
    {
        std::lock_guard lock(m);
        joins.emplace_back(aResult, aReqId, aConf, aTitle, aVideo);
    }
    void OnStopCallEvent(int aDbId, int aInvRes, int aReqId) override
    {
        std::lock_guard lock(m);
        stops.emplace_back(aDbId, aInvRes, aReqId);
    }
    void OnInviteReqEvent(int aFrom, const std::string& aName, const std::string& aTitle,
                          const std::string& aConf, bool aVideo, int aLen, int aReqId) override
    {
        std::lock_guard lock(m);
        invites.emplace_back(aFrom, aName, aTitle, aConf, aVideo, aLen, aReqId);
    }
    void OnEnterByBackdoorEvent(int aReqId, int aEnd, bool aVideo) override
    {
        std::lock_guard lock(m);
        backDoors.emplace_back(aReqId, aEnd, aVideo);
    }
    void OnUpdateLostCallsEvent(std::shared_ptr<TKELDAgentCallLostPool> aCalls) override
    {
        std::lock_guard lock(m);
        // Stores the pointer, not a copy of the log: an element of this list shows the pool as it
        // is when the test looks, so only the number of updates tells what happened earlier.
        logUpdates.push_back(std::move(aCalls));
    }
    void OnLostCallEvent(const std::string& aName) override
    {
        std::lock_guard lock(m);
        lostNames.push_back(aName);
    }
    void OnCallReportEvent(std::shared_ptr<TCallReport> aReport) override
    {
        std::lock_guard lock(m);
        reports.push_back(std::move(aReport));
    }

    // Returns a copy made under the mutex, so the test can walk through it while new events are
    // appended. The argument must be one of this listener's own lists, since m guards nothing
    // else.
    template <typename T> std::vector<T> Get(const std::vector<T>& aList)
    {
        std::lock_guard lock(m);
        return aList;
    }

    std::mutex m;
    std::vector<Reply> replies;
    std::vector<Join> joins;
    std::vector<Stop> stops;
    std::vector<Invite> invites;
    std::vector<BackDoor> backDoors;
    std::vector<std::shared_ptr<TKELDAgentCallLostPool>> logUpdates;
    std::vector<std::string> lostNames;
    std::vector<std::shared_ptr<TCallReport>> reports;
};

// aResp tells what the reply answers: 1, the default, is a call request and 0 a post-invite. The
// tests also use 2 for a kind that belongs to neither.
std::string callReplyBody(int aResult, int aReqId, const std::string& aRoom, int aResp = 1,
                          const std::string& aText = {})
{
    TMessageKELD_CALL_REPLY m;
    m.Result = aResult;
    m.ReqId = aReqId;
    m.Room = aRoom;
    m.IsCallReqResp = aResp;
    m.ResultUni = aText;
    return m.Encode();
}

std::string callJoinBody(int aResult, int aReqId, const std::string& aConference)
{
    msg_keld_agent_call_join r;
    r.JoinResult = aResult;
    r.ReqId = aReqId;
    r.Conference = aConference;
    // The record is encoded by itself and then hex-coded, so none of its own characters can be
    // mistaken for the "=" and "?" that divide the message's fields.
    return "CallJoin=" + keld_to_hex(r.Encode());
}

// aReqId names either a call the engine made (42 in these tests) or an invitation it received (8).
std::string stopCallBody(int aDbId, int aInvRes, int aReqId)
{
    TMessageKELD_STOP_CALL m;
    m.DbId = aDbId;
    m.InvRes = aInvRes;
    m.RequestID = aReqId;
    return m.Encode();
}

// The defaults make up a complete, valid invitation, so a test changes only the field it is about.
struct InviteFields
{
    int from = 4;
    std::string name = "Ada";
    std::string title = "Weekly";
    std::string room = "room-4";
    int len = 60;
    int reqId = 8;
    bool onlyAudio = false;
};

std::string inviteBody(const InviteFields& f)
{
    msg_keld_agent_invite r;
    r.FromDbId = f.from;
    // Differs from the UNI name on purpose: a listener that receives "Ada" shows which of the two
    // the engine uses.
    r.FromName = "plain";
    r.Title = f.title;
    r.Room = f.room;
    r.Len = f.len;
    r.ReqId = f.reqId;
    r.OnlyAudio = f.onlyAudio;
    r.FromNameUNI = f.name;
    return "Invite=" + keld_to_hex(r.Encode());
}

// A template because the missed-call record and the back-door record are separate types that share
// these seven fields.
template <typename Record>
void fillCallLost(Record& r, int aDbId, const std::string& aName, const std::string& aConf, int aEnd,
                  bool aOnlyAudio)
{
    r.DbIdCalling = aDbId;
    r.NameCalling = "plain";
    r.NameConf = aConf;
    r.TitleConf = "title of " + aConf;
    // Minutes left, not a point in time. The log entry made from it ends one minute short of that:
    // 10 gives now + 9 * 60 = now + 540 seconds.
    r.EndTimeConf = aEnd;
    r.OnlyAudio = aOnlyAudio;
    r.NameCallingUNI = aName;
}

std::string missedCallBody(int aDbId, const std::string& aName, const std::string& aConf, int aEnd,
                           bool aOnlyAudio = false)
{
    msg_keld_agent_call_lost r;
    fillCallLost(r, aDbId, aName, aConf, aEnd, aOnlyAudio);
    return "CallLost=" + keld_to_hex(r.Encode());
}

// The same call fields as a missed call plus the request id; the caller's name is fixed to "Bob".
std::string backDoorBody(int aDbId, const std::string& aConf, int aEnd, int aReqId, bool aOnlyAudio = false)
{
    msg_keld_agent_back_door_conf r;
    fillCallLost(r, aDbId, "Bob", aConf, aEnd, aOnlyAudio);
    r.ReqId = aReqId;
    return "BackDoorConf=" + keld_to_hex(r.Encode());
}

// Contact ids and guest addresses both travel as text in a TStringList, so one helper serves both.
std::shared_ptr<TStringList> listOf(std::vector<std::string> aItems)
{
    return std::make_shared<TStringList>(aItems);
}

using Entry = decltype(TKELDAgentCallLostTestAccess::Fields(std::declval<const TKELDAgentCallLost&>()));

struct EngineCalls : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        keldpeer::PeerOptions options = tlsfixture::peerOptions();
        // Built before the engine is set up, since the port to connect to is asked of the running
        // server.
        server = std::make_unique<keldserver::KeldServer>(options);
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = &listener;
        engine->FLogLevel = 0;
        engine->FTlsSettings = tlsfixture::clientSettings();
        // The reading is an atomic because the engine may ask for the time on its I/O thread while
        // the test moves the clock on. Microseconds stay 0, so differences are whole seconds.
        engine->FClock = [this] {
            TDateTime t;
            t.FSeconds = clock.load();
            t.FMicroseconds = 0;
            return t;
        };
        engine->FServerUrl = "127.0.0.1";
        engine->FTlsPort = server->tlsPort();
        ASSERT_TRUE(engine->SendAuthReqMessage());
        // SendAuthReqMessage returning true means only that the request went out; the engine is
        // usable once the reply has been handled.
        ASSERT_TRUE(waitUntil([&] { return engine->FConnectionStatus.load() == Connected; }));
        {
            // The sign-in hands over the (empty) call log once; count from here on.
            auto lock = engine->Lock();
            // The engine's mutex is taken first, so a sign-in handler that is still running
            // finishes and its update is among those cleared. Taking the listener's mutex second
            // is also the order in which a handler that raises an event gets them.
            std::lock_guard listenerLock(listener.m);
            listener.logUpdates.clear();
        }
        // The four contacts cover the ways an invitee is sorted. 7 has status 1 and is invited by
        // id; 12 has status 0 but an alias, so it is invited as a terminal; 13 has status 0 and no
        // alias and is left out; 14 has status 2 and is left out despite its alias.
        addContact(7, 1, "");
        addContact(12, 0, "a#b");
        addContact(13, 0, "");
        addContact(14, 2, "dnd-alias");
    }
    void TearDown() override
    {
        // The engine goes first: it uses the listener and the clock of this fixture and its
        // session runs against the server. The log printed below is then complete.
        engine.reset();
        server.reset();
        if (HasFailure() && std::getenv("ENGINE_TEST_LOG"))
            for (const auto& l : listener.Logs())
                std::fprintf(stderr, "[%d/%d] %s\n", l.level, l.tag, l.line.c_str());
    }

    void addContact(int aDbId, int aStatus, const std::string& aAlias)
    {
        auto c = std::make_shared<TKELDAgentPref>();
        c->SetDbId(aDbId);
        c->SetUser("user" + std::to_string(aDbId));
        c->SetStatus(aStatus);
        c->SetSiglaH323(aAlias);
        engine->FAgentList->Add(c);
    }
    // Puts the engine into a status without the traffic that normally leads there. aBefore is the
    // status it returns to when the call or invitation is over, so a value other than 1 makes that
    // return visible: after setStatus(6, 2) a stop must end in 2.
    void setStatus(int aCurrent, int aBefore = 1)
    {
        auto lock = engine->Lock();
        engine->FCurrentStatus = aCurrent;
        engine->FStatusBeforeCall = aBefore;
    }
    // Reads both under one lock, so the pair belongs to a single moment.
    std::pair<int, int> statuses()
    {
        auto lock = engine->Lock();
        return {engine->FCurrentStatus, engine->FStatusBeforeCall};
    }
    // Pushes one message and returns once its handler has finished.
    void push(int aCode, const std::string& aBody, const std::string& aEntryLine)
    {
        // Counted before the push; counted afterwards, the line of a fast handler would pass for
        // an old one and the wait would time out.
        const std::size_t before = listener.Find(aEntryLine).size();
        server->push(0, aCode, aBody);
        // The handler logs this line on entry, so seeing it does not yet mean that the work is
        // done; the lock below covers the rest. A failure here leaves only this helper, and the
        // calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return listener.Find(aEntryLine).size() > before; })) << aEntryLine;
        auto lock = engine->Lock(); // the handler holds the engine mutex until it is done
    }
    // The text given to push must match what the handler logs on entry, or the wait can never
    // succeed. The same goes for the three helpers that follow.
    void pushReply(const std::string& aBody)
    {
        push(MSGT_KELD_CALL_REPLY, aBody, "TKeldEngine::ReceivedCallReply => TMessageKELD_CALL_REPLY: ");
    }
    void pushJoin(const std::string& aBody)
    {
        push(MSGT_KELD_CALL_JOIN, aBody, "TKeldEngine::ReceivedCallJoin => TMessageKELD_CALL_JOIN: ");
    }
    void pushStop(const std::string& aBody)
    {
        push(MSGT_KELD_STOP_CALL, aBody, "TKeldEngine::ReceivedStopCall => TMessageKELD_STOP_CALL: ");
    }
    void pushInvite(const InviteFields& aFields)
    {
        push(MSGT_KELD_INVITE_REQ, inviteBody(aFields),
             "TKeldEngine::ReceivedInviteReq => TMessageKELD_INVITE_REQ: ");
    }
    // Everything the engine sent before this has reached the server once the marker stop has.
    void flushRequests()
    {
        // Static, so the count runs on from test to test: the first marker is -1001 and each later
        // one is lower, well away from the ids the tests use.
        static int marker = -1000;
        const std::size_t before = server->count(MSGT_KELD_STOP_CALL);
        // A stop serves as marker because sending one changes nothing in the engine. The method
        // relies on messages reaching the server in the order they were sent.
        engine->SendCallStopMessage(--marker);
        ASSERT_TRUE(waitUntil([&] { return server->count(MSGT_KELD_STOP_CALL) > before; }));
    }
    // Returns everything of this kind since the server started, not only what is new. Each call
    // adds a marker stop of its own, so for MSGT_KELD_STOP_CALL the list also holds markers and a
    // test must look for its own stop at the front.
    std::vector<keldserver::KeldMessage> sent(int aCode)
    {
        flushRequests();
        std::vector<keldserver::KeldMessage> found;
        for (auto& m : server->received())
            if (m.code == aCode)
                found.push_back(m);
        return found;
    }
    // Gives null when no call request has arrived, which callers have to test before they read a
    // field.
    std::unique_ptr<TMessageKELD_CALL_REQ> lastCallReq()
    {
        auto all = sent(MSGT_KELD_CALL_REQ);
        if (all.empty())
            return nullptr;
        auto request = std::make_unique<TMessageKELD_CALL_REQ>();
        request->Decode(all.back().body);
        return request;
    }
    // Pairs of request id and result. The list grows through the whole test, so the checks look at
    // its last element or compare it as a whole.
    std::vector<std::pair<int, int>> inviteReplies()
    {
        std::vector<std::pair<int, int>> found;
        for (auto& m : sent(MSGT_KELD_INVITE_REPLY)) {
            TMessageKELD_INVITE_REPLY reply;
            reply.Decode(m.body);
            found.emplace_back(reply.ReqId.get(), reply.Result.get());
        }
        return found;
    }
    // A call request that the server accepted with request id 42 in "Room-42".
    void startAcceptedCall(int aLengthMinutes = 30)
    {
        engine->SendCallReqMessage(aLengthMinutes, "Plan", "standard.", listOf({"7"}), nullptr, true);
        // 5 is waiting for the reply and 6 waiting for the join. The first check also catches a
        // request refused locally, which would otherwise show up only as an ignored reply.
        ASSERT_EQ(statuses().first, 5);
        pushReply(callReplyBody(0, 42, "Room-42"));
        ASSERT_EQ(statuses().first, 6);
    }
    static Entry fields(const TKELDAgentCallLost* aEntry)
    {
        return TKELDAgentCallLostTestAccess::Fields(*aEntry);
    }

    std::atomic<std::int64_t> clock{kStart};
    CallListener listener;
    std::unique_ptr<keldserver::KeldServer> server;
    std::unique_ptr<TKeldEngine> engine;
};

TEST_F(EngineCalls, InviteesAreSortedIntoTheListsOfTheCallRequest)
{
    // 99 is no contact at all and is still invited by id, whereas the known contacts 13 and 14 are
    // dropped as not available.
    engine->SendCallReqMessage(10, "Plan", "  pro  ", listOf({"7", "99", "12", "13", "14"}),
                               listOf({"guest@host"}), false);
    const auto request = lastCallReq();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->DbId.get(), 1);
    EXPECT_EQ(request->Cookie.get(), "cookie-1");
    EXPECT_EQ(request->Length.get(), 10);
    EXPECT_EQ(request->Title.get(), "Plan");
    EXPECT_EQ(request->Profile.get(), "  pro  ") << "sent untrimmed";
    EXPECT_EQ(request->InvList.get(), (std::vector<int>{7, 99}));
    // The terminal entry is the contact's id, a "#" and the alias. The "#" inside the alias "a#b"
    // is replaced by "__C.C__", which leaves the first "#" as the only divider.
    EXPECT_EQ(request->InvH323List.get(), (std::vector<std::string>{"12#a__C.C__b"}));
    EXPECT_TRUE(request->InvAudioList.get().empty());
    EXPECT_EQ(request->InvAnonList.get(), (std::vector<std::string>{"guest@host"}));
    // The wire field is the reverse of the last argument: a call without video is an audio-only
    // one.
    EXPECT_TRUE(request->OnlyAudio.get());
    // No id exists yet; the server assigns one and sends it with its reply.
    EXPECT_EQ(request->ReqId.get(), -1);
    EXPECT_EQ(request->DBCnfName.get(), "");
    EXPECT_EQ(statuses(), std::make_pair(5, 1));
    EXPECT_EQ(listener.Find("Agent with id=99 is not in our preferred list!!! Adding it anyway.").size(), 1u);
    EXPECT_EQ(listener.Find("Agent \"user13\" is not available").size(), 1u);
    EXPECT_EQ(listener.Find("Agent \"user14\" is not available").size(), 1u);
    // The two agents are 7 and 99, the terminal is 12 and the anonymous one is the guest; 13 and
    // 14 are not counted.
    EXPECT_EQ(listener.Find("CallInviting 2 Agents, 1 Terminals, 0 Audios, 1 Anonymouses").size(), 1u);
    auto lock = engine->Lock();
    // Ten minutes from the test clock's reading, set when the request goes out and not when it is
    // accepted.
    EXPECT_EQ(engine->FCallEnd.FSeconds, kStart + 600);
    EXPECT_EQ(engine->FCallProfile, "  pro  ");
    EXPECT_FALSE(engine->FCallVideoEnabled);
}

TEST_F(EngineCalls, CallRequestsRefusedLocallySendNothing)
{
    struct Case
    {
        const char* name;
        int status;
        int length;
        std::string profile;
        std::vector<std::string> invitees;
        bool nullContacts;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"in a KELD conference", 3, 10, "standard.", {"7"}, false, "Impossible to handle the call req"},
        {"waiting for a reply", 5, 10, "standard.", {"7"}, false, "Impossible to handle the call req"},
        {"waiting for a join", 6, 10, "standard.", {"7"}, false, "Impossible to handle the call req"},
        {"ringing", 7, 10, "standard.", {"7"}, false, "Impossible to handle the call req"},
        {"no contact list", 1, 10, "standard.", {"7"}, true, "FAgentList==nullptr can't check contacts"},
        {"length 0", 1, 0, "standard.", {"7"}, false, "The conference length is not valid"},
        {"blank profile", 1, 10, "   ", {"7"}, false, "The conference profile is not valid"},
        {"nobody reachable", 1, 10, "standard.", {"13", "14"}, false, "MSGT_KELD_CALL_REQ is not sent"},
        {"nobody at all",
         1,
         10,
         "standard.",
         {},
         false,
         "Trying to Post Invite without adding any partecipant"},
    };
    // Keeps the contact list alive while the case without one takes it from the engine; the end of
    // each turn puts it back for the next.
    const auto contacts = engine->FAgentList;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(c.status, 1);
        if (c.nullContacts) {
            auto lock = engine->Lock();
            engine->FAgentList.reset();
        }
        // The expected line names the first check that fails, so each case is valid in all other
        // respects.
        engine->SendCallReqMessage(c.length, "Plan", c.profile, listOf(c.invitees), nullptr, true);
        // A refusal must leave both values alone; a changed status would block or alter the next
        // call.
        EXPECT_EQ(statuses(), std::make_pair(c.status, 1));
        EXPECT_FALSE(listener.Find(c.line).empty());
        auto lock = engine->Lock();
        engine->FAgentList = contacts;
    }
    // Asked once after all nine cases, since sent() looks at everything received so far.
    EXPECT_TRUE(sent(MSGT_KELD_CALL_REQ).empty());

    // Do not disturb and in a standard conference may call.
    for (int status : {2, 4}) {
        setStatus(status, 1);
        engine->SendCallReqMessage(10, "Plan", "standard.", listOf({"7"}), nullptr, true);
        // The status the call starts from replaces the 1 set above as the one to return to:
        // starting from 2 gives the pair 5 and 2.
        EXPECT_EQ(statuses(), std::make_pair(5, status));
    }
    EXPECT_EQ(sent(MSGT_KELD_CALL_REQ).size(), 2u);
}

TEST(EngineCallsOffline, CallRequestThatCannotBeSentPutsTheStatusBack)
{
    RecordingListener listener;
    TKeldEngine engine;
    engine.FListener = &listener;
    engine.FLogLevel = 0;
    // The two values differ so that the test can tell what is restored: the status must come back
    // to 2, where the call started, and not to the older 1.
    engine.FCurrentStatus = 2;
    engine.FStatusBeforeCall = 1;
    auto contact = std::make_shared<TKELDAgentPref>();
    contact->SetDbId(7);
    contact->SetStatus(1);
    engine.FAgentList->Add(contact);
    // Not signed in: the send path refuses the request.
    engine.SendCallReqMessage(10, "Plan", "pro.", listOf({"7"}), nullptr, false);
    EXPECT_EQ(engine.FCurrentStatus, 2);
    EXPECT_EQ(engine.GetMyStatus(), 2);
    // The call data go back to their defaults as well. The request asked for "pro." without video,
    // so "standard." and true can only come from the reset.
    EXPECT_EQ(engine.FCallTitle, "");
    EXPECT_EQ(engine.FCallProfile, "standard.");
    EXPECT_TRUE(engine.FCallVideoEnabled);
    EXPECT_TRUE(listener.Find("Posted to send => TMessageKELD_CALL_REQ").empty());
    const auto dropped = listener.Find("The MSGT_KELD_CALL_REQ could not be sent");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].level, 5);
}

TEST_F(EngineCalls, CallReplyStates)
{
    // An answer to a call request while no call is being set up is ignored.
    setStatus(1, 1);
    // A status of 1 means that no reply is awaited, so even an accepted one must neither raise an
    // event nor change the status.
    pushReply(callReplyBody(0, 42, "Room-42"));
    EXPECT_TRUE(listener.Get(listener.replies).empty());
    EXPECT_FALSE(listener.Find("Impossible to handle the call reply because the status is").empty());

    // A reply of another kind is handled whatever the status.
    pushReply(callReplyBody(0, 43, "Room-43", 2));
    // The event passes on the ids of the reply itself, since the engine's own call data have no
    // part in this kind.
    EXPECT_EQ(listener.Get(listener.replies).back(), (CallListener::Reply{0, 43, "Room-43", 2}));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));

    // Accepted: waiting for the join.
    engine->SendCallReqMessage(30, "Plan", "standard.", listOf({"7"}), nullptr, true);
    pushReply(callReplyBody(0, 42, "Room-42"));
    EXPECT_EQ(statuses(), std::make_pair(6, 1));
    EXPECT_EQ(listener.Get(listener.replies).back(), (CallListener::Reply{0, 42, "Room-42", 1}));

    // Refused with a code outside the table: reported as 7 with the reset call data.
    setStatus(5, 1);
    // The status is forced to 5 to make the engine expect a reply. The call data are reset before
    // the event is raised, which is why the listener sees -1 and an empty room instead of 44 and
    // "Room-44".
    pushReply(callReplyBody(9, 44, "Room-44"));
    EXPECT_EQ(listener.Get(listener.replies).back(), (CallListener::Reply{7, -1, "", 1}));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_EQ(listener.Find("impossible to recognize the error code #9 during a CALL_REQ").size(), 1u);

    // Refused with the server's own text.
    engine->SendCallReqMessage(30, "Plan", "standard.", listOf({"7"}), nullptr, true);
    // With a text from the server the log shows that text, while the event still carries only the
    // code.
    pushReply(callReplyBody(7, 45, "", 1, "Room closed for maintenance"));
    EXPECT_EQ(listener.Find("The CALL_REQ is not accepted: Room closed for maintenance").size(), 1u);
    EXPECT_EQ(listener.Get(listener.replies).back(), (CallListener::Reply{7, -1, "", 1}));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
}

TEST_F(EngineCalls, AcceptedReplyWithoutIdOrRoomEndsTheWait)
{
    for (const auto& [reqId, room, line] : {std::make_tuple(-1, std::string("Room"), "reqid is invalid"),
                                            std::make_tuple(42, std::string(), "conference is empty")}) {
        SCOPED_TRACE(line);
        // Starts from 2 and not from the usual 1, so that a return to the saved status can be told
        // from a fall back to online.
        setStatus(2, 2);
        engine->SendCallReqMessage(30, "Plan", "standard.", listOf({"7"}), nullptr, false);
        ASSERT_EQ(statuses(), std::make_pair(5, 2));
        // The list may already hold replies, so the check is that it has not grown.
        const std::size_t before = listener.Get(listener.replies).size();
        // The result says accepted, but without an id or a room no later join could be matched to
        // the call. The engine therefore gives the call up and raises no event.
        pushReply(callReplyBody(0, reqId, room));
        EXPECT_EQ(statuses(), std::make_pair(2, 2)) << "not left at waiting for call reply";
        EXPECT_EQ(listener.Get(listener.replies).size(), before);
        const auto logged = listener.Find(std::string("TKeldEngine::ReceivedCallReply => ") + line);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().level, 5);
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FCallReqId, -1);
        EXPECT_EQ(engine->FCallConference, "");
        EXPECT_EQ(engine->FCallTitle, "");
        // The request was made without video, so true here shows the reset and not a leftover.
        EXPECT_TRUE(engine->FCallVideoEnabled);
    }
}

TEST_F(EngineCalls, CallJoinStates)
{
    // Leaves the engine in status 6, expecting a join with id 42 in "Room-42".
    startAcceptedCall(30);
    // Not this call: other request id, a room that differs in letter case only, a result outside
    // the table.
    pushJoin(callJoinBody(0, 41, "Room-42"));
    pushJoin(callJoinBody(0, 42, "room-42"));
    // Id and room match here; only the result is unknown, so the wait goes on as after the two
    // before it.
    pushJoin(callJoinBody(12, 42, "Room-42"));
    EXPECT_EQ(statuses(), std::make_pair(6, 1));
    EXPECT_TRUE(listener.Get(listener.joins).empty());
    EXPECT_EQ(listener.Find("does not match the reqid of the CALL_JOIN (41)").size(), 1u);
    EXPECT_EQ(listener.Find("does not match the conference of the CALL_JOIN (room-42)").size(), 1u);
    EXPECT_EQ(listener.Find("JoinResult not recognized: 12").size(), 1u);

    // Joined: one back-door entry of the own call, the status back before the event.
    clock += 90; // 28.5 minutes left
    // Now everything matches. The wait ends and the event carries the title and the video flag
    // that the engine kept from the request, since the join message brings neither.
    pushJoin(callJoinBody(0, 42, "Room-42"));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_EQ(listener.Get(listener.joins),
              (std::vector<CallListener::Join>{{0, 42, "Room-42", "Plan", true}}));
    ASSERT_EQ(listener.Get(listener.logUpdates).size(), 1u);
    // 1 is the user's own id, as the call was the engine's own. The second argument asks for the
    // current entry; true would ask for one that a later call has superseded.
    const TKELDAgentCallLost* own = engine->FAgentLostCallsList->Find(1, false);
    ASSERT_TRUE(own);
    // Of the 28.5 minutes left only the 28 whole ones count, and the entry ends one minute before
    // that: kStart + 90 + 27 * 60, or kStart + 1710, against the planned end at kStart + 1800.
    EXPECT_EQ(fields(own), Entry(1, "", "Room-42", "Plan", static_cast<std::int32_t>(kStart + 90 + 27 * 60),
                                 6, false, true, true, false, ""));
    // The same join again finds the status no longer waiting.
    pushJoin(callJoinBody(0, 42, "Room-42"));
    EXPECT_EQ(listener.Get(listener.joins).size(), 1u);
    EXPECT_EQ(listener.Get(listener.logUpdates).size(), 1u);

    // Nobody accepted: status back, no entry.
    startAcceptedCall(30);
    // Result 6 ends the wait and reaches the listener like a success, but there is no conference
    // to come back to and so nothing to log.
    pushJoin(callJoinBody(6, 42, "Room-42"));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_EQ(std::get<0>(listener.Get(listener.joins).back()), 6);
    EXPECT_EQ(listener.Get(listener.logUpdates).size(), 1u);
}

TEST_F(EngineCalls, OwnCallJoinedWithLessThanAMinuteLeftIsNotLogged)
{
    startAcceptedCall(1);
    // 30 of 60 seconds are left, which makes 0 whole minutes. The log refuses such an entry, while
    // the join itself still counts and raises its event.
    clock += 30;
    pushJoin(callJoinBody(0, 42, "Room-42"));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_EQ(listener.Get(listener.joins).size(), 1u);
    EXPECT_TRUE(listener.Get(listener.logUpdates).empty());
    EXPECT_EQ(listener.Find("endtimeconf is invalid").size(), 1u);
}

TEST_F(EngineCalls, StopCallBothWays)
{
    engine->SendCallStopMessage(42);
    const auto stops = sent(MSGT_KELD_STOP_CALL);
    TMessageKELD_STOP_CALL stop;
    stop.Decode(stops.front().body);
    EXPECT_EQ(stop.DbId.get(), 1);
    EXPECT_EQ(stop.Cookie.get(), "cookie-1");
    EXPECT_EQ(stop.RequestID.get(), 42);
    EXPECT_EQ(stop.InvRes.get(), 0);
    EXPECT_EQ(statuses(), std::make_pair(1, 1)) << "sending a stop changes nothing";

    // Received while waiting: the status goes back; an InvRes outside the table raises nothing.
    setStatus(6, 2);
    // The status is put back before the result is judged: 12 keeps the event from the listener but
    // does not leave the engine waiting for a call that has ended.
    pushStop(stopCallBody(9, 12, 42));
    EXPECT_EQ(statuses(), std::make_pair(2, 2));
    EXPECT_TRUE(listener.Get(listener.stops).empty());
    EXPECT_EQ(listener.Find("InvRes not recognized: 12").size(), 1u);

    // In a conference the status stays.
    setStatus(3, 1);
    pushStop(stopCallBody(9, 8, 42));
    EXPECT_EQ(statuses(), std::make_pair(3, 1));
    EXPECT_EQ(listener.Get(listener.stops), (std::vector<CallListener::Stop>{{9, 8, 42}}));
}

TEST_F(EngineCalls, InvitationRingsOnlyWhenOnline)
{
    pushInvite({});
    EXPECT_EQ(statuses(), std::make_pair(7, 1));
    // The status shown to the caller stays 1 while the engine's own is 7: ringing is an internal
    // state.
    EXPECT_EQ(engine->GetMyStatus(), 1);
    // The fifth value is video, the reverse of the message's OnlyAudio, which is false by default.
    EXPECT_EQ(listener.Get(listener.invites),
              (std::vector<CallListener::Invite>{{4, "Ada", "Weekly", "room-4", true, 60, 8}}));
    EXPECT_EQ(listener
                  .Find("Received an invite from \"Ada\" in the conference \"Weekly\" (reqid=8 "
                        "conference=room-4)")
                  .size(),
              1u);

    // Automatic answers: busy while a call is set up, refused while unavailable, none otherwise.
    struct Case
    {
        int status;
        int reqId;
        int result; // -1: no answer
    };
    // Every case has a request id of its own, so an answer can be traced to its invitation. An
    // answer of 3 means busy and 1 refused.
    for (const Case& c : {Case{5, 20, 3}, Case{6, 21, 3}, Case{2, 22, 1}, Case{101, 23, 1}, Case{102, 24, 1},
                          Case{3, 25, -1}, Case{4, 26, -1}, Case{0, 27, -1}}) {
        SCOPED_TRACE(c.status);
        setStatus(c.status, 1);
        InviteFields f;
        f.reqId = c.reqId;
        pushInvite(f);
        EXPECT_EQ(statuses(), std::make_pair(c.status, 1));
        const auto replies = inviteReplies();
        if (c.result < 0) {
            // The list still holds the answers to earlier cases, so the last one may exist but
            // must not carry this id.
            EXPECT_TRUE(replies.empty() || replies.back().first != c.reqId);
        } else {
            ASSERT_FALSE(replies.empty());
            EXPECT_EQ(replies.back(), std::make_pair(c.reqId, c.result));
        }
    }
    // Only the very first invitation was raised; the eight after it were answered or dropped
    // without the listener hearing of them.
    EXPECT_EQ(listener.Get(listener.invites).size(), 1u);
    // One answer for each of the statuses 5, 6, 2, 101 and 102.
    EXPECT_EQ(inviteReplies().size(), 5u);
}

TEST_F(EngineCalls, InvalidInvitationIsNeitherStoredNorAnswered)
{
    // Something must be stored first, so that an invalid invitation would have data to overwrite.
    pushInvite({}); // ringing: DbId 4 in room-4
    struct Case
    {
        InviteFields fields;
        const char* line;
    };
    InviteFields noFrom, noReq, noRoom, noLength;
    noFrom.from = -1;
    noReq.reqId = -1;
    noRoom.room = "";
    noLength.len = -1;
    // The other cases name a different room, so the check for "room-4" below would notice an
    // invitation that was stored by mistake.
    noFrom.room = noReq.room = noLength.room = "other-room";
    for (const Case& c :
         {Case{noFrom, "From_dbid is not valid"}, Case{noReq, "ReqId is not valid"},
          Case{noRoom, "Conference name is not valid"}, Case{noLength, "Length is not valid"}}) {
        SCOPED_TRACE(c.line);
        pushInvite(c.fields);
        const auto logged = listener.Find(std::string("TKeldEngine::ReceivedInviteReq => ") + c.line);
        // Each line may occur once in the whole test, which also shows that every case fails at
        // its own check.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, 5);
        EXPECT_EQ(statuses(), std::make_pair(7, 1));
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FInviteConference, "room-4");
        EXPECT_EQ(engine->FInviteLength, 60);
    }
    // A valid invitation that arrives while another rings is answered with 3. These get no answer
    // at all, so validity is judged before the busy state.
    EXPECT_TRUE(inviteReplies().empty());
    EXPECT_EQ(listener.Get(listener.invites).size(), 1u);

    // Length 0 is a valid invitation.
    setStatus(1, 1);
    InviteFields zero;
    zero.len = 0;
    pushInvite(zero);
    EXPECT_EQ(statuses(), std::make_pair(7, 1));
    // Element 5 of the tuple is the length in minutes.
    EXPECT_EQ(std::get<5>(listener.Get(listener.invites).back()), 0);
}

TEST_F(EngineCalls, SecondInvitationWhileRingingIsRefusedAndTheFirstStays)
{
    pushInvite({}); // DbId 4, reqid 8
    InviteFields second;
    second.from = 9;
    second.name = "Eve";
    second.room = "room-9";
    second.reqId = 30;
    pushInvite(second);
    // Only request id 30 is answered, with 3 for busy; the first one keeps waiting for the user.
    EXPECT_EQ(inviteReplies(), (std::vector<std::pair<int, int>>{{30, 3}}));
    EXPECT_EQ(statuses(), std::make_pair(7, 1)) << "the first invitation still rings";
    EXPECT_EQ(listener.Get(listener.invites).size(), 1u);
    EXPECT_TRUE(listener.Get(listener.logUpdates).empty());

    // Accepting now answers and logs the first invitation, not the refused one.
    engine->SendInviteReplyMessage(0, 8);
    // The reply names id 8, and the log entry is built from the invitation the engine has stored.
    // Had the second one replaced it, caller 9 would appear in the log.
    EXPECT_EQ(inviteReplies().back(), std::make_pair(8, 0));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_TRUE(engine->FAgentLostCallsList->Find(9, false) == nullptr);
    const TKELDAgentCallLost* entry = engine->FAgentLostCallsList->Find(4, false);
    ASSERT_TRUE(entry);
    // The invitation is for 60 minutes and the clock has not moved, so the entry ends at kStart +
    // 59 * 60.
    EXPECT_EQ(fields(entry), Entry(4, "", "room-4", "Weekly", static_cast<std::int32_t>(kStart + 59 * 60), 6,
                                   false, false, true, false, "Ada"));
}

TEST_F(EngineCalls, InviteReplies)
{
    // Accepting with nothing ringing is refused.
    engine->SendInviteReplyMessage(0, 8);
    EXPECT_EQ(listener.Find("Impossible to handle the invite reply because the status is").size(), 1u);
    // No request id: nothing, whatever the result.
    engine->SendInviteReplyMessage(0, -1);
    engine->SendInviteReplyMessage(1, -1);
    EXPECT_EQ(listener.Find("reqid is not valid").size(), 2u);
    EXPECT_TRUE(inviteReplies().empty());

    // Refusing while ringing puts the status back; while a call is set up it stays.
    pushInvite({});
    engine->SendInviteReplyMessage(1, 8);
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    // The invitation is over and a call is being set up. Refusing still sends an answer, but it
    // must not end the wait for the join.
    setStatus(6, 1);
    engine->SendInviteReplyMessage(1, 8);
    EXPECT_EQ(statuses(), std::make_pair(6, 1));
    EXPECT_EQ(inviteReplies(), (std::vector<std::pair<int, int>>{{8, 1}, {8, 1}}));
    // A refusal leaves no trace in the call log, unlike accepting.
    EXPECT_TRUE(listener.Get(listener.logUpdates).empty());
}

TEST_F(EngineCalls, PostInviteNeedsARunningConferenceWithTimeLeft)
{
    {
        // The data of a running call are written straight into the engine, so the test needs no
        // request, reply and join before it.
        auto lock = engine->Lock();
        engine->FCallConference = "Room-42";
        engine->FCallTitle = "Plan";
        engine->FCallProfile = "pro.";
        engine->FCallVideoEnabled = false;
    }
    // Sets the end of the conference relative to the test clock, to the second, so the tests can
    // stand just on either side of a full minute.
    auto endIn = [&](int aSeconds) {
        auto lock = engine->Lock();
        engine->FCallEnd.FSeconds = clock.load() + aSeconds;
        engine->FCallEnd.FMicroseconds = 0;
    };
    setStatus(1, 1);
    endIn(3600);
    engine->SendPostInviteMessage(listOf({"7"}), nullptr);
    EXPECT_EQ(listener.Find("Impossible to handle the Post Invite because the status is").size(), 1u);
    setStatus(3, 1);
    // 59 seconds are 0 whole minutes, which counts as ended; the status 3 alone is not enough.
    endIn(59);
    engine->SendPostInviteMessage(listOf({"7"}), nullptr);
    EXPECT_EQ(listener.Find("The conference is already ended").size(), 1u);
    EXPECT_TRUE(sent(MSGT_KELD_POST_INVITE).empty());

    // 61 seconds are just over one whole minute, so the invitation goes out with a Length of 1.
    endIn(61);
    auto invitees = listOf({"7", "12", "13"});
    auto anonymous = listOf({"guest@host"});
    engine->SendPostInviteMessage(invitees, anonymous);
    // Checked once the call has returned: the test's own pointer must be the only one left, so a
    // caller may go on to change or drop its list.
    EXPECT_EQ(invitees.use_count(), 1) << "the engine keeps no reference";
    EXPECT_EQ(anonymous.use_count(), 1);
    const auto posts = sent(MSGT_KELD_POST_INVITE);
    ASSERT_EQ(posts.size(), 1u);
    TMessageKELD_POST_INVITE post;
    post.Decode(posts[0].body);
    EXPECT_EQ(post.Length.get(), 1);
    EXPECT_EQ(post.AgentConfName.get(), "Room-42");
    EXPECT_EQ(post.Title.get(), "Plan");
    EXPECT_EQ(post.Profile.get(), "pro.");
    // 13 is sorted out just as in a call request, and 12 again becomes a terminal entry.
    EXPECT_EQ(post.InvList.get(), (std::vector<int>{7}));
    EXPECT_EQ(post.InvH323List.get(), (std::vector<std::string>{"12#a__C.C__b"}));
    EXPECT_EQ(post.InvAnonList.get(), (std::vector<std::string>{"guest@host"}));
    // Taken from FCallVideoEnabled, which was set to false above; a post-invite has no video
    // argument of its own.
    EXPECT_TRUE(post.OnlyAudio.get());
    EXPECT_EQ(post.DbId.get(), 1);
    EXPECT_EQ(post.Cookie.get(), "cookie-1");
    EXPECT_EQ(post.ReqId.get(), -1);
    EXPECT_EQ(statuses(), std::make_pair(3, 1));

    // Its answer comes as a call reply of the post-invite kind, which changes no status.
    pushReply(callReplyBody(0, 50, "Room-42", 0));
    // Kind 0 is accepted in status 3, where a reply to a call request would be turned away.
    EXPECT_EQ(listener.Get(listener.replies).back(), (CallListener::Reply{0, 50, "Room-42", 0}));
    EXPECT_EQ(statuses(), std::make_pair(3, 1));
}

TEST_F(EngineCalls, MissedCallsSupersedeTheCallersEarlierEntry)
{
    const std::string entryLine =
        "TKeldEngine::ReceivedInviteRefusedTimeout => TMessageKELD_INVITE_REFUSED_TIMEOUT: ";
    push(MSGT_KELD_INVITE_REFUSED_TIMEOUT, missedCallBody(5, "Carol", "room-a", 10), entryLine);
    // The clock moves so that the two entries end at times that cannot be confused.
    clock += 100;
    push(MSGT_KELD_INVITE_REFUSED_TIMEOUT, missedCallBody(5, "Carol", "room-b", 20, true), entryLine);
    EXPECT_EQ(listener.Get(listener.lostNames), (std::vector<std::string>{"Carol", "Carol"}));
    EXPECT_EQ(listener.Get(listener.logUpdates).size(), 2u);
    EXPECT_EQ(listener.Get(listener.logUpdates).back(), engine->FAgentLostCallsList) << "the live log";
    // Find with true gives the superseded entry of this caller, with false the current one; the
    // caller now has one of each.
    const TKELDAgentCallLost* old = engine->FAgentLostCallsList->Find(5, true);
    const TKELDAgentCallLost* current = engine->FAgentLostCallsList->Find(5, false);
    ASSERT_TRUE(old && current);
    // The first of the four flags marks the entry as superseded; the newer call from the same
    // person has set it. The end is 9 * 60 = 540 seconds after the first reading.
    EXPECT_EQ(fields(old), Entry(5, "", "room-a", "title of room-a", static_cast<std::int32_t>(kStart + 540),
                                 6, true, false, false, false, "Carol"));
    // The end counts from the moved clock: 100 + 19 * 60 = 1240 seconds after kStart. The last
    // flag is the audio-only mark of the second call.
    EXPECT_EQ(fields(current),
              Entry(5, "", "room-b", "title of room-b", static_cast<std::int32_t>(kStart + 100 + 1140), 6,
                    false, false, false, true, "Carol"));

    // No minutes left: refused, nothing raised. A huge count is held to the field's range.
    for (int end : {0, -5})
        push(MSGT_KELD_INVITE_REFUSED_TIMEOUT, missedCallBody(6, "Dan", "room-c", end), entryLine);
    EXPECT_EQ(listener.Find("endtimeconf is invalid").size(), 2u);
    EXPECT_EQ(listener.Get(listener.lostNames).size(), 2u);
    push(MSGT_KELD_INVITE_REFUSED_TIMEOUT, missedCallBody(6, "Dan", "room-c", INT_MAX), entryLine);
    const TKELDAgentCallLost* far = engine->FAgentLostCallsList->Find(6, false);
    ASSERT_TRUE(far);
    // INT_MAX minutes are about 129 billion seconds, far above the largest 32-bit value of
    // 2147483647. The end is capped there, since a wrapped value could lie in the past.
    EXPECT_EQ(std::get<4>(fields(far)), INT32_MAX);
    EXPECT_EQ(statuses(), std::make_pair(1, 1)) << "missed calls change no status";
}

TEST_F(EngineCalls, OneBackDoorEntryPerCallRequest)
{
    const std::string entryLine = "TKeldEngine::ReceivedEnterByBackdoor => TMessageKELD_ENTER_BY_BACKDOOR: ";
    startAcceptedCall(30);
    // The join logs the engine's own call as a back-door entry, and that uses up the one entry
    // this call request allows.
    pushJoin(callJoinBody(0, 42, "Room-42"));
    ASSERT_EQ(listener.Get(listener.logUpdates).size(), 1u);

    // Already logged since the call request: refused, yet the offer still reaches the listener.
    push(MSGT_KELD_ENTER_BY_BACKDOOR, backDoorBody(5, "room-b", 15, 77, true), entryLine);
    EXPECT_EQ(listener.Find("the conference is already present in the call list").size(), 1u);
    // The offer counts for the listener even when the log has refused it. It was audio only, so
    // video is false.
    EXPECT_EQ(listener.Get(listener.backDoors), (std::vector<CallListener::BackDoor>{{77, 15, false}}));
    EXPECT_EQ(listener.Get(listener.logUpdates).size(), 1u);

    // A new call request clears the flag; a back-door entry supersedes nothing.
    push(MSGT_KELD_INVITE_REFUSED_TIMEOUT, missedCallBody(5, "Bob", "room-a", 10),
         "TKeldEngine::ReceivedInviteRefusedTimeout => TMessageKELD_INVITE_REFUSED_TIMEOUT: ");
    engine->SendCallReqMessage(30, "Plan", "standard.", listOf({"7"}), nullptr, true);
    push(MSGT_KELD_ENTER_BY_BACKDOOR, backDoorBody(5, "room-b", 15, 78), entryLine);
    EXPECT_EQ(listener.Get(listener.backDoors).size(), 2u);
    // Three updates: the own call, the missed call and now the back-door entry, which the new call
    // request has made possible again.
    EXPECT_EQ(listener.Get(listener.logUpdates).size(), 3u);
    EXPECT_TRUE(engine->FAgentLostCallsList->Find(5, true) == nullptr) << "the missed call stays current";
    const TKELDAgentCallLost* missed = engine->FAgentLostCallsList->Find(5, false);
    ASSERT_TRUE(missed);
    EXPECT_EQ(std::get<2>(fields(missed)), "room-a");
    EXPECT_EQ(listener.Get(listener.lostNames).size(), 1u) << "an attended entry is no missed call";
    // Status 5 comes from the second call request, whose reply has not been sent; the offer has
    // left it alone.
    EXPECT_EQ(statuses(), std::make_pair(5, 1)) << "offers change no status";
}

TEST_F(EngineCalls, StopOfAnInvitationLogsIt)
{
    pushInvite({});
    // The id 8 is that of the ringing invitation, so the stop means the caller has given up: the
    // ringing ends and the stored invitation goes to the log.
    pushStop(stopCallBody(-1, 0, 8));
    EXPECT_EQ(statuses(), std::make_pair(1, 1));
    EXPECT_EQ(listener.Get(listener.stops), (std::vector<CallListener::Stop>{{-1, 0, 8}}));
    const TKELDAgentCallLost* entry = engine->FAgentLostCallsList->Find(4, false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::get<2>(fields(entry)), "room-4");
    // The call is logged, but the lost-call event is kept for the server's own missed-call
    // message.
    EXPECT_TRUE(listener.Get(listener.lostNames).empty());
}

TEST_F(EngineCalls, CallReportReachesTheListener)
{
    TMessageKELD_CALL_REPORT m;
    m.ReqId = 42;
    m.IdInviteOk = std::vector<int>{3, 4};
    m.IdRefusedBusy = std::vector<int>{-2};
    m.H323InvitedCount = 2;
    m.NotAllInvited = true;
    const std::size_t logsBefore = listener.Logs().size();
    server->push(0, MSGT_KELD_CALL_REPORT, m.Encode());
    // The event is what the test waits for, not a log line: push() cannot be used, because this
    // handler logs nothing on entry.
    ASSERT_TRUE(waitUntil([&] { return !listener.Get(listener.reports).empty(); }));
    const auto report = listener.Get(listener.reports).front();
    EXPECT_EQ(report->FReqId, 42);
    // The ids arrive as integers and are handed to the listener as text, a negative one included.
    EXPECT_EQ(report->FIdInviteOk->FItems, (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(report->FIdRefusedBusy->FItems, (std::vector<std::string>{"-2"}));
    // Lists that the message leaves empty still arrive as objects, so a listener can read them
    // without a null test.
    ASSERT_TRUE(report->FSentMail);
    EXPECT_TRUE(report->FSentMail->IsEmpty());
    ASSERT_TRUE(report->FIdRefusedExpress && report->FIdRefusedTimeout && report->FIdRefusedNotPresent);
    EXPECT_EQ(report->FH323InvitedCount, 2);
    EXPECT_TRUE(report->FNotAllInvited);
    // Starts at the count taken before the push, so only lines written since then are searched.
    for (std::size_t i = logsBefore; i < listener.Logs().size(); ++i)
        EXPECT_EQ(listener.Logs()[i].line.find("ReceivedCallReport"), std::string::npos);
}

} // namespace

namespace {

TEST(EngineCallsOffline, HandlersIgnoreMessagesUntilSignedIn)
{
    CallListener listener;
    TKeldEngine engine;
    engine.FListener = &listener;
    engine.FLogLevel = 0;
    // Status 5 would let the reply through in a signed-in engine, so only the missing connection
    // can be what stops it.
    engine.FCurrentStatus = 5;
    engine.FStatusBeforeCall = 1;
    // The handlers are called directly on the test's thread and have finished when they return, so
    // no waiting is needed.
    engine.ReceivedCallReply(TMessageKELD_CALL_REPLY(callReplyBody(0, 42, "Room-42")));
    engine.ReceivedCallJoin(TMessageKELD_CALL_JOIN(callJoinBody(0, 42, "Room-42")));
    engine.ReceivedStopCall(TMessageKELD_STOP_CALL(stopCallBody(-1, 0, 42)));
    engine.ReceivedInviteReq(TMessageKELD_INVITE_REQ(inviteBody({})));
    engine.ReceivedInviteRefusedTimeout(
        TMessageKELD_INVITE_REFUSED_TIMEOUT(missedCallBody(5, "Carol", "room", 10)));
    engine.ReceivedEnterByBackdoor(TMessageKELD_ENTER_BY_BACKDOOR(backDoorBody(5, "room", 10, 7)));
    for (const char* handler :
         {"ReceivedCallReply", "ReceivedCallJoin", "ReceivedStopCall", "ReceivedInviteReq",
          "ReceivedInviteRefusedTimeout", "ReceivedEnterByBackdoor"}) {
        SCOPED_TRACE(handler);
        const auto lines = listener.Find(std::string("TKeldEngine::") + handler + " => Not connected!");
        // Exactly one line each: the handler gives up at its first check and logs nothing twice.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 5);
    }
    // The invitation and the stop would each have changed this status, and both ids below would no
    // longer be -1.
    EXPECT_EQ(engine.FCurrentStatus, 5);
    EXPECT_EQ(engine.FCallReqId, -1);
    EXPECT_EQ(engine.FInviteFromDbId, -1);
    EXPECT_TRUE(listener.Get(listener.replies).empty());
    EXPECT_TRUE(listener.Get(listener.stops).empty());
    EXPECT_TRUE(listener.Get(listener.backDoors).empty());
    EXPECT_TRUE(listener.Get(listener.logUpdates).empty());

    // The report has no such test: it is delivered as it comes.
    TMessageKELD_CALL_REPORT report;
    report.ReqId = 3;
    // Encoded and decoded again, so the handler gets the report as it would come off the wire.
    engine.ReceivedCallReport(TMessageKELD_CALL_REPORT(report.Encode()));
    ASSERT_EQ(listener.Get(listener.reports).size(), 1u);
    EXPECT_EQ(listener.Get(listener.reports)[0]->FReqId, 3);
    EXPECT_TRUE(listener.Get(listener.reports)[0]->FIdInviteOk->IsEmpty());
}

} // namespace
