// Session control messages and presence: against the loopback test server for what goes over
// the wire, and over the recording session for the redirect's rules in every state.
#include "engine_signin_support.h"

#include "keldcodec/keld_frame.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<msg_device_token> twoSessions()
{
    msg_device_token first(true);
    first.device_id = "laptop";
    first.os = "linux";
    msg_device_token second(true);
    second.device_id = "phone";
    second.last_ip = "10.0.0.2";
    return {first, second};
}

struct SessionLoopback : SignInLoopback
{
    // The presence requests the server decoded so far.
    std::vector<std::unique_ptr<TMessageKELD_CHANGE_ST_REQ>> PresenceRequests()
    {
        std::vector<std::unique_ptr<TMessageKELD_CHANGE_ST_REQ>> requests;
        for (const auto& m : server->received())
            if (m.code == MSGT_KELD_CHANGE_ST_REQ) {
                requests.push_back(std::make_unique<TMessageKELD_CHANGE_ST_REQ>());
                requests.back()->Decode(m.body);
            }
        return requests;
    }
    // A request that is sent, so that the server has seen every earlier one when it arrives.
    void Barrier()
    {
        const std::size_t before = server->count(MSGT_KELD_PROFILE_REQ);
        TMessageKELD_PROFILE_REQ request;
        ASSERT_EQ(engine->SendBaseMessage(request.Encode(), MSGT_KELD_PROFILE_REQ), 0);
        ASSERT_TRUE(waitUntil([&] { return server->count(MSGT_KELD_PROFILE_REQ) > before; }));
    }
    void SetStatus(int aCurrent, int aBeforeCall)
    {
        auto lock = engine->Lock();
        engine->FCurrentStatus = aCurrent;
        engine->FStatusBeforeCall = aBeforeCall;
    }
    std::pair<int, int> Status()
    {
        auto lock = engine->Lock();
        return {engine->FCurrentStatus, engine->FStatusBeforeCall};
    }
};

TEST_F(SessionLoopback, KillClientIsReportedAndTheConnectionStaysUp)
{
    SignIn();
    TMessageKELD_KILL_CLIENTMM kill;
    Push(MSGT_KELD_KILL_CLIENTMM, kill.Encode(),
         "TKeldEngine::ReceivedKillClient => TMessageKELD_KILL_CLIENTMM: ");
    EXPECT_EQ(listener->CountOf("kill"), 1u);
    EXPECT_EQ(engine->FConnectionStatus.load(), Connected);
    engine->SendChangeStReqMessage(2, false);
    EXPECT_TRUE(server->waitFor(MSGT_KELD_CHANGE_ST_REQ));
    EXPECT_FALSE(server->peer().waitForConnection(0)->isClosed());
}

TEST_F(SessionLoopback, ManageSessionOperationsZeroToFiveAreReportedOthersRefused)
{
    SignIn();
    for (int op : {0, 1, 2, 3, 4, 5, 6, -1, 99}) {
        SCOPED_TRACE(op);
        TMessageKELD_MANAGE_SESSION answer;
        answer.OpType = op;
        answer.OpResult = "done";
        answer.DeviceID = "phone";
        answer.SessList = twoSessions();
        const std::size_t events = listener->Events().size();
        Push(MSGT_KELD_MANAGE_SESSION, answer.Encode(),
             "TKeldEngine::ReceivedManageSession => TMessageKELD_MANAGE_SESSION: ");
        const bool known = op >= 0 && op <= 5;
        const auto all = listener->Events();
        if (known) {
            ASSERT_EQ(all.size(), events + 1);
            EXPECT_EQ(all.back(), "manage " + std::to_string(op) + " done 2 phone");
        } else {
            EXPECT_EQ(all.size(), events);
            const auto refused = listener->Find(
                "TKeldEngine::ReceivedManageSession => OpType not recognized: " + std::to_string(op));
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].level, 5);
        }
    }
}

