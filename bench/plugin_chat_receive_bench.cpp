// Received chat messages through the application state: 1,000 chats pushed by the loopback test
// server over TLS, through the engine bridge, the queued hand-over to the state manager, its
// kind mapping and the model manager, until the last one is in its open chat's message list;
// beside the same messages, decoded beforehand, handed to ModelManager::receivedNewMessage
// directly until the last one is in its list. Both sides share one model manager, one database
// worker on its thread over a real database, and the same waiting loop, so the ratio is what the
// road from the server to the model manager costs on top of the model manager's own work.
#include "KeldServer.h"
#include "bench_certificates.h"

#include "base/KeldHelpers.h"
#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "models/MessageList.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs one signed-in client, built in main and reached through a global pointer, through two
// benchmarks that each fill their own open chat. The access class sets the state manager's user
// and login flags directly, and the client's constructor finishes the database opening, sign-in
// and synchronisation before anything is timed. Every wait spins the main thread's event loop,
// because results from the worker thread arrive there as queued calls. A failed setup step is kept
// in a flag, which both benchmarks check before they touch the server or the models.
class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& s) { return s.mEngine; }
    static void setCurrentUser(StateManagerKeld& s, std::shared_ptr<Contact> aUser)
    {
        s.mCurrentUser = aUser;
    }
    static void setLoginRequested(StateManagerKeld& s, bool aValue) { s.mLoginRequested = aValue; }
    static void setConnectionState(StateManagerKeld& s, int aState) { s.mConnectionState = aState; }
};

