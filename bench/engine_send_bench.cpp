// The engine's send road: 10,000 text chats sent back to back by a signed-in engine over
// loopback TLS until the test server has taken the last one (stop-and-wait: each frame is
// written after the previous one's acknowledgement), beside the transport alone carrying the
// same 10,000 KELD frames. The engine's figure also reports the share of the time its I/O
// thread spent waiting for the engine's lock.
#include "KeldServer.h"
#include "base/KeldHelpers.h"
#include "bench_certificates.h"
#include "engine/TKeldEngine.h"
#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "transport/TwspTalk.h"

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChats = 10000;
constexpr int kMyDbId = 3;
const std::string kText = "See you at the meeting tomorrow at ten, I will bring the printed slides along.";

using bench::certificates;

// Both benchmarks take their TLS settings from here, so the two figures differ by what runs above
// the transport and not by the connection's setup.
TwspSSLConfig clientSettings()
{
    TwspSSLConfig settings;
    keldDefaultTlsSettings(settings, certificates().dir.string());
    settings.baseDirectory = certificates().dir.string() + "/";
    return settings;
}

// The server takes every chat without answering it, and counts them.
struct Server
{
    Server()
    {
        keldpeer::PeerOptions o;
        o.certificateFile = certificates().file("server_cert.pem");
        o.privateKeyFile = certificates().file("server_key.pem");
        server = std::make_unique<keldserver::KeldServer>(o);
        // The sign-in is answered with result 0 and, right behind it, an empty chat sync reply,
        // which ends the synchronisation that the sign-in starts.
        server->onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kMyDbId, "cookie")},
                {MSGT_KELD_CHAT_SYNC_REPLY, TMessageKELD_CHAT_SYNC_REPLY("").Encode()}};
        });
        // An empty list means no reply, so the KELD layer sends nothing back while the chats are
        // being timed.
        server->onMessage(MSGT_KELD_CHAT,
                          [](const keldserver::KeldMessage&) { return std::vector<keldserver::Outgoing>{}; });
    }
    // aTarget is a running total since the server started, because the count is not reset between
    // iterations: the first iteration waits for 10000, the second for 20000. False after 120
    // seconds without reaching it.
    bool waitForChats(std::size_t aTarget)
    {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (server->count(MSGT_KELD_CHAT) < aTarget) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The poll may notice the last chat one sleep late, which falls on both benchmarks
            // alike.
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    std::unique_ptr<keldserver::KeldServer> server;
};

class SignInListener : public TKeldEngineInterface
{
public:
    void OnAuthReplyEvent(int aResult, const std::string&, int, int, bool) override
    {
        {
            std::lock_guard lock(mutex);
            signedIn = aResult == 0;
        }
        changed.notify_all();
    }
    // The flag is tested before blocking, so a reply that came before this call is not lost. A
    // refused sign-in wakes the wait but leaves the flag false, so it returns false only when the
    // 30 seconds are over.
    bool wait()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return signedIn; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool signedIn = false;
};

void BM_EngineSendsChats(benchmark::State& state)
{
    PasswordMechanism::Initialise();
    Server server;
    SignInListener listener;
    // Declared after the server and the listener, so it is destroyed before them; it holds a plain
    // pointer to the listener.
    TKeldEngine engine;
    engine.FListener = &listener;
    engine.FLogLevel = 1; // as the Qt bridge sets it
    engine.FTlsSettings = clientSettings();
    engine.FServerUrl = "127.0.0.1";
    engine.FTlsPort = server.server->tlsPort();
    if (!engine.SendAuthReqMessage() || !listener.wait()) {
        state.SkipWithError("the engine did not sign in");
        return;
    }
    // Carried over from one iteration to the next, which keeps the tags distinct (the second
    // iteration starts at tag-10000) and matches the server's running total.
    std::size_t sent = 0;
    std::uint64_t waited = 0;
    std::chrono::nanoseconds elapsed{0};
    for (auto _ : state) {
        // The engine's figure accumulates, so the difference across the iteration is taken;
        // waiting during the sign-in stays out.
        const std::uint64_t waitedBefore = engine.IoWaitNanoseconds();
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kChats; ++i) {
            if (engine.SendChatNormMessage(12, "tag-" + std::to_string(sent + i), kText, 0) != 0) {
                state.SkipWithError("a chat was refused");
                return;
            }
        }
        sent += kChats;
        if (!server.waitForChats(sent)) {
            state.SkipWithError("not every chat reached the server");
            return;
        }
        elapsed += std::chrono::steady_clock::now() - started;
        waited += engine.IoWaitNanoseconds() - waitedBefore;
    }
    state.SetItemsProcessed(state.iterations() * kChats);
    // Both sums cover the same stretches, from the first send to the server's last chat: 50 ms
    // waited in 1000 ms gives 0.05.
    state.counters["io_wait_share"] =
        elapsed.count() ? static_cast<double>(waited) / static_cast<double>(elapsed.count()) : 0.0;
}

// The same KELD frames of the same chat, handed straight to a transport session.
void BM_TransportSendsFrames(benchmark::State& state)
{
    PasswordMechanism::Initialise();
    Server server;
    const TwspSSLConfig settings = clientSettings();
    asio::io_context io;
    // Keeps run() from returning while the session has nothing pending.
    auto guard = asio::make_work_guard(io);
    TwspTalk talk(io, &settings);
    std::thread thread([&] { io.run(); });
    const TwspServerAddress address{"127.0.0.1", server.server->tlsPort()};

    TMessageKELD_CHAT chat;
    chat.DstID = 12;
    chat.MsgUNI = kText;
    // Runs inside the timed loop, so encoding the chat and its frame is part of the reference's
    // cost. The one chat object is reused and only its tag changes.
    auto frameOf = [&](std::size_t aIndex) {
        chat.Tag = "tag-" + std::to_string(aIndex);
        TKeldFrame frame;
        frame.Body = chat.Encode();
        frame.Type = MSGT_KELD_CHAT;
        return TwspTXPacket{30000, frame.Encode(), wspFrameMessage, 0};
    };
    TKeldFrame auth;
    auth.Type = MSGT_KELD_AUTH_REQ;
    // Sent once before timing starts; it does not disturb the target, since the server's wait
    // counts chat messages alone.
    talk.Send(address, TwspTXPacket{30000, auth.Encode(), wspFrameMessage, 0});
    std::size_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChats; ++i)
            talk.Send(address, frameOf(sent + static_cast<std::size_t>(i)));
        sent += kChats;
        if (!server.waitForChats(sent)) {
            state.SkipWithError("not every frame reached the server");
            // Leaves the loop instead of returning, because the thread must still be joined below:
            // destroying a joinable std::thread ends the process.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kChats);
    guard.reset();
    // Makes run() return even with operations pending on the open connection. The join comes next,
    // before the session and the io_context that the thread uses are destroyed.
    io.stop();
    thread.join();
}

} // namespace

// Wall time is measured because much of the work happens on other threads while this one sleeps in
// the poll, which its CPU time would not show.
BENCHMARK(BM_EngineSendsChats)
    ->Name("engine_chats_sent_10000:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TransportSendsFrames)
    ->Name("engine_chats_sent_10000:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
