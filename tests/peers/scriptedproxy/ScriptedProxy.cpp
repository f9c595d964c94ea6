#include "ScriptedProxy.h"

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace scriptedproxy {

using asio::ip::tcp;

namespace {

struct Record
{
    std::vector<std::string> requests;
    std::string tunnelBytes;
    bool closed = false;
};

} // namespace

struct ScriptedProxy::Shared
{
    Shared(std::vector<ConnectionScript> s, std::uint16_t target) : scripts(std::move(s)), targetPort(target)
    {
    }

    std::vector<ConnectionScript> scripts;
    std::uint16_t targetPort;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    tcp::acceptor acceptor{io};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Record> records;
    std::vector<std::function<void()>> closers; // run on the io thread by stop()

    template <typename F> void update(std::size_t index, F f)
    {
        {
            std::lock_guard lock(mutex);
            f(records[index]);
        }
        changed.notify_all();
    }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(std::shared_ptr<ScriptedProxy::Shared> shared, std::size_t index, tcp::socket socket)
        : shared_(std::move(shared)), index_(index), client_(std::move(socket)), target_(shared_->io),
          timer_(shared_->io)
    {
        if (index_ < shared_->scripts.size())
            script_ = shared_->scripts[index_];
    }

    void start()
    {
        if (script_.replies.empty())
            startTunnel();
        else
            readRequest();
    }

    void close()
    {
        std::error_code ignored;
        client_.shutdown(tcp::socket::shutdown_both, ignored);
        client_.close(ignored);
        target_.close(ignored);
        timer_.cancel();
        shared_->update(index_, [](Record& r) { r.closed = true; });
    }

private:
    void readRequest()
    {
        auto self = shared_from_this();
        client_.async_read_some(asio::buffer(buffer_), [this, self](std::error_code error, std::size_t n) {
            if (error) {
                close();
                return;
            }
            request_.append(buffer_.data(), n);
            handleRequests();
        });
    }

    void handleRequests()
    {
        const std::size_t end = request_.find("\r\n\r\n");
        if (end == std::string::npos) {
            readRequest();
            return;
        }
        std::string one = request_.substr(0, end + 4);
        request_.erase(0, end + 4);
        shared_->update(index_, [&](Record& r) { r.requests.push_back(one); });
        const Reply reply = script_.replies[step_++];
        pieces_.clear();
        const std::size_t size = reply.splitSize ? reply.splitSize : reply.bytes.size();
        for (std::size_t at = 0; at < reply.bytes.size(); at += size)
            pieces_.push_back(reply.bytes.substr(at, size));
        resetAfter_ = reply.resetAfter;
        const bool closeAfter = reply.closeAfter || reply.resetAfter;
        if (reply.delayBefore.count() == 0 && !reply.heldUntil) {
            writePieces(closeAfter);
            return;
        }
        auto self = shared_from_this();
        timer_.expires_after(reply.delayBefore);
        timer_.async_wait([this, self, closeAfter, held = reply.heldUntil](std::error_code e) {
            if (!e)
                replyOnceReleased(closeAfter, held);
        });
    }

    // Looks at the hold every millisecond on the proxy's own timer, so the other connections
    // go on meanwhile.
    void replyOnceReleased(bool closeAfter, const std::function<bool()>& held)
    {
        if (!held || held()) {
            writePieces(closeAfter);
            return;
        }
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(1));
        timer_.async_wait([this, self, closeAfter, held](std::error_code e) {
            if (!e)
                replyOnceReleased(closeAfter, held);
        });
    }

    void writePieces(bool closeAfter)
    {
        if (pieces_.empty()) {
            if (resetAfter_) {
                std::error_code ignored;
                client_.set_option(asio::socket_base::linger(true, 0), ignored);
                client_.close(ignored);
                close();
            } else if (closeAfter)
                close();
            else if (step_ < script_.replies.size())
                handleRequests();
            else
                startTunnel();
            return;
        }
        auto self = shared_from_this();
        std::string piece = pieces_.front();
        pieces_.pop_front();
        auto bytes = std::make_shared<std::string>(std::move(piece));
        asio::async_write(client_, asio::buffer(*bytes),
                          [this, self, bytes, closeAfter](std::error_code error, std::size_t) {
                              if (error) {
                                  close();
                                  return;
                              }
                              if (pieces_.empty()) {
                                  writePieces(closeAfter);
                                  return;
                              }
                              timer_.expires_after(std::chrono::milliseconds(20));
                              timer_.async_wait([this, self, closeAfter](std::error_code e) {
                                  if (!e)
                                      writePieces(closeAfter);
                              });
                          });
    }

    void startTunnel()
    {
        std::string early;
        early.swap(request_);
        if (shared_->targetPort == 0) {
            if (!early.empty())
                shared_->update(index_, [&](Record& r) { r.tunnelBytes += early; });
            captureLoop();
            return;
        }
        auto self = shared_from_this();
        target_.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), shared_->targetPort),
                              [this, self, early](std::error_code error) {
                                  if (error) {
                                      close();
                                      return;
                                  }
                                  if (!early.empty())
                                      forward(early, target_, [this, self] { relayClient(); });
                                  else
                                      relayClient();
                                  relayTarget();
                              });
    }

    void captureLoop()
    {
        auto self = shared_from_this();
        client_.async_read_some(asio::buffer(buffer_), [this, self](std::error_code error, std::size_t n) {
            if (error) {
                close();
                return;
            }
            shared_->update(index_, [&](Record& r) { r.tunnelBytes.append(buffer_.data(), n); });
            captureLoop();
        });
    }

    void forward(const std::string& bytes, tcp::socket& to, std::function<void()> then)
    {
        auto copy = std::make_shared<std::string>(bytes);
        auto self = shared_from_this();
        asio::async_write(to, asio::buffer(*copy),
                          [this, self, copy, then](std::error_code error, std::size_t) {
                              if (error) {
                                  close();
                                  return;
                              }
                              then();
                          });
    }

    void relayClient()
    {
        auto self = shared_from_this();
        client_.async_read_some(asio::buffer(buffer_), [this, self](std::error_code error, std::size_t n) {
            if (error) {
                close();
                return;
            }
            std::string bytes(buffer_.data(), n);
            shared_->update(index_, [&](Record& r) { r.tunnelBytes += bytes; });
            forward(bytes, target_, [this, self] { relayClient(); });
        });
    }

    void relayTarget()
    {
        auto self = shared_from_this();
        target_.async_read_some(
            asio::buffer(targetBuffer_), [this, self](std::error_code error, std::size_t n) {
                if (error) {
                    close();
                    return;
                }
                forward(std::string(targetBuffer_.data(), n), client_, [this, self] { relayTarget(); });
            });
    }

    std::shared_ptr<ScriptedProxy::Shared> shared_;
    std::size_t index_;
    ConnectionScript script_;
    std::size_t step_ = 0;
    tcp::socket client_;
    tcp::socket target_;
    asio::steady_timer timer_;
    std::array<char, 16384> buffer_{};
    std::array<char, 16384> targetBuffer_{};
    std::string request_;
    std::deque<std::string> pieces_;
    bool resetAfter_ = false;
};