TEST_F(SessionLoopback, TheSessionManagementRequestCarriesTheAccountAndOperation)
{
    engine->SendManageSessionMessage(3, "phone");
    EXPECT_EQ(listener->Find("FConnectionStatus != Connected, AUTH first !!!").size(), 1u);
    SignIn();
    engine->SendManageSessionMessage(3, "phone");
    const auto m = server->waitFor(MSGT_KELD_MANAGE_SESSION);
    ASSERT_TRUE(m);
    TMessageKELD_MANAGE_SESSION request(m->body);
    EXPECT_EQ(request.DbId.get(), 5);
    EXPECT_EQ(request.Cookie.get(), "cookie-5");
    EXPECT_EQ(request.OpType.get(), 3);
    EXPECT_EQ(request.DeviceID.get(), "phone");
    EXPECT_EQ(request.OpResult.get(), "");
    EXPECT_TRUE(request.SessList.get().empty());
    EXPECT_EQ(listener->Find("Posted to send => TMessageKELD_MANAGE_SESSION: ").size(), 1u);
    // The operation is not checked: the server decides.
    engine->SendManageSessionMessage(42, "");
    EXPECT_TRUE(waitUntil([&] { return server->count(MSGT_KELD_MANAGE_SESSION) == 2; }));
    EXPECT_EQ(server->count(MSGT_KELD_MANAGE_SESSION), 2u);
}

TEST_F(SessionLoopback, TheUsersDisconnectionReportsOnceAndResetsTheEngine)
{
    engine->SendQuitMessage();
    EXPECT_TRUE(listener->Reports().empty());
    Configure(); // the disconnection also reset the connection settings
    SignIn();
    engine->SendQuitMessage();
    EXPECT_TRUE(server->peer().waitForConnection(0)->waitClosed(20s));
    ASSERT_TRUE(waitUntil([&] { return !listener->Reports().empty(); }, 20s));
    // A second report would come from the closed session's late end, which leaves no later
    // event to wait for: only a bounded wait can show it stays away.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(listener->Reports().size(), 1u);
    EXPECT_EQ(listener->Reports()[0], std::make_pair(0, std::string()));
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine->FConnectionError, 0);
    EXPECT_EQ(engine->FServerUrl, "");
    EXPECT_EQ(engine->FPassword, "");
    EXPECT_EQ(engine->FTlsPort, 9010);
    EXPECT_EQ(engine->FMyDbId, -1);
    EXPECT_EQ(engine->FCookie, "");
    // One dump for each of the two disconnections.
    EXPECT_EQ(listener->Find("New ConnectionStatus: NotConnected").size(), 2u);
    EXPECT_EQ(listener->Find("New ConnectionError: DISCONNECTING_BY_USER/OK").size(), 2u);
}

TEST_F(SessionLoopback, OtherSessionsProfileChangesAndPasswordChecksAreReported)
{
    SignIn([](TMessageKELD_AUTH_REPLY& r) { r.NameUNI = "Alice"; });

    TMessageKELD_UPDATE_DUPLICATE duplicate;
    duplicate.TotAgent = 2;
    duplicate.ListIP = "10.0.0.1;10.0.0.2";
    duplicate.SessList = twoSessions();
    Push(MSGT_KELD_UPDATE_DUPLICATE, duplicate.Encode(),
         "TKeldEngine::ReceivedUpdateDuplicate => TMessageKELD_UPDATE_DUPLICATE: ");
    EXPECT_EQ(listener->CountOf("duplicate 2 10.0.0.1;10.0.0.2 2"), 1u);

    TMessageKELD_UPDATE_INFO unchanged;
    unchanged.Updated = false;
    unchanged.Name = "Mallory";
    Push(MSGT_KELD_UPDATE_INFO, unchanged.Encode(),
         "TKeldEngine::ReceivedUpdateInfo => TMessageKELD_UPDATE_INFO: ");
    EXPECT_EQ(listener->CountOf("info 0 Alice"), 1u);

    TMessageKELD_UPDATE_INFO info;
    info.Updated = true;
    info.DbId = 99;
    info.Name = "Alicia";
    info.Surname = "Smith";
    info.Email = "alicia@example.org";
    info.PhoneNumber = "+39 777";
    info.ImageId = "img-2";
    Push(MSGT_KELD_UPDATE_INFO, info.Encode(),
         "TKeldEngine::ReceivedUpdateInfo => TMessageKELD_UPDATE_INFO: ");
    EXPECT_EQ(listener->CountOf("info 1 Alicia"), 1u);
    {
        auto lock = engine->Lock();
        const auto& me = *engine->FMyAgentPref;
        EXPECT_EQ(me.GetDbId(), 5); // the own id, not the message's
        EXPECT_EQ(me.GetSurnameUNI(), "Smith");
        EXPECT_EQ(me.GetMail(), "alicia@example.org");
        EXPECT_EQ(me.GetUserTelPer(), "+39 777");
        EXPECT_EQ(me.GetImageID(), "img-2");
    }

    TMessageKELD_VALIDATE_PWD validate;
    validate.Res = "OK";
    Push(MSGT_KELD_VALIDATE_PWD, validate.Encode(),
         "TKeldEngine::ReceivedValidatePwd => TMessageKELD_VALIDATE_PWD: ");
    EXPECT_EQ(listener->CountOf("validate OK"), 1u);
    EXPECT_EQ(engine->FConnectionStatus.load(), Connected);
}