namespace {

using Access = StateManagerKeldTestAccess;
using namespace std::chrono_literals;

// The two peers differ so that each benchmark fills its own list; messages from one never lengthen
// the list the other waits on.
constexpr int kOwner = 3;
constexpr int kPushedPeer = 12;
constexpr int kDirectPeer = 13;
constexpr int kMessages = 1000;

// Exists only to name the inherited engine() from a derived class. The member pointer has the type
// of the class that declares engine(), so it can be called on a plain KeldEngineInterface, and no
// BridgeAccess object is needed.
class BridgeAccess : public KeldEngineInterface
{
public:
    static void useCertificates(KeldEngineInterface& aBridge)
    {
        TKeldEngine* const engine = (aBridge.*(&BridgeAccess::engine))();
        keldDefaultTlsSettings(engine->FTlsSettings, bench::certificates().dir.string());
        engine->FTlsSettings.baseDirectory = bench::certificates().dir.string() + "/";
    }
};

// Checks the condition before handling events, so one that already holds returns at once.
// processEvents does not block when nothing is pending, so this polls. The condition is checked
// once more at the end, so success in the last turn still counts even if the deadline has passed.
bool waitUntil(const std::function<bool()>& aDone, int aMs = 120000)
{
    QDeadlineTimer deadline(aMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return aDone();
}

std::shared_ptr<TKELDAgentPref> person(int aDbId, const std::string& aName)
{
    auto p = std::make_shared<TKELDAgentPref>();
    p->SetDbId(aDbId);
    p->SetUser(aName);
    p->SetNameUNI(aName);
    p->SetSurnameUNI(std::string());
    return p;
}

// A person's text chat of a typical length, as the server sends it.
std::string chatBody(int aPeer, int aSn, const std::string& aTag)
{
    // The encoded body serves both benchmarks: one pushes it as it is, the other decodes it again
    // through the message constructor. The tag is what lastInList later searches for.
    TMessageKELD_CHAT chat;
    chat.DbId = aPeer;
    chat.RealSrcID = aPeer;
    chat.DstID = kOwner;
    chat.SN = aSn;
    chat.Tag = aTag;
    chat.SrcNameUNI = std::string("Person");
    chat.SrcUser = "person" + std::to_string(aPeer);
    chat.TimeSend =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    chat.MsgUNI =
        std::string("See you at the meeting tomorrow at ten, I will bring the printed slides along.");
    return chat.Encode();
}

// The home, the database worker with an open database, the model manager and the state manager,
// the engine signed in to the test server with its synchronisation done, and both chats open.
class Client
{
public:
    Client()
    {
        // The database file given to the worker lies in this directory; SQLite creates a missing
        // file but not a missing directory.
        QDir().mkpath(home.path() + QStringLiteral("/database"));
        thread.start();
        secrets = std::make_shared<SecUtility>();
        worker =
            new DBManager(secrets, (home.path() + QStringLiteral("/database/user.sqlite")).toStdString());
        // The worker has no parent, which moveToThread requires. Its deletion is tied to the
        // thread's finished signal, so it is destroyed as the thread ends and must not be deleted
        // by hand.
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
        state = StateManagerKeld::getInstance();
        models = ModelManager::getInstance();
        Access::setCurrentUser(*state,
                               std::make_shared<Contact>(kOwner, QStringLiteral("Me"), QString(),
                                                         QStringLiteral("me"), 1, false, QString(), QString(),
                                                         false, false, 0, QString(), QString(), QString()));
        const std::string cipherToken(64, 'c');
        secrets->saveSecret("cipher_token", cipherToken);
        Access::setLoginRequested(*state, true);
        bool opened = false;
        QObject::connect(worker, &DBManager::openDBResult, state, [&](bool aOk) { opened = aOk; });
        // Queued signals from one thread reach the same receiver in the order of emission, so the
        // login data, owner and credentials must be emitted before openDB.
        emit state->loginOnDB("tls://127.0.0.1", "me", "pass-word", cipherToken, true);
        emit state->ownerChanged(kOwner, "me");
        emit state->updateCredentialsOnDB(cipherToken);
        emit state->openDB(true);
        emit state->serverChanged(QStringLiteral("sys"), QStringLiteral("tls://127.0.0.1"),
                                  QStringLiteral("+00:00"));
        emit state->updateAccount(person(kOwner, "me"));
        // From here on, ready is combined with && in front of each step, so after one failure the
        // later waits are skipped and a broken setup costs one timeout of 120 seconds, not
        // several.
        ready = waitUntil([&] { return opened; });

        // Both replies are registered before the sign-in request goes out, so the server can
        // answer as soon as a request arrives. The reply carries the same owner id as the current
        // user set above.
        server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kOwner, "cookie", "Me")}};
        });
        server.onMessage(MSGT_KELD_CHAT_SYNC_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_CHAT_SYNC_REPLY, TMessageKELD_CHAT_SYNC_REPLY(std::string()).Encode()}};
        });
        KeldEngineInterface* bridge = Access::engine(*state);
        BridgeAccess::useCertificates(*bridge);
        bridge->SetCommMode(0);
        bridge->SetUseProxy(false);
        bridge->SetTcpPort(server.plainPort());
        bridge->SetTunnelPort(server.tunnelPort());
        bridge->SetTlsPort(server.tlsPort());
        ready = ready && bridge->SendAuthReqMessage("tls://127.0.0.1", "me", "pass-word", "");
        ready = ready && waitUntil([&] { return state->isEngineConnected(); });
        Access::setConnectionState(*state, 2);
        Access::setLoginRequested(*state, false);

        // The chats' people, and the synchronisation that releases the engine's hold on chats.
        auto pool = std::make_shared<TKELDAgentPrefPool>();
        pool->Add(person(kPushedPeer, "pushed"));
        pool->Add(person(kDirectPeer, "direct"));
        models->updateContacts(pool);
        bool synchronised = false;
        QObject::connect(state, &StateManagerKeld::syncStatus, state, [&](bool aOn) { synchronised = !aOn; });
        emit state->loadDataFromDB();
        state->sendSyncRequest();
        ready = ready && waitUntil([&] { return synchronised; });
        // messagesForChat gives null until the chat's list exists. Waiting for it here keeps that
        // delay out of the first timed round.
        for (int peer : {kPushedPeer, kDirectPeer}) {
            models->openChat(peer);
            ready = ready && waitUntil([&] { return models->messagesForChat(peer) != nullptr; });
        }
        // The first message received comes from this client's sign-in, so its session is the one
        // to push to.
        session = server.received().empty() ? 0 : server.received().front().session;
    }
    // The thread must have ended before the members go, since destroying a running QThread aborts
    // the program. wait() also ensures that the worker is gone before its directory is removed.
    ~Client()
    {
        Access::engine(*state)->Disconnect();
        server.stop();
        thread.quit();
        thread.wait();
    }

    // A list that does not exist yet counts as not found, so this can be polled at any time.
    bool lastInList(int aPeer, const QString& aTag) const
    {
        MessageList* list = models->messagesForChat(aPeer);
        return list && list->indexOfTag(aTag) >= 0;
    }

    // Declared first and so destroyed last: the directory outlives the thread and the server.
    QTemporaryDir home;
    QThread thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
    StateManagerKeld* state = nullptr;
    ModelManager* models = nullptr;
    // Built before the constructor's body runs, which registers handlers on it and reads its
    // ports.
    keldserver::KeldServer server{[] {
        keldpeer::PeerOptions o;
        o.certificateFile = bench::certificates().file("server_cert.pem");
        o.privateKeyFile = bench::certificates().file("server_key.pem");
        o.compress = false;
        return o;
    }()};
    std::size_t session = 0;
    bool ready = false;
};

