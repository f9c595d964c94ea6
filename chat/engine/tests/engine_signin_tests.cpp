// Sign-in against the loopback test server: the request as the server decodes it, the
// refusals, the accepted reply's account values and rules, the reply that never comes, and the
// scheduler link.
#include "engine/tests/engine_test_access.h"
#include "engine_signin_support.h"

#include "base/KeldHelpers.h"
#include "engine/TKELDAgentCallLost.h"
#include "keldmessages/ServerControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> split(const std::string& aText, char aSeparator)
{
    std::vector<std::string> parts(1);
    for (char c : aText) {
        if (c == aSeparator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

TEST_F(SignInLoopback, TheRequestCarriesTheClientsValuesWithThePasswordOrTheToken)
{
    struct Case
    {
        std::string token;
    };
    for (const Case& c : {Case{""}, Case{"token-abc"}}) {
        SCOPED_TRACE(c.token);
        TearDown();
        SetUp();
        engine->FToken = c.token;
        engine->FLanguage = 1;
        SignIn();
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = *requests[0];
        EXPECT_EQ(r.UserName.get(), "alice");
        EXPECT_EQ(r.UserPwd.get(), c.token.empty() ? "s3cret-pass" : "");
        EXPECT_EQ(r.Version.get(), "22082025");
        EXPECT_EQ(r.PckVersion.get(), "4.2.0");
        EXPECT_EQ(r.Mode.get(), 0);
        EXPECT_EQ(r.IpI.get(), engine->FLocalAddress);
        EXPECT_FALSE(r.IpI.get().empty());
        EXPECT_EQ(r.Lang.get(), 1);
        EXPECT_EQ(r.KindVersion.get(), "SDD");
        EXPECT_EQ(r.OSVer.get(), "debian 12 x86_64");
        EXPECT_EQ(r.PortI.get(), server->tlsPort());
        EXPECT_FALSE(r.ByPass.get());
        EXPECT_EQ(r.Cookie.get(), "");
        EXPECT_EQ(r.AgentType.get(), 1);
        EXPECT_EQ(r.KerbLenToken.get(), 0);
        EXPECT_EQ(r.RepMode.get(), 0);
        EXPECT_EQ(r.DeviceID.get(), "device-7");
        EXPECT_EQ(r.SDDevOsBuild.get(), "");
        EXPECT_EQ(r.SDDevId.get(), "");
        EXPECT_EQ(r.UseToken.get(), !c.token.empty());
        EXPECT_EQ(r.Token.get(), c.token);
        EXPECT_EQ(r.Capabilities.get(), "13");
        EXPECT_FALSE(r.NoSync.get());
        EXPECT_EQ(r.LastUpdate.get(), 0);
        EXPECT_TRUE(r.AvailableUserID.get().empty());
        EXPECT_EQ(r.MDMRegistration.get(), "");
        EXPECT_FALSE(r.IsADFS.get());
        EXPECT_TRUE(engine->FSyncInProgress);
        ExpectNotLogged("s3cret-pass");
        ExpectNotLogged("token-abc");
    }
}

TEST_F(SignInLoopback, ATokenFromANewEnoughServerReplacesThePasswordForTheNextSignIn)
{
    struct Case
    {
        std::string version;
        bool tokenTaken;
    };
    for (const Case& c : {Case{"20191128", true}, Case{"20250101", true}, Case{"20191127", false}}) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        SignIn([&](TMessageKELD_AUTH_REPLY& r) {
            r.Version = c.version;
            r.Token = "issued-token";
        });
        EXPECT_EQ(engine->FToken, c.tokenTaken ? "issued-token" : "");
        EXPECT_EQ(engine->FPassword, c.tokenTaken ? "" : "s3cret-pass");
        LoseConnection();
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(Connects());
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1]->UseToken.get(), c.tokenTaken);
        EXPECT_EQ(requests[1]->Token.get(), c.tokenTaken ? "issued-token" : "");
        EXPECT_EQ(requests[1]->UserPwd.get(), c.tokenTaken ? "" : "s3cret-pass");
        ExpectNotLogged("issued-token");
    }
}

