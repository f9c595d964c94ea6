#pragma once
// Stands where the transport session stands: owns an I/O context with its thread, a socket
// holder and one channel, connects them to the loopback test server the way the session does,
// and records every callback of the channel.
#include "transport/TwspChan.h"
#include "transport/TwspSocket.h"
#include "win32/WinTick.h"

#include <asio.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// Polls a condition that raises no signal (a peer's state, a socket's fill) until it holds or
// the bound has passed; true when it holds.
template <class Predicate> bool eventually(Predicate aDone, std::chrono::milliseconds aTimeout = 20s)
{
    const auto end = std::chrono::steady_clock::now() + aTimeout;
    while (!aDone()) {
        if (std::chrono::steady_clock::now() > end)
            return aDone();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct LogLine
{
    std::string function;
    std::string text;
    int level;
};

class ChannelHarness
{
public:
    explicit ChannelHarness(const TwspSSLConfig* aSettings = nullptr)
        : socket(std::make_unique<TwspSocket>(io, aSettings)), chan(std::make_unique<TwspChan>(io, false))
    {
        chan->SetCompression(true);
        chan->SetSendPings(false);
        chan->useTls = aSettings != nullptr;
        chan->peerAddress = "127.0.0.1";
        chan->FOnReceive = [this](TwspChan*, TwspRXPacket p) {
            {
                std::lock_guard lock(mutex);
                received.push_back(p);
            }
            add("receive:" + p.payload);
        };
        chan->FOnSockHND = [this](TwspChan*, int, TwspCommHand e, TwspHNDPacket p, std::string, int, int) {
            {
                std::lock_guard lock(mutex);
                lastHnd = p;
            }
            add("hnd:" + std::to_string(static_cast<int>(e)));
        };
        chan->FOnPingFailed = [this](TwspChan*, std::string, int, int) { add("pingfailed"); };
        chan->FOnSendError = [this](TwspChan*, int code, std::string, int) {
            add("senderror:" + std::to_string(code));
        };
        chan->FOnDisconnect = [this](TwspChan*, std::string, int, int) { add("disconnect"); };
        chan->FOnReconnect = [this] { add("reconnect"); };
        chan->FOnDelivered = [this](TwspChan*, std::uint64_t id) { add("delivered:" + std::to_string(id)); };
        chan->FOnLog = [this](const std::string& f, const std::string& t, int level) {
            {
                std::lock_guard lock(mutex);
                logs.push_back({f, t, level});
            }
            changed.notify_all();
        };
        thread = std::thread([this] { io.run(); });
    }

    ~ChannelHarness()
    {
        guard.reset();
        io.stop();
        thread.join();
        chan.reset();
        socket.reset();
    }

    // Runs f on the I/O thread and waits for its result.
    template <class F> auto onIo(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    // Waits until the I/O thread has run everything posted so far (twice, for the work that
    // the first round posts).
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            onIo([] { return 0; });
    }

    // What the session does for a first connection: connecting, TCP (and TLS) up, READY, the
    // first packet queued, reading started.
    void connect(std::uint16_t aPort, const TwspTXPacket& aFirst, std::uint32_t aConnectTimeout = 10000)
    {
        onIo([&] {
            chan->SetState(CONNECTING);
            chan->ArmTimeout(aConnectTimeout);
            chan->SetSocketClosed(false);
            openStream(aPort);
            chan->SetState(READY);
            chan->AttachSocket(socket.get(), false);
            chan->Send(aFirst, true, false);
            chan->SetSocketClosed(false);
            chan->ResetPingTimers();
            chan->StartRead();
            return 0;
        });
    }

    // What the session does on FOnReconnect: RECONNECTING, a fresh socket, a restart packet
    // (no frame): the socket is only attached and read.
    void reconnect(std::uint16_t aPort)
    {
        onIo([&] {
            chan->SetState(RECONNECTING);
            socket->Recreate();
            openStream(aPort);
            chan->AttachSocket(socket.get(), false);
            chan->SetSocketClosed(false);
            chan->StartRead();
            return 0;
        });
    }

    // The same, on the I/O thread already (from inside a channel callback).
    void reconnectHere(std::uint16_t aPort)
    {
        chan->SetState(RECONNECTING);
        socket->Recreate();
        openStream(aPort);
        chan->AttachSocket(socket.get(), false);
        chan->SetSocketClosed(false);
        chan->StartRead();
    }

    void add(const std::string& aEvent)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(aEvent);
        }
        changed.notify_all();
    }

    bool waitFor(const std::string& aEvent, std::chrono::milliseconds aTimeout = 20s, std::size_t aCount = 1)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, aTimeout, [&] {
            return static_cast<std::size_t>(std::count(events.begin(), events.end(), aEvent)) >= aCount;
        });
    }

    std::vector<std::string> takeEvents()
    {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    std::size_t count(const std::string& aEvent)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), aEvent));
    }

    std::vector<LogLine> logLines()
    {
        std::lock_guard lock(mutex);
        return logs;
    }

    bool logged(const std::string& aText, int aLevel = -1)
    {
        std::lock_guard lock(mutex);
        return loggedLocked(aText, aLevel);
    }

    bool waitForLog(const std::string& aText, std::chrono::milliseconds aTimeout = 20s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, aTimeout, [&] { return loggedLocked(aText, -1); });
    }

    bool tick(std::uint32_t aNow)
    {
        return onIo([&] { return chan->CheckTimeOut(aNow, true); });
    }

    std::uint32_t state() { return chan->GetState(); }

    // Waits until the channel reaches a state (set on the I/O thread, with no event of its own).
    bool waitState(std::uint32_t aState, std::chrono::milliseconds aTimeout = 20s)
    {
        return eventually([&] { return chan->GetState() == aState; }, aTimeout);
    }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    std::unique_ptr<TwspSocket> socket;
    std::unique_ptr<TwspChan> chan;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<TwspRXPacket> received;
    TwspHNDPacket lastHnd;
    std::vector<LogLine> logs;

private:
    bool loggedLocked(const std::string& aText, int aLevel) const
    {
        for (const auto& l : logs)
            if (l.text.find(aText) != std::string::npos && (aLevel < 0 || l.level == aLevel))
                return true;
        return false;
    }

    void openStream(std::uint16_t aPort)
    {
        const asio::ip::tcp::endpoint target(asio::ip::address_v4::loopback(), aPort);
        socket->GetSocket().connect(target);
        if (socket->HasSSL())
            socket->GetSSL().handshake(asio::ssl::stream_base::client);
    }
};

inline TwspTXPacket message(const std::string& aPayload, std::int32_t aTimeout = 30000)
{
    return TwspTXPacket{aTimeout, aPayload, wspFrameMessage, 0};
}

} // namespace harness
