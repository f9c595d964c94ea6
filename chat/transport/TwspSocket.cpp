#include "transport/TwspSocket.h"

#include "transport/TLS_Exception.h"
#include "transport/wspTips.h"

#include <asio/socket_base.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

TwspSocket::TwspSocket(asio::io_context& aIoContext, const TwspSSLConfig* aSettings) : ioContext(aIoContext)
{
    if (!aSettings) {
        tcpSocket = std::make_shared<TcpSocket>(ioContext);
        return;
    }
    try {
        sslContext.reset(wspTips::wspCreateSSLCTX(*aSettings, nullptr));
        if (!sslContext)
            return;
        sslStream = std::make_shared<SslStream>(ioContext, *sslContext);
    } catch (const TLS_Exception& e) {
        tlsErrorCode = e.code();
        tlsErrorText = e.what();
    }
}

TwspSocket::~TwspSocket()
{
    retiredSslStream.reset();
    retiredTcpSocket.reset();
    sslStream.reset();
    if (sslContext) {
        // The pass-phrase user data belongs to whoever built the context, not to the context.
        SSL_CTX_set_default_passwd_cb_userdata(sslContext->native_handle(), nullptr);
        sslContext.reset();
    }
    tcpSocket.reset();
}

TwspSocket::SslStream& TwspSocket::GetSSL()
{
    if (!sslStream)
        throw std::string("No SSL to return in GetSSL");
    return *sslStream;
}

TwspSocket::TcpSocket& TwspSocket::GetSocket()
{
    if (sslStream)
        return sslStream->next_layer();
    if (tcpSocket)
        return *tcpSocket;
    throw std::string("No sockets to return in GetSocket");
}

std::shared_ptr<void> TwspSocket::Lease() const
{
    if (sslStream)
        return sslStream;
    return tcpSocket;
}

void TwspSocket::CloseCurrent()
{
    std::error_code ignored;
    TcpSocket* socket = sslStream ? &sslStream->next_layer() : tcpSocket.get();
    if (socket && socket->is_open()) {
        socket->cancel(ignored);
        socket->close(ignored);
    }
}

void TwspSocket::Recreate()
{
    CloseCurrent();
    ++generation;
    if (sslStream) {
        retiredSslStream = std::move(sslStream);
    }
    if (tcpSocket) {
        retiredTcpSocket = std::move(tcpSocket);
    }
    if (sslContext)
        sslStream = std::make_shared<SslStream>(ioContext, *sslContext);
    else
        tcpSocket = std::make_shared<TcpSocket>(ioContext);
}

std::size_t TwspSocket::ReadBuffered(char* aData, std::size_t aSize)
{
    if (!sslStream || aSize == 0)
        return 0;
    SSL* ssl = sslStream->native_handle();
    // The stream's TLS object reads from a memory buffer that the stream fills from the
    // socket: what is in there (or left of a decrypted record) is read here directly, and
    // whatever needs the socket is left to the stream's next read.
    if (SSL_pending(ssl) <= 0 && BIO_ctrl_pending(SSL_get_rbio(ssl)) == 0)
        return 0;
    ERR_clear_error();
    std::size_t read = 0;
    if (SSL_read_ex(ssl, aData, aSize, &read) == 1)
        return read;
    ERR_clear_error();
    return 0;
}

void TwspSocket::Cancel()
{
    std::error_code ignored;
    if (sslStream)
        sslStream->next_layer().cancel(ignored);
    if (tcpSocket)
        tcpSocket->cancel(ignored);
}

void TwspSocket::SetSocketOptions()
{
    auto set = [](TcpSocket& socket) {
        std::error_code error;
        socket.set_option(asio::socket_base::keep_alive(true), error);
        if (!error)
            socket.set_option(asio::ip::tcp::no_delay(true), error);
        if (error)
            throw std::system_error(error, "set_option");
    };
    if (sslStream)
        set(sslStream->next_layer());
    if (tcpSocket)
        set(*tcpSocket);
}
