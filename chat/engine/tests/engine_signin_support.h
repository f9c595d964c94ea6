#pragma once
// The engine signed in to the loopback test server over TLS, with a listener that keeps every
// event of the sign-in, session control and presence handlers, for the tests of those.
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"

#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct AuthEvent
{
    int result;
    std::string text;
    int dbId;
    int agents;
    bool signedIn;
};

class SessionListener : public RecordingListener
{
public:
    void OnAuthReplyEvent(int aResult, const std::string& aText, int aDbId, int aAgents,
                          bool aSignedIn) override
    {
        RecordingListener::OnAuthReplyEvent(aResult, aText, aDbId, aAgents, aSignedIn);
        Note("auth");
        std::lock_guard lock(mutex);
        auth.push_back({aResult, aText, aDbId, aAgents, aSignedIn});
        if (throwOnAuth)
            throw std::runtime_error("listener failure");
    }
    void OnAuthReplyApiEvent(int aResult, const std::string& aToken, const std::string& aUrl) override
    {
        Note("api " + std::to_string(aResult) + " " + aToken + " " + aUrl);
    }
    void OnUseSurnameEvent(bool aUse, bool aUnused) override
    {
        Note(std::string("surname ") + (aUse ? "1" : "0") + (aUnused ? "1" : "0"));
    }
    void OnWindowTimeoutsEvent(int a, int b, int c, int d, int e, int f) override
    {
        std::lock_guard lock(mutex);
        events.push_back("windows");
        windows = {a, b, c, d, e, f};
    }
    void OnSchedulerLinkEvent(const std::string& aLink) override
    {
        Note("scheduler");
        std::lock_guard lock(mutex);
        schedulerLinks.push_back(aLink);
    }
    void OnUpdateLostCallsEvent(std::shared_ptr<TKELDAgentCallLostPool>) override { Note("lostcalls"); }
    void OnKillClientEvent() override { Note("kill"); }
    void OnValidatePwdEvent(const std::string& aRes) override { Note("validate " + aRes); }
    void OnForceStatusEvent(int aStatus, bool aForced) override
    {
        Note("force " + std::to_string(aStatus) + (aForced ? " forced" : ""));
    }
    void OnUpdateInfoEvent(std::shared_ptr<TKELDAgentPref> aPref, bool aUpdated) override
    {
        Note(std::string("info ") + (aUpdated ? "1 " : "0 ") + (aPref ? aPref->GetNameUNI() : "null"));
    }
    void OnUpdateDuplicateEvent(int aTot, const std::string& aListIP,
                                std::shared_ptr<TObjectList<msg_device_token*>> aSessions) override
    {
        Note("duplicate " + std::to_string(aTot) + " " + aListIP + " " + std::to_string(aSessions->Count()));
    }
    void OnManageSessionEvent(int aOp, const std::string& aResult,
                              std::shared_ptr<TObjectList<msg_device_token*>> aSessions,
                              const std::string& aDeviceId) override
    {
        Note("manage " + std::to_string(aOp) + " " + aResult + " " + std::to_string(aSessions->Count()) +
             " " + aDeviceId);
    }

    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<AuthEvent> Auth()
    {
        std::lock_guard lock(mutex);
        return auth;
    }
    std::vector<std::string> SchedulerLinks()
    {
        std::lock_guard lock(mutex);
        return schedulerLinks;
    }
    std::vector<int> Windows()
    {
        std::lock_guard lock(mutex);
        return windows;
    }
    std::size_t CountOf(const std::string& aEvent)
    {
        std::size_t n = 0;
        for (const auto& e : Events())
            n += e == aEvent;
        return n;
    }

    bool throwOnAuth = false;

private:
    void Note(const std::string& aEvent)
    {
        std::lock_guard lock(mutex);
        events.push_back(aEvent);
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<AuthEvent> auth;
    std::vector<std::string> schedulerLinks;
    std::vector<int> windows;
};

inline keldpeer::PeerOptions signInServerOptions()
{
    keldpeer::PeerOptions o = tlsfixture::peerOptions();
    o.tunnelMarker = 6;
    return o;
}

// A sign-in reply as the server would send it; aFill sets the fields a test needs.
inline std::string replyBody(const std::function<void(TMessageKELD_AUTH_REPLY&)>& aFill)
{
    TMessageKELD_AUTH_REPLY reply;
    reply.Result = 0;
    reply.DbId = 5;
    reply.Cookie = "cookie-5";
    reply.Version = "22082025";
    if (aFill)
        aFill(reply);
    return reply.Encode();
}

struct SignInLoopback : ::testing::Test
{
    using Fill = std::function<void(TMessageKELD_AUTH_REPLY&)>;