// Every handler here but the redirect refuses while not Connected, with its line.
TEST_F(SessionLoopback, HandlersRefuseWhileNotConnected)
{
    const std::vector<std::pair<std::string, std::function<bool()>>> handlers = {
        {"ReceivedUpdateDuplicate",
         [&] { return engine->ReceivedUpdateDuplicate(TMessageKELD_UPDATE_DUPLICATE()); }},
        {"ReceivedUpdateInfo", [&] { return engine->ReceivedUpdateInfo(TMessageKELD_UPDATE_INFO()); }},
        {"ReceivedValidatePwd", [&] { return engine->ReceivedValidatePwd(TMessageKELD_VALIDATE_PWD()); }},
        {"ReceivedVarSize", [&] { return engine->ReceivedVarSize(TMessageKELD_VAR_SIZE()); }},
        {"ReceivedGeneric", [&] { return engine->ReceivedGeneric(TMessageKELD_GENERIC()); }},
        {"ReceivedKillClient", [&] { return engine->ReceivedKillClient(TMessageKELD_KILL_CLIENTMM()); }},
        {"ReceivedManageSession",
         [&] { return engine->ReceivedManageSession(TMessageKELD_MANAGE_SESSION()); }},
        {"ReceivedForceStatus",
         [&] { return engine->ReceivedForceStatus(TMessageKELD_FORCE_STATUS(std::string())); }},
    };
    for (const auto& [name, call] : handlers) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call());
        const auto lines = listener->Find("TKeldEngine::" + name + " => Not connected!");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 5);
    }
    EXPECT_TRUE(listener->Events().empty());
    SignIn();
    EXPECT_TRUE(engine->ReceivedVarSize(TMessageKELD_VAR_SIZE()));
    EXPECT_TRUE(engine->ReceivedGeneric(TMessageKELD_GENERIC()));
}

TEST_F(SessionLoopback, PresenceRequestsGoOutWithTheValueTheServerKnows)
{
    SignIn();
    struct Case
    {
        int asked;
        int sent;
    };
    const Case cases[] = {{2, 2}, {4, 3}, {3, 3}, {101, 101}, {102, 102}, {0, 0}, {1, 1}, {5, 5}};
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        engine->SendChangeStReqMessage(c.asked, false);
        ++n;
        ASSERT_TRUE(waitUntil([&] { return server->count(MSGT_KELD_CHANGE_ST_REQ) == n; }));
        const auto requests = PresenceRequests();
        EXPECT_EQ(requests.back()->Status.get(), c.sent);
        EXPECT_EQ(requests.back()->DbId.get(), 5);
        EXPECT_EQ(requests.back()->Cookie.get(), "cookie-5");
        EXPECT_EQ(Status(), std::make_pair(c.sent, c.sent));
    }
    EXPECT_EQ(listener
                  ->Find("TKeldEngine::SendChangeStReqMessage => Change the current status to \"In keld "
                         "conference\"")
                  .size(),
              2u);
}

TEST_F(SessionLoopback, ForcedAndUndefinedPresenceRequestsSendNothing)
{
    SignIn();
    engine->SendChangeStReqMessage(101, true);
    EXPECT_EQ(Status(), std::make_pair(101, 101));
    EXPECT_EQ(listener->Find("Changing internal status because forced").size(), 1u);
    for (int undefined : {8, 100, -1, 103}) {
        engine->SendChangeStReqMessage(undefined, false);
        const auto line = listener->Find("Status #" + std::to_string(undefined) + " is undefined");
        ASSERT_EQ(line.size(), 1u);
        EXPECT_EQ(line[0].level, 5);
        EXPECT_EQ(Status(), std::make_pair(101, 101));
    }
    Barrier();
    EXPECT_EQ(server->count(MSGT_KELD_CHANGE_ST_REQ), 0u);
}