TEST_F(SignInLoopback, EachRefusalReportsItsTextAndStopsTheSession)
{
    struct Case
    {
        int result;
        std::string text;
    };
    const Case cases[] = {
        {1, "Wrong user or password"},
        {2, "Wrong user or password"},
        {3, "This user is already logged on from another host"},
        {4, "This agent is not compatible with the server"},
        {7, "The account is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        TearDown();
        SetUp();
        Answer([&](TMessageKELD_AUTH_REPLY& r) {
            r.Result = c.result;
            r.DbId = 9;
            r.ErrorMsgUNI = "The account is locked";
        });
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(waitUntil([&] { return !listener->Auth().empty(); }));
        const AuthEvent e = listener->Auth()[0];
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.dbId, -1);
        EXPECT_EQ(e.agents, 0);
        EXPECT_FALSE(e.signedIn);
        EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
        EXPECT_EQ(engine->FConnectionError, 0);
        EXPECT_EQ(engine->FMyDbId, -1);
        EXPECT_TRUE(server->peer().waitForConnection(0)->waitClosed()) << "the session was not stopped";
        EXPECT_EQ(listener->Find(c.text).size(), 1u);
        EXPECT_EQ(listener->Find(c.text)[0].level, 5);
        EXPECT_TRUE(listener->Reports().empty());
    }
}

// A reply that never comes, or one whose Result names no outcome, leaves the sign-in waiting
// only until the reply timeout: then the session stops with reason 12, reported once.
TEST_F(SignInLoopback, WithoutAUsableReplyTheTimeoutStopsTheSession)
{
    for (const bool replies : {false, true}) {
        SCOPED_TRACE(replies ? "Result 5" : "no reply");
        TearDown();
        SetUp();
        engine->FAuthReplyTimeoutMs = 400;
        if (replies)
            Answer([](TMessageKELD_AUTH_REPLY& r) { r.Result = 5; });
        else
            server->dropType(MSGT_KELD_AUTH_REQ);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(engine->SendAuthReqMessage());
        if (replies) {
            ASSERT_TRUE(
                waitUntil([&] { return !listener->Find("response type #5 not recognized !").empty(); }, 20s));
            EXPECT_EQ(listener->Find("response type #5 not recognized !")[0].level, 6);
        }
        // The sign-in goes on connecting until the timeout ends it, and not sooner.
        std::int32_t other = Connecting;
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::int32_t status = engine->FConnectionStatus.load();
                if (status != Connecting && status != NotConnected)
                    other = status;
                return status == NotConnected;
            },
            20s));
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms) << "stopped before the reply timeout";
        EXPECT_EQ(other, Connecting) << "left connecting for another state";
        EXPECT_TRUE(listener->Auth().empty());
        ASSERT_TRUE(waitUntil([&] { return !listener->Reports().empty(); }, 20s));
        // A second report would come from the stopped session's own end, which leaves no later
        // event to wait for: only a bounded wait can show it stays away.
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(listener->Reports().size(), 1u);
        EXPECT_EQ(listener->Reports()[0], std::make_pair(12, std::string()));
        EXPECT_EQ(engine->FConnectionError, DISCONNECTING_BY_UNKNOWN);
        EXPECT_TRUE(server->peer().waitForConnection(0)->waitClosed());
        // The engine may sign in again.
        if (replies) {
            Answer({});
            EXPECT_TRUE(engine->SendAuthReqMessage());
            EXPECT_TRUE(Connects());
        }
    }
}

TEST_F(SignInLoopback, AnAcceptedReplyStopsTheTimeout)
{
    engine->FAuthReplyTimeoutMs = 300;
    SignIn();
    // Twice the timeout: a timer left running would have ended the session by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(engine->FConnectionStatus.load(), Connected);
    EXPECT_TRUE(listener->Reports().empty());
}