void accept(const std::shared_ptr<ScriptedProxy::Shared>& shared)
{
    shared->acceptor.async_accept([shared](std::error_code error, tcp::socket socket) {
        if (error)
            return;
        std::size_t index;
        {
            std::lock_guard lock(shared->mutex);
            index = shared->records.size();
            shared->records.emplace_back();
        }
        auto connection = std::make_shared<Connection>(shared, index, std::move(socket));
        std::weak_ptr<Connection> weak = connection;
        shared->closers.push_back([weak] {
            if (auto c = weak.lock())
                c->close();
        });
        connection->start();
        accept(shared);
    });
}

} // namespace

ScriptedProxy::ScriptedProxy(std::vector<ConnectionScript> scripts, std::uint16_t tunnelTargetPort)
    : shared_(std::make_shared<Shared>(std::move(scripts), tunnelTargetPort))
{
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    shared_->acceptor.open(endpoint.protocol());
    shared_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    shared_->acceptor.bind(endpoint);
    shared_->acceptor.listen();
    accept(shared_);
    thread_ = std::thread([shared = shared_] { shared->io.run(); });
}

ScriptedProxy::~ScriptedProxy()
{
    stop();
}

void ScriptedProxy::stop()
{
    if (!thread_.joinable())
        return;
    asio::post(shared_->io, [shared = shared_] {
        std::error_code ignored;
        shared->acceptor.close(ignored);
        for (auto& close : shared->closers)
            close();
        shared->closers.clear();
        shared->guard.reset();
    });
    thread_.join();
}

std::uint16_t ScriptedProxy::port() const
{
    return shared_->acceptor.local_endpoint().port();
}

std::size_t ScriptedProxy::connectionCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->records.size();
}

std::vector<std::string> ScriptedProxy::requests(std::size_t connection) const
{
    std::lock_guard lock(shared_->mutex);
    return connection < shared_->records.size() ? shared_->records[connection].requests
                                                : std::vector<std::string>{};
}

std::string ScriptedProxy::tunnelBytes(std::size_t connection) const
{
    std::lock_guard lock(shared_->mutex);
    return connection < shared_->records.size() ? shared_->records[connection].tunnelBytes : std::string{};
}

bool ScriptedProxy::waitForRequests(std::size_t connection, std::size_t count,
                                    std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] {
        return connection < shared_->records.size() && shared_->records[connection].requests.size() >= count;
    });
}

bool ScriptedProxy::waitForTunnelBytes(std::size_t connection, std::size_t count,
                                       std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] {
        return connection < shared_->records.size() &&
               shared_->records[connection].tunnelBytes.size() >= count;
    });
}

bool ScriptedProxy::waitClosed(std::size_t connection, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] {
        return connection < shared_->records.size() && shared_->records[connection].closed;
    });
}

std::string httpReply(const std::vector<std::string>& lines, const std::string& body)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text + "\r\n" + body;
}

} // namespace scriptedproxy