// While a call is being set up the request is kept for the call's end, as asked.
TEST_F(SessionLoopback, WhileWaitingForACallRequestsAreOnlyStored)
{
    SignIn();
    for (int waiting : {5, 6, 7}) {
        SCOPED_TRACE(waiting);
        SetStatus(waiting, 1);
        engine->SendChangeStReqMessage(2, false);
        EXPECT_EQ(Status(), std::make_pair(waiting, 2));
        EXPECT_EQ(engine->GetMyStatus(), 2);
        engine->SendChangeStReqMessage(4, false);
        EXPECT_EQ(Status(), std::make_pair(waiting, 4));
        engine->SendChangeStReqMessage(101, true);
        EXPECT_EQ(Status(), std::make_pair(waiting, 101));
        engine->SendChangeStReqMessage(55, false);
        EXPECT_EQ(Status(), std::make_pair(waiting, 101));
    }
    const auto saved = listener->Find("because current status is \"Waiting for call join\", saving as "
                                      "FStatusBeforeCall instead");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].level, 4);
    Barrier();
    EXPECT_EQ(server->count(MSGT_KELD_CHANGE_ST_REQ), 0u);
}

TEST_F(SessionLoopback, AForcedStatusIsReportedOrStoredAndAnUndefinedOneIgnored)
{
    SignIn();
    const auto force = [&](int aStatus) {
        // The body as the server writes it: one named item.
        Push(MSGT_KELD_FORCE_STATUS, "Status=" + std::to_string(aStatus),
             "TKeldEngine::ReceivedForceStatus => TMessageKELD_FORCE_STATUS: ");
    };
    force(2);
    EXPECT_EQ(listener->CountOf("force 2 forced"), 1u);
    EXPECT_EQ(Status(), std::make_pair(1, 1)); // carried out by a forced request only
    force(55);
    EXPECT_EQ(listener->Find("TKeldEngine::ReceivedForceStatus => Ext_Status not recognized: 55").size(), 1u);

    SetStatus(7, 1);
    force(3);
    EXPECT_EQ(Status(), std::make_pair(7, 3));
    force(55);
    EXPECT_EQ(Status(), std::make_pair(7, 3)); // never kept to be restored later
    EXPECT_EQ(listener->Find("Ext_Status not recognized: 55").size(), 2u);
    EXPECT_EQ(listener
                  ->Find("Received an force status \"In keld conference\", saving it as FStatusBeforeCall "
                         "because the status is \"Waiting for invite reply\"")
                  .size(),
              1u);
    EXPECT_EQ(listener->CountOf("force 2 forced"), 1u);
    EXPECT_EQ(listener->Events().back(), "force 2 forced");
    Barrier();
    EXPECT_EQ(server->count(MSGT_KELD_CHANGE_ST_REQ), 0u);
}

TEST_F(SessionLoopback, ARedirectToAnUnusableAddressIsIgnored)
{
    SignIn();
    struct Case
    {
        std::string host;
        int port;
        std::string line;
    };
    const Case cases[] = {
        {"", 9010, "TKeldEngine::ReceivedRedirect => ignored: no host"},
        {"127.0.0.1", 0, "TKeldEngine::ReceivedRedirect => ignored: port 0 out of range"},
        {"127.0.0.1", 65536, "TKeldEngine::ReceivedRedirect => ignored: port 65536 out of range"},
        {"127.0.0.1", -5, "TKeldEngine::ReceivedRedirect => ignored: port -5 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TMessageKELD_REDIRECT redirect;
        redirect.SrvHost = c.host;
        redirect.SrvPort = c.port;
        redirect.Cookie = "redirect-cookie";
        Push(MSGT_KELD_REDIRECT, redirect.Encode(),
             "TKeldEngine::ReceivedRedirect => TMessageKELD_REDIRECT: ");
        EXPECT_EQ(listener->Find(c.line).size(), 1u);
    }
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FConnectionStatus.load(), Connected);
    EXPECT_FALSE(engine->FRedirectPending.load());
    EXPECT_EQ(engine->FRedirectCookie, "");
    EXPECT_EQ(engine->FConnPort, server->tlsPort());
    EXPECT_EQ(server->peer().connectionCount(), 1u);
    EXPECT_FALSE(server->peer().waitForConnection(0)->isClosed());
    ExpectNotLogged("redirect-cookie");
}