// Not owning; main sets it only while the benchmarks run, and client() must not be called outside
// that time.
Client* gClient = nullptr;

Client& client()
{
    return *gClient;
}

// Shared by both benchmarks and never reset, so no tag repeats. In a default run the first takes 1
// to 5000 and the second 5001 to 10000. If a round reused a tag, lastInList would find the old row
// and the wait would end at once.
int gSerial = 1;

void BM_PushedThroughTheStateManager(benchmark::State& state)
{
    Client& c = client();
    if (!c.ready) {
        state.SkipWithError("the client did not sign in");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> bodies;
        std::string last;
        for (int i = 0; i < kMessages; ++i) {
            // The tag uses the serial before the next line advances it, so tag and SN carry the
            // same number: "pushed-7" has SN 7.
            last = "pushed-" + std::to_string(gSerial);
            bodies.push_back(chatBody(kPushedPeer, gSerial++, last));
        }
        state.ResumeTiming();
        for (const std::string& body : bodies)
            c.server.pushToSession(c.session, MSGT_KELD_CHAT, body);
        // Only the last tag is awaited, which stands for the whole batch as long as the messages
        // arrive in the order pushed.
        if (!waitUntil([&] { return c.lastInList(kPushedPeer, QString::fromStdString(last)); })) {
            state.SkipWithError("the last chat did not reach its list");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_HandedToTheModelManager(benchmark::State& state)
{
    Client& c = client();
    if (!c.ready) {
        state.SkipWithError("the client did not sign in");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<TMessageKELD_CHAT>> messages;
        std::string last;
        for (int i = 0; i < kMessages; ++i) {
            last = "direct-" + std::to_string(gSerial);
            // Encoding and decoding both happen while the timer is paused, so only the hand-over
            // and the wait are measured.
            messages.push_back(std::make_shared<TMessageKELD_CHAT>(chatBody(kDirectPeer, gSerial++, last)));
        }
        state.ResumeTiming();
        for (const auto& message : messages)
            c.models->receivedNewMessage(message);
        if (!waitUntil([&] { return c.lastInList(kDirectPeer, QString::fromStdString(last)); })) {
            state.SkipWithError("the last chat did not reach its list");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

} // namespace

// Real time is used because work on other threads would be missing from the main thread's CPU
// time. The fixed count also bounds the list's growth: five rounds of 1000 leave 5000 added
// messages.
BENCHMARK(BM_PushedThroughTheStateManager)
    ->Name("state_chats_received_1000:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_HandedToTheModelManager)
    ->Name("state_chats_received_1000:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv)
{
    // The variables must be set before the application object exists, since Qt picks its platform
    // plugin while constructing it. The redirected paths keep the run away from the user's own
    // settings and data.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Tl::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationName(QStringLiteral("SendaroBench"));
    benchmark::Initialize(&argc, argv);
    {
        // The inner block destroys the client while the application object still exists, which its
        // threads, events and sockets depend on.
        Client c;
        gClient = &c;
        benchmark::RunSpecifiedBenchmarks();
        gClient = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