// Hand-written bodies: an accepted reply that names no Result, and one that names no account.
TEST_F(SignInLoopback, AReplyWithoutResultOrWithoutDbIdIsAProtocolError)
{
    for (const std::string body : {"DbId=5?Cookie=c5?Version=22082025", "Result=0?Cookie=c5?Version=22082025",
                                   "Result=0?DbId=-1?Cookie=c5?Version=22082025"}) {
        SCOPED_TRACE(body);
        TearDown();
        SetUp();
        AnswerRaw(body);
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(waitUntil([&] { return !listener->Reports().empty(); }));
        EXPECT_EQ(listener->Reports()[0], std::make_pair(12, std::string()));
        EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
        EXPECT_TRUE(listener->Auth().empty());
        EXPECT_EQ(engine->FMyDbId, -1);
        EXPECT_EQ(engine->FCookie, "");
        EXPECT_FALSE(engine->GetHasProfile());
        EXPECT_EQ(listener->Find("protocol error").size(), 1u);
        EXPECT_TRUE(server->peer().waitForConnection(0)->waitClosed());
    }
}

TEST_F(SignInLoopback, AnExceptionWhileApplyingTheReplyStopsTheSession)
{
    listener->throwOnAuth = true;
    Answer({});
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(waitUntil([&] { return !listener->Reports().empty(); }));
    EXPECT_EQ(listener->Reports()[0], std::make_pair(12, std::string()));
    EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine->FMyDbId, -1);
    EXPECT_EQ(engine->FCookie, "");
    EXPECT_FALSE(engine->GetHasProfile());
    EXPECT_EQ(listener->Find("TKeldEngine::ReceivedAuthReply => raised: listener failure").size(), 1u);
    EXPECT_TRUE(server->peer().waitForConnection(0)->waitClosed());
}

TEST_F(SignInLoopback, AnAcceptedReplyFillsTheAccountAndRaisesItsEventsInOrder)
{
    engine->FServerUrl = "LocalHost";
    SignIn([](TMessageKELD_AUTH_REPLY& r) {
        r.DbId = 42;
        r.Cookie = "cookie-42";
        r.NameUNI = "Alice";
        r.Surname = "Liddell";
        r.Email = "alice@example.org";
        r.PhoneNumber = "+39 555";
        r.ImageId = "img-1";
        r.Department = "Research";
        r.FixedGroup = "staff";
        r.UseSurname = true;
        r.EnableCompUseH323GW = true;
        r.WebStorage = "https://files.example.org";
        r.StorTmpPass = "storage-secret";
        r.IISRun = true;
        r.MaxFileSize = 64;
        r.AgentFileThreshold = 3;
        r.TotAgentConn = 17;
        r.ServerTZ = "+01:00";
        r.SystemId = "";
        r.Capabilities = "0A";
        r.UsernameClaims = "alice@corp";
    });
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FMyDbId, 42);
    EXPECT_EQ(engine->FCookie, "cookie-42");
    EXPECT_EQ(engine->FUserName, "alice@corp");
    EXPECT_EQ(engine->FMyAgentPref->GetDbId(), 42);
    EXPECT_EQ(engine->FMyAgentPref->GetUser(), "alice@corp");
    EXPECT_EQ(engine->FMyAgentPref->GetNameUNI(), "Alice");
    EXPECT_EQ(engine->FMyAgentPref->GetSurnameUNI(), "Liddell");
    EXPECT_EQ(engine->FMyAgentPref->GetMail(), "alice@example.org");
    EXPECT_EQ(engine->FMyAgentPref->GetUserDepartmentNameUNI(), "Research");
    EXPECT_EQ(engine->FMyAgentPref->GetUserTelPer(), "+39 555");
    EXPECT_EQ(engine->FMyAgentPref->GetImageID(), "img-1");
    EXPECT_EQ(engine->FMyDisplayName, "Alice Liddell");
    EXPECT_EQ(engine->FFixedGroup, "staff");
    EXPECT_TRUE(engine->FUseSurname);
    EXPECT_TRUE(engine->GetHasProfile());
    EXPECT_TRUE(engine->FEnableCompUseH323GW);
    EXPECT_EQ(engine->GetWebStorage(), "https://files.example.org");
    EXPECT_EQ(engine->GetStorTmpPass(), "storage-secret");
    EXPECT_TRUE(engine->GetIISRun());
    EXPECT_EQ(engine->GetMaxFileSize(), 64);
    EXPECT_EQ(engine->GetAgentFileThreshold(), 3);
    EXPECT_EQ(engine->GetServerTZ(), "+01:00");
    EXPECT_EQ(engine->GetSystemId(), "localhost"); // the configured server, as prepared
    EXPECT_EQ(engine->FServerVersion, "22082025");
    ASSERT_TRUE(engine->FServerCapabilities);
    EXPECT_EQ(*engine->FServerCapabilities, "A0");
    EXPECT_EQ(engine->FCurrentStatus, 1);
    EXPECT_EQ(engine->FStatusBeforeCall, 1);
    EXPECT_EQ(engine->GetMyStatus(), 1);

    const auto auth = listener->Auth();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].result, 0);
    EXPECT_EQ(auth[0].text, "Alice");
    EXPECT_EQ(auth[0].dbId, 42);
    EXPECT_EQ(auth[0].agents, 17);
    EXPECT_TRUE(auth[0].signedIn);
    EXPECT_EQ(listener->Events(),
              (std::vector<std::string>{"auth", "surname 10", "windows", "scheduler", "lostcalls"}));
    EXPECT_EQ(listener->Find("TKeldEngine::ReceivedAuthReply => Authentication OK").size(), 1u);
    ExpectNotLogged("cookie-42");
    ExpectNotLogged("storage-secret");
}