    void SetUp() override
    {
        PasswordMechanism::Initialise();
        server = std::make_unique<keldserver::KeldServer>(signInServerOptions());
        listener = std::make_unique<SessionListener>();
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = listener.get();
        engine->FLogLevel = 0;
        engine->FTlsSettings = tlsfixture::clientSettings();
        engine->FClientKind = 1;
        engine->FClientType = "SDD";
        engine->FAppVersion = "4.2.0";
        engine->FOsDescription = "debian 12 x86_64";
        engine->FDeviceId = "device-7";
        Configure();
    }
    void TearDown() override
    {
        engine.reset();
        server.reset();
        if (HasFailure() && std::getenv("ENGINE_TEST_LOG"))
            for (const auto& l : listener->Logs())
                std::fprintf(stderr, "[%d/%d] %s\n", l.level, l.tag, l.line.c_str());
        listener.reset();
    }

    // Connection settings as the bridge writes them before each sign-in.
    void Configure()
    {
        engine->FServerUrl = "127.0.0.1";
        engine->FTlsPort = server->tlsPort();
        engine->SetUserName("alice");
        engine->FPassword = "s3cret-pass";
    }
    // Every sign-in from now on is answered with this reply.
    void Answer(const Fill& aFill)
    {
        const std::string body = replyBody(aFill);
        server->onMessage(MSGT_KELD_AUTH_REQ, [body](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, body}};
        });
    }
    void AnswerRaw(const std::string& aBody)
    {
        server->onMessage(MSGT_KELD_AUTH_REQ, [aBody](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, aBody}};
        });
    }
    bool StatusBecomes(std::int32_t aStatus, std::chrono::milliseconds aTimeout = std::chrono::seconds(20))
    {
        return waitUntil([&] { return engine->FConnectionStatus.load() == aStatus; }, aTimeout);
    }
    // Signs in with the reply aFill makes and waits until connected.
    void SignIn(const Fill& aFill = {})
    {
        Answer(aFill);
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(Connects());
    }
    // Connected, and the reply's handler (which holds the engine lock) done.
    bool Connects()
    {
        if (!StatusBecomes(Connected))
            return false;
        auto lock = engine->Lock();
        return true;
    }
    // The sign-in requests the server decoded so far.
    std::vector<std::unique_ptr<TMessageKELD_AUTH_REQ>> Requests()
    {
        std::vector<std::unique_ptr<TMessageKELD_AUTH_REQ>> requests;
        for (const auto& m : server->received())
            if (m.code == MSGT_KELD_AUTH_REQ) {
                requests.push_back(std::make_unique<TMessageKELD_AUTH_REQ>());
                requests.back()->Decode(m.body);
            }
        return requests;
    }
    // The server drops the connection; the engine is NotConnected again, ready to sign in.
    void LoseConnection()
    {
        server->disconnect(server->peer().connectionCount() - 1);
        ASSERT_TRUE(StatusBecomes(NotConnected, std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([&] { return !listener->Reports().empty(); }));
        listener->Clear();
    }
    // A message from the server on the latest connection, and a wait for its handler's entry
    // line and its end, so that the handler has run when this returns.
    void Push(int aCode, const std::string& aBody, const std::string& aEntryLine)
    {
        const std::size_t before = listener->Find(aEntryLine).size();
        server->push(server->peer().connectionCount() - 1, aCode, aBody);
        ASSERT_TRUE(waitUntil([&] { return listener->Find(aEntryLine).size() > before; })) << aEntryLine;
        // The handler holds the engine lock until it is done.
        auto lock = engine->Lock();
    }
    // No line of the log holds aSecret.
    void ExpectNotLogged(const std::string& aSecret)
    {
        for (const auto& l : listener->Logs())
            EXPECT_EQ(l.line.find(aSecret), std::string::npos) << l.line;
    }

    std::unique_ptr<keldserver::KeldServer> server;
    std::unique_ptr<SessionListener> listener;
    std::unique_ptr<TKeldEngine> engine;
};
