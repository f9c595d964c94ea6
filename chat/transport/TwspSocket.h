#pragma once
// The network objects of one transport session: the TLS context and either a TLS stream over a
// TCP socket (with TLS settings) or a plain TCP socket (without). The configuration is fixed at
// construction: TLS, plain, or a failed TLS set-up that has neither stream nor socket.
//
// Threading: no lock. The session constructs and destroys it on its owner's thread and calls
// Recreate while the channel is closed or from its handlers on the I/O thread; the channel and
// the proxy client use the sockets only on the I/O thread.
//
// Lifetime: every asynchronous operation on a stream holds a Lease of it, so a stream that
// Recreate retires lives until the last completion on it has run, however soon it is renewed
// again. Generation tells a completion whether its stream is still the current one.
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

    // Fresh socket objects before a new connection attempt. The replaced connection is
    // cancelled and closed first: nothing more is read from or written to it, and its pending
    // operations complete as aborted.
    void Recreate();
    // Counts the renewals: a completion started under another generation belongs to an
    // abandoned connection.
    std::uint32_t Generation() const { return generation; }
    // Keeps the current stream alive for as long as the lease is held (null without one).
    std::shared_ptr<void> Lease() const;
    // Cancels every pending operation; errors are ignored.
    void Cancel();
    // SO_KEEPALIVE and TCP_NODELAY on each TCP socket held; asio's system_error ("set_option")
    // when a socket is not open.
    void SetSocketOptions();

    // TLS only: up to aSize bytes of the records the stream has already taken off the socket,
    // decrypted without any socket I/O; 0 when a read would have to wait for the socket, on a
    // plain connection, or on any TLS error (which the next read of the stream reports).
    // I/O thread, between reads: never while an asynchronous read is pending on the stream.
    std::size_t ReadBuffered(char* aData, std::size_t aSize);

    bool HasSSL() const { return sslStream != nullptr; }
    bool HasSocket() const { return sslStream != nullptr || tcpSocket != nullptr; }
    bool HasRetired() const { return retiredSslStream != nullptr || retiredTcpSocket != nullptr; }

    std::int32_t TlsErrorCode() const { return tlsErrorCode; }
    const std::string& TlsErrorText() const { return tlsErrorText; }

private:
    void CloseCurrent();

    std::shared_ptr<SslStream> sslStream;
    std::shared_ptr<SslStream> retiredSslStream;
    std::shared_ptr<TcpSocket> tcpSocket;
    std::shared_ptr<TcpSocket> retiredTcpSocket;
    std::uint32_t generation = 0;
    std::unique_ptr<asio::ssl::context> sslContext;
    asio::io_context& ioContext;
    std::int32_t tlsErrorCode = 0;
    std::string tlsErrorText;
};
