#pragma once
// A transport session that keeps what the engine hands it, for the engine's tests of its own
// rules (gate, payload form, tables, threads); the tests against the loopback server use the
// real transport. Callbacks a test raises through Post run on the engine's I/O thread, as the
// transport's do.
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineIo.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// What every session of one engine saw; shared with the test, which outlives the sessions.
struct FakeWire
{
    std::mutex mutex;
    std::vector<TwspTXPacket> sent;
    std::vector<TKeldServerAddress> addresses;
    int sessionsCreated = 0;
    int stops = 0;
    std::vector<std::int32_t> modes;
    std::int32_t tunnelPort = -1;
    int tunnelMarker = -1;
    std::string proxyHost;
    std::int32_t proxyPort = -1;
    bool createNothing = false;    // the factory makes no session
    bool failTlsInSend = false;    // Send raises the TLS error and fails, as a broken TLS set-up does
    bool disconnectOnStop = false; // Stop reports the disconnect on the I/O thread
    bool lastHadTls = false;

    std::size_t sentCount()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }
};

class FakeTalk : public TKeldTalkSession
{
public:
    FakeTalk(asio::io_context& aIo, std::shared_ptr<FakeWire> aWire) : io(aIo), wire(std::move(aWire)) {}

    std::int32_t Send(const TKeldServerAddress& aAddress, const TwspTXPacket& aPacket, bool) override
    {
        if (wire->failTlsInSend) {
            if (FOnTalkHandle)
                FOnTalkHandle(this, nullptr, 0, wspTLSError);
            return -1;
        }
        std::lock_guard lock(wire->mutex);
        wire->sent.push_back(aPacket);
        wire->addresses.push_back(aAddress);
        return 0;
    }
    void Stop() override
    {
        {
            std::lock_guard lock(wire->mutex);
            ++wire->stops;
        }
        if (wire->disconnectOnStop)
            Post([this] { FOnTalkDisconnect(this, "127.0.0.1", 1, 0); });
    }
    void SetConnectionMode(std::int32_t aMode) override { wire->modes.push_back(aMode); }
    void SetTunnelMarker(std::uint8_t aMarker) override { wire->tunnelMarker = aMarker; }
    void SetTunnelPort(std::int32_t aPort) override { wire->tunnelPort = aPort; }
    void SetProxyHost(const std::string& aHost) override { wire->proxyHost = aHost; }
    void SetProxyPort(std::int32_t aPort) override { wire->proxyPort = aPort; }
    void SetProxyUser(const std::string&) override {}
    void SetProxyPassword(const std::string&) override {}

    // Runs on the engine's I/O thread once it has been started.
    void Post(std::function<void()> aWork) { asio::post(io, std::move(aWork)); }

    asio::io_context& io;
    std::shared_ptr<FakeWire> wire;
};

inline TKeldTalkFactory fakeFactory(const std::shared_ptr<FakeWire>& aWire, FakeTalk** aLast = nullptr)
{
    return [aWire, aLast](asio::io_context& io,
                          const TwspSSLConfig* settings) -> std::unique_ptr<TKeldTalkSession> {
        std::lock_guard lock(aWire->mutex);
        if (aWire->createNothing)
            return nullptr;
        ++aWire->sessionsCreated;
        aWire->lastHadTls = settings != nullptr;
        auto talk = std::make_unique<FakeTalk>(io, aWire);
        if (aLast)
            *aLast = talk.get();
        return talk;
    };
}

// Keeps every report of the engine; safe to read from the test thread at any time.
class RecordingListener : public TKeldEngineInterface
{
public:
    struct LogLine
    {
        std::string line;
        int level;
        int tag;
    };

    void OnLogEvent(const std::string& aLine, int aLevel, int aTag) override
    {
        std::lock_guard lock(mutex);
        logs.push_back({aLine, aLevel, aTag});
    }
    void OnDisconnectionErrorEvent(int aReason, const std::string& aText) override
    {
        std::lock_guard lock(mutex);
        reports.emplace_back(aReason, aText);
    }
    void OnErrorEvent(const std::string& aText) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(aText);
    }
    void OnAuthReplyEvent(int aResult, const std::string&, int aDbId, int, bool aSignedIn) override
    {
        std::lock_guard lock(mutex);
        authReplies.emplace_back(aResult, aDbId, aSignedIn);
    }
    bool OnGetProxySettings(TKeldProxySettings* aSettings) override
    {
        if (!proxyAnswer)
            return false;
        aSettings->host = "127.0.0.1";
        aSettings->port = 3128;
        return true;
    }

    std::vector<LogLine> Logs()
    {
        std::lock_guard lock(mutex);
        return logs;
    }
    std::vector<std::pair<int, std::string>> Reports()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::size_t AuthReplyCount()
    {
        std::lock_guard lock(mutex);
        return authReplies.size();
    }
    // Lines that contain aText.
    std::vector<LogLine> Find(const std::string& aText)
    {
        std::vector<LogLine> found;
        for (const auto& l : Logs())
            if (l.line.find(aText) != std::string::npos)
                found.push_back(l);
        return found;
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        logs.clear();
        reports.clear();
        errors.clear();
    }

    bool proxyAnswer = false;

private:
    std::mutex mutex;
    std::vector<LogLine> logs;
    std::vector<std::pair<int, std::string>> reports;
    std::vector<std::string> errors;
    std::vector<std::tuple<int, int, bool>> authReplies;
};

template <typename Predicate>
bool waitUntil(Predicate aPredicate, std::chrono::milliseconds aTimeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + aTimeout;
    while (std::chrono::steady_clock::now() < end) {
        if (aPredicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return aPredicate();
}