// Over the recording session, where the test sets the state the redirect arrives in.
struct RedirectRules : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = &listener;
        engine->FLogLevel = 0;
        engine->FTalkFactory = fakeFactory(wire);
        engine->FServerUrl = "127.0.0.1";
    }
    void SignIn()
    {
        ASSERT_TRUE(engine->SendAuthReqMessage());
        engine->ManageBaseMessage(keldserver::KeldServer::frame(MSGT_KELD_AUTH_REPLY, replyBody({})));
        ASSERT_EQ(engine->FConnectionStatus.load(), Connected);
    }
    void Redirect(const std::string& aHost, int aPort)
    {
        TMessageKELD_REDIRECT redirect;
        redirect.SrvHost = aHost;
        redirect.SrvPort = aPort;
        redirect.Cookie = "redirect-cookie";
        engine->ManageBaseMessage(keldserver::KeldServer::frame(MSGT_KELD_REDIRECT, redirect.Encode()));
    }
    // The sign-in requests that reached the recording session.
    std::vector<TMessageKELD_AUTH_REQ> SignIns()
    {
        std::lock_guard lock(wire->mutex);
        std::vector<TMessageKELD_AUTH_REQ> requests(wire->sent.size());
        for (std::size_t i = 0; i < wire->sent.size(); ++i)
            requests[i].Decode(TKeldFrame(wire->sent[i].payload).Body.get());
        return requests;
    }

    std::shared_ptr<FakeWire> wire = std::make_shared<FakeWire>();
    RecordingListener listener;
    std::unique_ptr<TKeldEngine> engine;
};

TEST_F(RedirectRules, InTunnelModeThePortIsKeptAndNeedsNoCheck)
{
    engine->FCommMode = 1;
    SignIn();
    Redirect("127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return wire->sentCount() == 2; }));
    std::lock_guard lock(wire->mutex);
    EXPECT_EQ(wire->addresses[1].host, "127.0.0.1");
    EXPECT_EQ(wire->addresses[1].port, 9010);
    EXPECT_EQ(wire->sessionsCreated, 2);
}

TEST_F(RedirectRules, ARedirectOutsideASessionBeingSignedInOrSignedInIsIgnored)
{
    SignIn();
    for (const std::int32_t status : {NotConnected, Disconnecting}) {
        SCOPED_TRACE(status);
        engine->FConnectionStatus.exchange(status);
        Redirect("127.0.0.2", 9011);
        EXPECT_EQ(listener
                      .Find(std::string("TKeldEngine::ReceivedRedirect => ignored while ") +
                            keldConnectionStatusName(status))
                      .size(),
                  1u);
        EXPECT_EQ(engine->FConnectionStatus.load(), status);
        EXPECT_FALSE(engine->FRedirectPending.load());
        EXPECT_EQ(engine->FRedirectCookie, "");
    }
    // An ignored redirect leaves nothing behind to wait for; a sign-in it wrongly started
    // would reach the recording session within this bound.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(wire->sentCount(), 1u);
    EXPECT_EQ(wire->stops, 0);
}

TEST_F(RedirectRules, ARedirectWhileSigningInMovesTheSignInWithItsCookieOnce)
{
    ASSERT_TRUE(engine->SendAuthReqMessage());
    Redirect("127.0.0.1", 9020);
    ASSERT_TRUE(waitUntil([&] { return wire->sentCount() == 2; }));
    engine->ManageBaseMessage(keldserver::KeldServer::frame(MSGT_KELD_AUTH_REPLY, replyBody({})));
    ASSERT_EQ(engine->FConnectionStatus.load(), Connected);
    const auto requests = SignIns();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Cookie.get(), "redirect-cookie");
    EXPECT_EQ(requests[1].PortI.get(), 9020);
    {
        std::lock_guard lock(wire->mutex);
        EXPECT_EQ(wire->addresses[1].port, 9020);
    }
    // The cookie served one request: the next sign-in (after a lost connection) has none.
    engine->OnTalkDisconnect(nullptr, "127.0.0.1", 9020, 0);
    ASSERT_TRUE(engine->SendAuthReqMessage());
    const auto again = SignIns();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].Cookie.get(), "");
}

} // namespace