TEST_F(SignInLoopback, AWindowTimeoutOutsideTheServersRangeIsReplacedByTheRecommendedOne)
{
    struct Case
    {
        int current, min, max, rec, expected;
        bool logged;
    };
    const Case cases[] = {
        {30, 1, 60, 45, 30, false},  {30, 1, 20, 15, 15, true},  {30, 30, 40, 35, 30, false},
        {30, 10, 30, 20, 30, false}, {30, 31, 60, 40, 40, true}, {30, 1, 29, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        TearDown();
        SetUp();
        engine->FInviteWindowTimeout = c.current;
        engine->FChatWindowTimeout = c.current;
        SignIn([&](TMessageKELD_AUTH_REPLY& r) {
            r.InvTimeoutMin = c.min;
            r.InvTimeoutMax = c.max;
            r.InvTimeoutRec = c.rec;
            r.ChatTimeoutMin = c.min;
            r.ChatTimeoutMax = c.max + 1;
            r.ChatTimeoutRec = c.rec;
        });
        EXPECT_EQ(engine->FInviteWindowTimeout, c.expected);
        const bool chatReplaced = c.current < c.min || c.current > c.max + 1;
        EXPECT_EQ(engine->FChatWindowTimeout, chatReplaced ? c.rec : c.current);
        EXPECT_EQ(listener->Windows(),
                  (std::vector<int>{c.min, c.expected, c.max, c.min, engine->FChatWindowTimeout, c.max + 1}));
        const auto range =
            listener->Find("TKeldEngine::ReceivedAuthReply => Current window invite timeout (30) is "
                           "out of range [" +
                           std::to_string(c.min) + "..." + std::to_string(c.max) + "]");
        const auto replaced = listener->Find("TKeldEngine::ReceivedAuthReply => New window invite timeout: " +
                                             std::to_string(c.rec));
        ASSERT_EQ(range.size(), c.logged ? 1u : 0u);
        ASSERT_EQ(replaced.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(range[0].level, 4);
            EXPECT_EQ(replaced[0].level, 2);
        }
        EXPECT_EQ(listener->Find("Current window chat timeout").size(), chatReplaced ? 1u : 0u);
    }
}

TEST_F(SignInLoopback, DepartmentSupportNeedsAServerFromItsVersionOn)
{
    struct Case
    {
        bool hasDept;
        std::string version;
        bool expected;
    };
    for (const Case& c : {Case{true, "20170315", true}, Case{true, "20170314", false},
                          Case{false, "20250101", false}, Case{true, "20250101", true}}) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        SignIn([&](TMessageKELD_AUTH_REPLY& r) {
            r.HasDept = c.hasDept;
            r.Version = c.version;
        });
        EXPECT_EQ(engine->FHasDept, c.expected);
    }
}

