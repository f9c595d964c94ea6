#pragma once
// scriptedproxy: a loopback stand-in for a web proxy, scripted by a test.
//
// It listens on 127.0.0.1 on an ephemeral port. Connection n follows script n (connections past
// the last script get an empty one): every request it reads (up to the empty line that ends an
// HTTP header) is recorded and answered with the next reply of the script, written whole or in
// pieces, after which the connection is closed when the reply says so. Once the replies are used
// up on an open connection it is a tunnel: the bytes that follow are recorded and, when a target
// port is given, relayed both ways to 127.0.0.1 on that port. A connection with an empty script
// is a tunnel from its first byte.
//
// Threading: the proxy runs its own io_context on one thread of its own; every public call may
// be made from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace scriptedproxy {

using namespace std::chrono_literals;

struct Reply
{
    std::string bytes;
    bool closeAfter = false;
    std::size_t splitSize = 0; // write in pieces of this many bytes, pausing between them (0: whole)
    bool resetAfter = false;   // abortive close after the reply: the client sees a reset
    std::chrono::milliseconds delayBefore{0}; // wait this long after the request before replying
    // When set, the reply waits (after delayBefore) until this returns true: a test holds the
    // reply back until the client is where the test needs it. Called on the proxy's thread.
    std::function<bool()> heldUntil{};
};

struct ConnectionScript
{
    std::vector<Reply> replies;
};

class ScriptedProxy
{
public:
    explicit ScriptedProxy(std::vector<ConnectionScript> scripts, std::uint16_t tunnelTargetPort = 0);
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    std::uint16_t port() const;
    std::size_t connectionCount() const;
    // The requests read on a connection, in order, each with its header end.
    std::vector<std::string> requests(std::size_t connection) const;
    // Bytes the client sent on a connection after its last scripted request.
    std::string tunnelBytes(std::size_t connection) const;
    bool waitForRequests(std::size_t connection, std::size_t count,
                         std::chrono::milliseconds timeout = 5s) const;
    bool waitForTunnelBytes(std::size_t connection, std::size_t count,
                            std::chrono::milliseconds timeout = 5s) const;
    // Whether the client closed the connection (or it was closed by the script).
    bool waitClosed(std::size_t connection, std::chrono::milliseconds timeout = 5s) const;

    void stop();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// A reply text from its lines: each line gets "\r\n", and one more ends the header.
std::string httpReply(const std::vector<std::string>& lines, const std::string& body = {});

} // namespace scriptedproxy
