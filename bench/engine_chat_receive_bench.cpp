// Received chats per second over loopback TLS: a backlog of 10000 chats pushed by the loopback
// test server, through the engine (channel, acknowledgements, KELD frame, dispatch, the sender
// check, the rewritten copy) to its listener, beside the same frames read and decoded by a bare
// loop (TLS reads, frame cutting, the KELD frame and the chat body, and the acknowledgement that
// the transport owes every message frame, written once per read as the engine writes them;
// nothing else). Both sides get
// the frames from the same kind of server with the same settings, so the ratio is the engine's
// own cost. The server sends uncompressed frames: its zlib would otherwise dominate both sides.
#include "KeldServer.h"
#include "PeerFrame.h"
#include "base/KeldHelpers.h"
#include "bench_certificates.h"
#include "engine/TKeldEngine.h"
#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBacklog = 10000;
constexpr int kMyDbId = 3;

using bench::certificates;

keldpeer::PeerOptions serverOptions()
{
    keldpeer::PeerOptions o;
    o.certificateFile = certificates().file("server_cert.pem");
    o.privateKeyFile = certificates().file("server_key.pem");
    o.compress = false;
    return o;
}

// A person's text chat of a typical length.
std::string chatBody()
{
    TMessageKELD_CHAT chat;
    chat.DbId = 12;
    chat.RealSrcID = 12;
    chat.DstID = kMyDbId;
    chat.SN = 1;
    chat.Tag = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    chat.SrcNameUNI = "Person Twelve";
    chat.SrcUser = "person12";
    chat.SrcMail = "person12@example.org";
    chat.TimeSend = "2024-01-02 10:20:30Z";
    chat.MsgUNI = "See you at the meeting tomorrow at ten, I will bring the printed slides along.";
    return chat.Encode();
}

class CountingListener : public TKeldEngineInterface
{
public:
    void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT>) override { bump(); }
    void OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>>) override { bump(); }
    void OnAuthReplyEvent(int, const std::string&, int, int, bool) override { bump(); }
    void OnLogEvent(const std::string& aLine, int aLevel, int) override
    {
        if (aLevel >= 5 && std::getenv("BENCH_ENGINE_LOG"))
            std::fprintf(stderr, "%s\n", aLine.c_str());
    }

    // The waiting thread is woken once, when the count it waits for is reached, on both sides:
    // the measuring thread's own wake-ups are not the engine's cost.
    void bump()
    {
        bool reached = false;
        {
            std::lock_guard lock(mutex);
            reached = ++count == wanted;
        }
        if (reached)
            changed.notify_all();
    }
    bool waitFor(std::size_t target, std::chrono::seconds timeout = 60s)
    {
        std::unique_lock lock(mutex);
        wanted = target;
        return changed.wait_for(lock, timeout, [&] { return count >= target; });
    }
    std::size_t current()
    {
        std::lock_guard lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
    std::size_t wanted = 0;
};

void BM_EngineReceivesChats(benchmark::State& state)
{
    PasswordMechanism::Initialise();
    keldserver::KeldServer server(serverOptions());
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kMyDbId, "cookie")},
            // Ends the synchronisation that the sign-in starts.
            {MSGT_KELD_CHAT_SYNC_REPLY, TMessageKELD_CHAT_SYNC_REPLY("").Encode()}};
    });
    CountingListener listener;
    TKeldEngine engine;
    engine.FListener = &listener;
    engine.FLogLevel = 1; // as the Qt bridge sets it
    keldDefaultTlsSettings(engine.FTlsSettings, certificates().dir.string());
    engine.FTlsSettings.baseDirectory = certificates().dir.string() + "/";
    engine.FServerUrl = "127.0.0.1";
    engine.FTlsPort = server.tlsPort();
    if (!engine.SendAuthReqMessage() || !listener.waitFor(2)) {
        state.SkipWithError("the engine did not sign in");
        return;
    }
    const std::string body = chatBody();
    for (auto _ : state) {
        const std::size_t target = listener.current() + kBacklog;
        for (int i = 0; i < kBacklog; ++i)
            server.push(0, MSGT_KELD_CHAT, body);
        if (!listener.waitFor(target)) {
            state.SkipWithError("not every chat reached the listener");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBacklog);
}

// Reads message frames off a TLS connection to the server and decodes each as the engine's
// receive path would, counting the chats.
class BareReader
{
public:
    explicit BareReader(std::uint16_t port) : context(asio::ssl::context::tls_client), stream(io, context)
    {
        context.set_verify_mode(asio::ssl::verify_none);
        stream.next_layer().connect({asio::ip::address_v4::loopback(), port});
        stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
        stream.handshake(asio::ssl::stream_base::client);
        thread = std::thread([this] { run(); });
    }
    ~BareReader()
    {
        std::error_code ignored;
        stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        thread.join();
    }
    bool waitFor(std::size_t target, std::chrono::seconds timeout = 60s)
    {
        std::unique_lock lock(mutex);
        wanted = target;
        return changed.wait_for(lock, timeout, [&] { return chats >= target; });
    }
    std::size_t current()
    {
        std::lock_guard lock(mutex);
        return chats;
    }

private:
    void run()
    {
        keldpeer::FrameReader reader;
        char buffer[65536];
        std::error_code error;
        while (!error) {
            const std::size_t n = stream.read_some(asio::buffer(buffer), error);
            reader.append(std::string_view(buffer, n));
            keldpeer::Frame frame;
            std::size_t decoded = 0;
            std::string acknowledgements;
            while (reader.next(frame) == keldpeer::FrameReader::Result::Frame) {
                if (frame.type != keldpeer::kMessage)
                    continue;
                acknowledgements += keldpeer::encodeAck(frame, {});
                const TKeldFrame keld(frame.payload);
                if (keld.Type.get() != MSGT_KELD_CHAT)
                    continue;
                const TMessageKELD_CHAT chat(keld.Body.get());
                benchmark::DoNotOptimize(chat.MsgUNI.get().size());
                ++decoded;
            }
            if (!acknowledgements.empty())
                asio::write(stream, asio::buffer(acknowledgements), error);
            if (decoded) {
                bool reached = false;
                {
                    std::lock_guard lock(mutex);
                    const std::size_t before = chats;
                    chats += decoded;
                    reached = before < wanted && chats >= wanted;
                }
                if (reached)
                    changed.notify_all();
            }
        }
    }

    asio::io_context io;
    asio::ssl::context context;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t chats = 0;
    std::size_t wanted = 0;
    std::thread thread;
};

void BM_BareLoopDecodesChats(benchmark::State& state)
{
    keldserver::KeldServer server(serverOptions());
    BareReader reader(server.tlsPort());
    if (!server.peer().waitForConnection(0)) {
        state.SkipWithError("the bare reader did not connect");
        return;
    }
    const std::string body = chatBody();
    for (auto _ : state) {
        const std::size_t target = reader.current() + kBacklog;
        for (int i = 0; i < kBacklog; ++i)
            server.push(0, MSGT_KELD_CHAT, body);
        if (!reader.waitFor(target)) {
            state.SkipWithError("not every chat was read");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBacklog);
}

} // namespace

BENCHMARK(BM_EngineReceivesChats)
    ->Name("engine_chats_received_10000:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareLoopDecodesChats)
    ->Name("engine_chats_received_10000:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