TEST_F(SignInLoopback, TheSameAccountKeepsThePoolsAnotherEmptiesThem)
{
    const auto fillPools = [&] {
        auto lock = engine->Lock();
        auto contact = std::make_shared<TKELDAgentPref>();
        contact->SetDbId(77);
        engine->FAgentList->Add(contact);
        engine->FGroupsList->Add(std::make_shared<TKELDAgentPref>());
        engine->FAgentSearchList->Add(std::make_shared<TKELDAgentPref>());
        engine->FAgentChatList->Add(std::make_shared<TKELDAgentPref>());
        auto* call = new TKELDAgentCallLost();
        call->SetDbIdCalling(77);
        engine->FAgentLostCallsList->Add(call);
        engine->FCallReqId = 12;
    };
    SignIn([](TMessageKELD_AUTH_REPLY& r) { r.DbId = 5; });
    fillPools();
    LoseConnection();

    // Again account 5: contacts, groups and the call log stay; the collected lists are emptied.
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(Connects());
    {
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FAgentList->Count(), 1);
        EXPECT_EQ(engine->FGroupsList->Count(), 1);
        EXPECT_NE(engine->FAgentLostCallsList->Find(77, false), nullptr);
        EXPECT_EQ(engine->FAgentSearchList->Count(), 0);
        EXPECT_EQ(engine->FAgentChatList->Count(), 0);
        EXPECT_EQ(engine->FCallReqId, 12);
    }
    fillPools();
    LoseConnection();

    // Account 6: nothing of account 5 stays.
    Answer([](TMessageKELD_AUTH_REPLY& r) { r.DbId = 6; });
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(Connects());
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FAgentList->Count(), 0);
    EXPECT_EQ(engine->FGroupsList->Count(), 0);
    EXPECT_EQ(engine->FAgentLostCallsList->Find(77, false), nullptr);
    EXPECT_EQ(engine->FAgentSearchList->Count(), 0);
    EXPECT_EQ(engine->FAgentChatList->Count(), 0);
    EXPECT_EQ(engine->FCallReqId, -1);
    EXPECT_EQ(engine->FLastDbId, 6);
}

TEST_F(SignInLoopback, AReplyOutsideASignInChangesNothing)
{
    SignIn([](TMessageKELD_AUTH_REPLY& r) { r.DbId = 5; });
    Push(MSGT_KELD_AUTH_REPLY, replyBody([](TMessageKELD_AUTH_REPLY& r) { r.DbId = 8; }),
         "TKeldEngine::ReceivedAuthReply => TMessageKELD_AUTH_REPLY: ");
    EXPECT_EQ(listener->Find("TKeldEngine::ReceivedAuthReply => FConnectionStatus != Connecting").size(), 1u);
    EXPECT_EQ(engine->FMyDbId, 5);
    EXPECT_EQ(listener->Auth().size(), 1u);
}

