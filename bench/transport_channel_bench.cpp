// Messages per second through the framed channel over loopback TLS, beside two references with
// one message in flight. The channel is stop-and-wait, so all are bound by the round trip.
//
// Ours: the channel sends a message, the loopback test server acknowledges it and echoes it as
// a message of its own, which the channel acknowledges and delivers.
// channel_tls_echo:reference, the fair floor: the same frames (level-9 zlib, sequence bits, the
// token handshake), the same acknowledgements and the same two thread hand-offs (the caller's
// thread to an I/O thread and back), with the same test server, done by the plainest means on a
// bare TLS socket: so the ratio is what the channel's own code costs.
// channel_tls_bare_echo:reference: a TLS client writes the payload and reads it back from a TLS
// echo server, nothing else on the wire; the floor of any protocol at all.
#include "KeldPeer.h"
#include "PeerFrame.h"
#include "base/KeldHelpers.h"
#include "bench_certificates.h"
#include "transport/TwspChan.h"
#include "transport/TwspSocket.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using bench::certificates;

std::string payload(std::size_t size)
{
    std::string p(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<char>("KELD message body "[i % 18] + (i / 18) % 7);
    return p;
}

// The channel with what its session would give it: an I/O thread, a connected TLS socket.
class ChannelClient
{
public:
    explicit ChannelClient(std::uint16_t port) : thread([this] { io.run(); })
    {
        keldDefaultTlsSettings(settings, certificates().dir.string());
        settings.baseDirectory = certificates().dir.string() + "/";
        socket = std::make_unique<TwspSocket>(io, &settings);
        chan = std::make_unique<TwspChan>(io, false);
        chan->useTls = true;
        chan->SetCompression(true);
        chan->FOnReceive = [this](TwspChan*, TwspRXPacket) {
            {
                std::lock_guard lock(mutex);
                ++received;
            }
            changed.notify_one();
        };
        std::promise<void> up;
        asio::post(io, [&] {
            try {
                chan->SetState(CONNECTING);
                chan->SetSocketClosed(false);
                socket->GetSocket().connect({asio::ip::address_v4::loopback(), port});
                socket->GetSSL().handshake(asio::ssl::stream_base::client);
                chan->SetState(READY);
                chan->AttachSocket(socket.get(), false);
                chan->SetSocketClosed(false);
                chan->ResetPingTimers();
                chan->StartRead();
                up.set_value();
            } catch (...) {
                up.set_exception(std::current_exception());
            }
        });
        up.get_future().get();
    }
    ~ChannelClient()
    {
        guard.reset();
        io.stop();
        thread.join();
        chan.reset();
        socket.reset();
    }

    // One message there and its echo back.
    void roundTrip(const std::string& message)
    {
        std::unique_lock lock(mutex);
        const std::size_t before = received;
        lock.unlock();
        chan->Send(TwspTXPacket{30000, message, wspFrameMessage, 0}, true, false);
        lock.lock();
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return received > before; }))
            throw std::runtime_error("no echo from the test server");
    }

private:
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    TwspSSLConfig settings;
    std::unique_ptr<TwspSocket> socket;
    std::unique_ptr<TwspChan> chan;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t received = 0;
    std::thread thread;
};

void BM_ChannelEcho(benchmark::State& state)
{
    keldpeer::PeerOptions options;
    options.certificateFile = certificates().file("server_cert.pem");
    options.privateKeyFile = certificates().file("server_key.pem");
    options.echoMessages = true;
    keldpeer::KeldPeer peer(options);
    ChannelClient client(peer.tlsPort());
    const std::string message = payload(static_cast<std::size_t>(state.range(0)));
    client.roundTrip(message); // the token handshake and the first frames are not measured
    for (auto _ : state)
        client.roundTrip(message);
    state.SetItemsProcessed(state.iterations());
}

// The fair floor's client: an I/O thread that reads frames off a bare TLS stream, answers each
// but acknowledgements with one (the token ping with the token), and hands the messages to the
// caller; the caller hands each message to the I/O thread, which frames and writes it.
class FloorClient
{
public:
    explicit FloorClient(std::uint16_t port) : context(asio::ssl::context::tls_client), stream(io, context)
    {
        context.set_verify_mode(asio::ssl::verify_none);
        stream.next_layer().connect({asio::ip::address_v4::loopback(), port});
        stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
        stream.handshake(asio::ssl::stream_base::client);
        read();
        thread = std::thread([this] { io.run(); });
    }
    ~FloorClient()
    {
        asio::post(io, [this] {
            std::error_code ignored;
            stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            stream.next_layer().close(ignored);
        });
        guard.reset();
        thread.join();
    }

    void roundTrip(const std::string& message)
    {
        std::unique_lock lock(mutex);
        const std::size_t before = received;
        lock.unlock();
        asio::post(io, [this, message] { send(message); });
        lock.lock();
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return received > before; }))
            throw std::runtime_error("no echo from the test server");
    }

