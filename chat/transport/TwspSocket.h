#pragma once
// The network objects of one transport session: the TLS context and either a TLS stream over a
// TCP socket (with TLS settings) or a plain TCP socket (without). The configuration is fixed at
// construction: TLS, plain, or a failed TLS set-up that has neither stream nor socket.
//
// Threading: no lock. The session constructs and destroys it on its owner's thread and calls
// Recreate while the channel is closed or from its handlers on the I/O thread; the channel and
// the proxy client use the sockets only on the I/O thread.
#include "base/TwspSSLConfig.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <cstdint>
#include <memory>
#include <string>

class TwspSocket
{
public:
    using TcpSocket = asio::ip::tcp::socket;
    using SslStream = asio::ssl::stream<TcpSocket>;

    // aSettings null: plain TCP. A TLS_Exception from building the context is kept in
    // tlsErrorCode / tlsErrorText and the holder is left without stream and socket.
    TwspSocket(asio::io_context& aIoContext, const TwspSSLConfig* aSettings);
    TwspSocket(const TwspSocket&) = delete;
    TwspSocket& operator=(const TwspSocket&) = delete;
    virtual ~TwspSocket();

    // Throw a std::string (not an exception class) when there is nothing to hand out.
    SslStream& GetSSL();
    TcpSocket& GetSocket();

    // Fresh socket objects before a new connection attempt; the replaced one is kept until the
    // next Recreate, so that its cancelled operations can still complete.
    void Recreate();
    // Cancels every pending operation; errors are ignored.
    void Cancel();
    // SO_KEEPALIVE and TCP_NODELAY on each TCP socket held; asio's system_error ("set_option")
    // when a socket is not open.
    void SetSocketOptions();

    bool HasSSL() const { return sslStream != nullptr; }
    bool HasSocket() const { return sslStream != nullptr || tcpSocket != nullptr; }
    bool HasRetired() const { return retiredSslStream != nullptr || retiredTcpSocket != nullptr; }

    std::int32_t TlsErrorCode() const { return tlsErrorCode; }
    const std::string& TlsErrorText() const { return tlsErrorText; }

private:
    std::unique_ptr<SslStream> sslStream;
    std::unique_ptr<SslStream> retiredSslStream;
    std::unique_ptr<TcpSocket> tcpSocket;
    std::unique_ptr<TcpSocket> retiredTcpSocket;
    std::unique_ptr<asio::ssl::context> sslContext;
    asio::io_context& ioContext;
    std::int32_t tlsErrorCode = 0;
    std::string tlsErrorText;
};