TEST_F(SignInLoopback, TheTokenFormOfTheSchedulerLinkCarriesTheSignInData)
{
    engine->FToken = "my-token";
    SignIn([](TMessageKELD_AUTH_REPLY& r) {
        r.Version = "20191128";
        r.SchedulerLink = "https://scheduler.example.org/login";
        r.SystemId = "sys-1";
    });
    const auto links = listener->SchedulerLinks();
    ASSERT_EQ(links.size(), 1u);
    const std::string prefix = "https://scheduler.example.org/login?TokenLink=";
    ASSERT_EQ(links[0].rfind(prefix, 0), 0u) << "unexpected link form";
    const auto parts = split(UnscrambleString(links[0].substr(prefix.size())), '$');
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0], "alice");
    EXPECT_GE(parts[1].size(), 6u);
    EXPECT_LE(parts[1].size(), 7u);
    std::string expected;
    PasswordMechanism::EncryptToBase64("my-token", parts[1] + "sys-1", expected);
    EXPECT_EQ(parts[2], expected);
    const long long t = std::stoll(parts[3]);
    EXPECT_LE(std::abs(t - TDateTime().FSeconds), 60);
    EXPECT_EQ(parts[4], "device-7");
    EXPECT_GE(parts[5].size(), 8u);
    EXPECT_LE(parts[5].size(), 9u);
    EXPECT_EQ(engine->BuildSchedulerLink(), links[0]);
    ExpectNotLogged("TokenLink");
    ExpectNotLogged(links[0].substr(prefix.size()));
}

// The password form is built only when asked for, and the base comes from the reply or else
// from the setting; anything but https gives no link.
TEST_F(SignInLoopback, ThePasswordFormIsBuiltOnRequestAndOnlyForHttpsBases)
{
    struct Case
    {
        std::string fromReply;
        std::string configured;
        std::string base; // empty: no link
    };
    const Case cases[] = {
        {"https://scheduler.example.org/login", "", "https://scheduler.example.org/login"},
        {"", "HTTPS://configured.example.org/", "HTTPS://configured.example.org/"},
        {"", "", ""},
        {"http://scheduler.example.org/login", "https://configured.example.org/", ""},
        {"file:///etc/passwd", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromReply + " | " + c.configured);
        TearDown();
        SetUp();
        engine->FSchedulerLinkConfigured = c.configured;
        SignIn([&](TMessageKELD_AUTH_REPLY& r) {
            r.Version = "20191127";
            r.SchedulerLink = c.fromReply;
            r.Token = "ignored-token";
        });
        ASSERT_EQ(listener->SchedulerLinks(), std::vector<std::string>{""});
        EXPECT_EQ(engine->FSchedulerLink, "");
        const std::string link = engine->BuildSchedulerLink();
        if (c.base.empty()) {
            EXPECT_EQ(link, "");
            continue;
        }
        const std::string prefix = c.base + "?linkid=";
        ASSERT_EQ(link.rfind(prefix, 0), 0u) << "unexpected link form";
        const std::string s = "User=alice&Pass=s3cret-pass";
        EXPECT_EQ(UnscrambleString(link.substr(prefix.size())), s + "&Encoded=" + ScrambleString(s));
        EXPECT_EQ(engine->FSchedulerLink, "");
        ExpectNotLogged(link.substr(prefix.size()));
    }
}

TEST_F(SignInLoopback, TheApiReplyIsPassedThroughInEveryState)
{
    TMessageKELD_AUTH_REPLY_API ok;
    ok.Result = 0;
    ok.ApiToken = "api-token";
    ok.AppsApiUrl = "https://apps.example.org";
    TMessageKELD_AUTH_REPLY_API refused;
    refused.Result = 3;
    refused.ApiToken = "api-token";
    refused.AppsApiUrl = "https://apps.example.org";
    EXPECT_TRUE(engine->ReceivedAuthReplyApi(ok));
    SignIn();
    server->push(0, MSGT_KELD_AUTH_REPLY_API, refused.Encode());
    ASSERT_TRUE(waitUntil([&] { return listener->CountOf("api 3  ") == 1; }));
    EXPECT_EQ(listener->CountOf("api 0 api-token https://apps.example.org"), 1u);
}

} // namespace