private:
    void send(const std::string& message)
    {
        std::uint32_t flags = keldpeer::kCompressedBit;
        if (handshakeDone) {
            flags |= static_cast<std::uint32_t>(sequence) << 27;
            sequence = (sequence + 1) % 16;
        }
        write(keldpeer::encodeFrame(flags, keldpeer::kMessage, keldpeer::zlibCompress(message)));
    }
    void write(const std::string& bytes)
    {
        std::error_code error;
        asio::write(stream, asio::buffer(bytes), error);
    }
    void read()
    {
        stream.async_read_some(asio::buffer(buffer), [this](const std::error_code& error, std::size_t n) {
            if (error)
                return;
            reader.append(std::string_view(buffer.data(), n));
            keldpeer::Frame frame;
            while (reader.next(frame) == keldpeer::FrameReader::Result::Frame) {
                if (frame.type == keldpeer::kAck)
                    continue; // the message in flight is confirmed; the next waits for the caller
                const bool tokenPing = frame.type == keldpeer::kPing && frame.payload.size() == 32;
                if (tokenPing) {
                    token = frame.payload;
                    handshakeDone = true;
                }
                const std::string ack =
                    keldpeer::encodeAck(frame, tokenPing ? token : std::string("WSP_ACK"));
                if (frame.type == keldpeer::kMessage) {
                    // Handed on first, acknowledged after: the caller does not wait for the write.
                    const std::optional<std::string> payload = frame.compressed()
                                                                   ? keldpeer::zlibInflate(frame.payload)
                                                                   : std::optional(frame.payload);
                    benchmark::DoNotOptimize(payload);
                    {
                        std::lock_guard lock(mutex);
                        ++received;
                    }
                    changed.notify_one();
                }
                write(ack);
            }
            read();
        });
    }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    asio::ssl::context context;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    std::array<char, 65536> buffer{};
    keldpeer::FrameReader reader;
    std::string token;
    bool handshakeDone = false;
    unsigned sequence = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t received = 0;
    std::thread thread;
};

void BM_FairFloorEcho(benchmark::State& state)
{
    keldpeer::PeerOptions options;
    options.certificateFile = certificates().file("server_cert.pem");
    options.privateKeyFile = certificates().file("server_key.pem");
    options.echoMessages = true;
    keldpeer::KeldPeer peer(options);
    FloorClient client(peer.tlsPort());
    const std::string message = payload(static_cast<std::size_t>(state.range(0)));
    client.roundTrip(message); // the token handshake and the first frames are not measured
    for (auto _ : state)
        client.roundTrip(message);
    state.SetItemsProcessed(state.iterations());
}

// A TLS echo server for one connection at a time, on its own thread.
class BareEchoServer
{
public:
    BareEchoServer() : context(asio::ssl::context::tls_server)
    {
        context.use_certificate_chain_file(certificates().file("server_cert.pem"));
        context.use_private_key_file(certificates().file("server_key.pem"), asio::ssl::context::pem);
        acceptor.open(asio::ip::tcp::v4());
        acceptor.bind({asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
        thread = std::thread([this] {
            std::error_code error;
            asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
            acceptor.accept(stream.next_layer(), error);
            if (error)
                return;
            stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
            stream.handshake(asio::ssl::stream_base::server, error);
            char buffer[65536];
            while (!error) {
                const std::size_t n = stream.read_some(asio::buffer(buffer), error);
                if (!error)
                    asio::write(stream, asio::buffer(buffer, n), error);
            }
        });
    }
    ~BareEchoServer() { thread.join(); }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    asio::io_context io;
    asio::ssl::context context;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
};

void BM_BareTlsEcho(benchmark::State& state)
{
    BareEchoServer server;
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    stream.next_layer().connect({asio::ip::address_v4::loopback(), server.port()});
    stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
    stream.handshake(asio::ssl::stream_base::client);
    const std::string message = payload(static_cast<std::size_t>(state.range(0)));
    std::string echo(message.size(), '\0');
    for (auto _ : state) {
        asio::write(stream, asio::buffer(message));
        asio::read(stream, asio::buffer(echo));
    }
    state.SetItemsProcessed(state.iterations());
    std::error_code ignored;
    stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream.next_layer().close(ignored);
}

} // namespace

BENCHMARK(BM_ChannelEcho)->Name("channel_tls_echo:ours")->Arg(256)->Arg(16384)->UseRealTime();
BENCHMARK(BM_FairFloorEcho)->Name("channel_tls_echo:reference")->Arg(256)->Arg(16384)->UseRealTime();
BENCHMARK(BM_ChannelEcho)->Name("channel_tls_bare_echo:ours")->Arg(256)->Arg(16384)->UseRealTime();
BENCHMARK(BM_BareTlsEcho)->Name("channel_tls_bare_echo:reference")->Arg(256)->Arg(16384)->UseRealTime();
BENCHMARK_MAIN();
