#include "net/TCPTunnelSocket.h"

#include "core/Clock.h"
#include "core/Results.h"
#include "net/TunnelForms.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {
constexpr int kDefaultSocketBuffer = 2000000;
constexpr uint64_t kNotConnectedPauseMs = 200;
constexpr uint32_t kReadWaitMs = 200;
} // namespace

CZEV_TCPTunnelSocket::CZEV_TCPTunnelSocket(IZEV_TunnelEvents2* events) : m_events(events) {}

CZEV_TCPTunnelSocket::~CZEV_TCPTunnelSocket()
{
    Stop();
}

bool CZEV_TCPTunnelSocket::Start()
{
    CZEV_AutoLock guard(m_restartLock);
    m_stopRequested = false;
    m_wake.Reset();
    return CZEV_MediaThread::Start();
}

bool CZEV_TCPTunnelSocket::Stop()
{
    CZEV_AutoLock guard(m_restartLock);
    // The connect loop looks at the request before each pause and attempt; the pause wakes at once.
    m_stopRequested = true;
    m_wake.Set();
    return CZEV_MediaThread::Stop();
}

int CZEV_TCPTunnelSocket::Restart()
{
    m_connected = false;
    Stop();
    return Start() ? 1 : 0;
}

void CZEV_TCPTunnelSocket::SetProxy(const char* host, uint16_t port, const char* user, const char* password)
{
    m_proxyHost = host ? host : "";
    m_proxyPort = port;
    if (user) {
        const std::string text = user;
        size_t separator = text.find('\\');
        if (separator == std::string::npos)
            separator = text.find('+');
        if (separator != std::string::npos) {
            m_proxyDomain = text.substr(0, separator);
            m_proxyUser = text.substr(separator + 1);
        } else {
            m_proxyDomain.clear();
            m_proxyUser = text;
        }
    }
    if (password)
        m_proxyPassword = password;
    m_useProxy = true;
}

std::string CZEV_TCPTunnelSocket::GetErrorText()
{
    CZEV_AutoLock guard(m_errorLock);
    return m_errorText;
}

void CZEV_TCPTunnelSocket::SetErrorText(const std::string& text)
{
    CZEV_AutoLock guard(m_errorLock);
    m_errorText = text;
}

uint32_t CZEV_TCPTunnelSocket::GetBufferedCount()
{
    CZEV_AutoLock guard(m_receiveLock);
    return m_buffered;
}

std::shared_ptr<CZEV_NetworkSocket> CZEV_TCPTunnelSocket::CurrentSocket()
{
    CZEV_AutoLock guard(m_socketLock);
    return m_socket;
}

std::shared_ptr<CZEV_NetworkSocket> CZEV_TCPTunnelSocket::ConnectedSocket(uint32_t& generation)
{
    // Only a socket the connect thread has finished with: a socket being opened or logged in is
    // the connect thread's alone, even when a reader saw the old connection up a moment ago.
    CZEV_AutoLock guard(m_socketLock);
    generation = m_generation;
    if (!m_connected || m_connectedGeneration != generation)
        return nullptr;
    return m_socket;
}

int CZEV_TCPTunnelSocket::GetLastSocketError()
{
    const auto socket = CurrentSocket();
    return socket ? socket->GetErrorCode() : 0;
}

bool CZEV_TCPTunnelSocket::OpenSocket(const std::string& host)
{
    m_connected = false;
    auto socket = std::make_shared<CZEV_NetworkSocket>();
    const bool v6 = host.find(':') != std::string::npos;
    bool ok = socket->OpenTCP(v6 ? "::" : nullptr);
    ok = ok && socket->SetReceiveBufferSize(receiveBufferSize ? static_cast<int>(receiveBufferSize)
                                                              : kDefaultSocketBuffer) == ZEV_S_OK;
    ok = ok && socket->SetSendBufferSize(sendBufferSize ? static_cast<int>(sendBufferSize)
                                                        : kDefaultSocketBuffer) == ZEV_S_OK;
    // A reader or writer still on the old socket keeps it until it returns.
    CZEV_AutoLock guard(m_socketLock);
    m_socket = std::move(socket);
    m_proxyLeftover.clear();
    ++m_generation;
    return ok;
}

bool CZEV_TCPTunnelSocket::WriteWhole(CZEV_NetworkSocket& socket, const uint8_t* data, uint32_t length)
{
    uint32_t written = 0;
    while (written < length) {
        const int sent = socket.TrySendTCP(data + written, length - written);
        if (sent < 0 || (sent == 0 && StopRequested()))
            return false;
        written += static_cast<uint32_t>(sent);
    }
    return true;
}

bool CZEV_TCPTunnelSocket::ConnectAttempt()
{
    if (m_useProxy) {
        // The proxy is used by every attempt, and a proxy name is resolved.
        const std::string address = CZEV_NetworkSocket::ResolveHostName(m_proxyHost.c_str());
        if (address.empty() || !OpenSocket(address)) {
            SetErrorText("Proxy login : Creating TCP socket : " + m_proxyHost);
            return false;
        }
        const int result = CurrentSocket()->ConnectTCP(address.c_str(), m_proxyPort);
        if (result != ZEV_S_OK) {
            SetErrorText("Proxy login : connect() failed : " + std::to_string(result));
            return false;
        }
        return ProxyLogin();
    }
    if (!OpenSocket(destinationHost)) {
        SetErrorText("TCPTunnel : Creating TCP socket : " + destinationHost);
        return false;
    }
    const int result = CurrentSocket()->ConnectTCP(destinationHost.c_str(), destinationPort);
    if (result != ZEV_S_OK) {
        SetErrorText("TCPTunnel : connect(" + destinationHost + ":" + std::to_string(destinationPort) +
                     ") failed : " + std::to_string(result));
        return false;
    }
    return true;
}

int CZEV_TCPTunnelSocket::Step()
{
    const int64_t start = zev::MonotonicMs();
    bool first = true;
    bool up = false;
    while (!up) {
        if (zev::MonotonicMs() - start >= kConnectWindowMs || StopRequested())
            break;
        if (!first) {
            m_wake.Wait(kRetryPauseMs);
            if (StopRequested())
                break;
        }
        first = false;
        up = ConnectAttempt();
    }
    if (up) {
        // Frames are written whole and carry media: one held back to be joined with the next
        // only adds latency (and, with the peer's delayed acknowledgements, stalls the stream).
        CurrentSocket()->SetNoDelay(true);
    }
    if (up && tunnelMarker != 0) {
        // Written before the connection counts as up, so that no frame can go ahead of it.
        const auto socket = CurrentSocket();
        up = WriteWhole(*socket, &tunnelMarker, 1);
        if (!up)
            SetErrorText("TCPTunnel : sending the tunnel marker failed : " + socket->GetErrorText());
    }
    if (up) {
        {
            CZEV_AutoLock guard(m_socketLock);
            m_connectedGeneration = m_generation;
        }
        m_connected = true;
        if (const auto onConnect = m_events ? m_events->OnConnect.load() : nullptr)
            onConnect(destinationHost.c_str(), destinationPort);
    } else if (const auto onDisconnect = m_events ? m_events->OnDisconnect.load() : nullptr) {
        onDisconnect(destinationHost.c_str(), GetLastSocketError());
    }
    return kZEV_ThreadEnd;
}

int CZEV_TCPTunnelSocket::SendAll(const uint8_t* data, uint32_t length, uint32_t requiredGeneration,
                                  bool midFrame)
{
    if (!m_connected) {
        CZEV_Time::Sleep(kNotConnectedPauseMs);
        return 0;
    }
    uint32_t generation = 0;
    const auto socket = ConnectedSocket(generation);
    if (!socket) {
        CZEV_Time::Sleep(kNotConnectedPauseMs);
        return 0;
    }
    if (requiredGeneration != 0 && generation != requiredGeneration)
        return 0; // the rest of a frame of a connection that is gone
    uint32_t written = 0;
    // Real time, whatever a test does to the media clock.
    auto lastProgress = std::chrono::steady_clock::now();
    while (written < length) {
        if (m_abortSends) {
            if (written == 0 && !midFrame)
                return 0;
            // Half a frame on the wire: the stream cannot go on.
            SetErrorText("TCPTunnel : sending stopped within a frame, connection closed.");
            return Restart();
        }
        const int sent = socket->TrySendTCP(data + written, length - written);
        if (sent > 0) {
            written += static_cast<uint32_t>(sent);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (sent == 0) {
            if (std::chrono::steady_clock::now() - lastProgress < std::chrono::milliseconds(kSendStallMs))
                continue;
            SetErrorText("TCPTunnel : the peer took nothing for " + std::to_string(kSendStallMs) +
                         " ms, connection closed.");
            return Restart();
        }
        // Another thread found the connection lost: what was written is all this write does.
        if (!m_connected)
            return static_cast<int>(written);
        // A stream error, or any other failure of the socket: it cannot take the rest.
        if (sent != CZEV_NetworkSocket::kStreamError)
            SetErrorText("TCPTunnel : sending failed (" + std::to_string(sent) + "), connection closed.");
        return Restart();
    }
    return static_cast<int>(written);
}

int CZEV_TCPTunnelSocket::BuildFrame(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind)
{
    std::string refusal;
    const int built =
        ZEV_WriteTunnelPacket(*this, m_frameBuffer, 2, m_plainBuffer, data, length, port, kind, &refusal);
    if (built == kEncryptError || built == kDigestError)
        return built;
    if (built <= 0) {
        SetErrorText("TCPTunnel : packet refused" + (refusal.empty() ? std::string(".") : " : " + refusal));
        return -1;
    }
    if (static_cast<uint32_t>(built) > kMaxFrame) {
        // The receiver reads the prefix as signed 16 bits: a longer frame would break the stream.
        SetErrorText("TCPTunnel : frame longer than 32767 bytes.");
        return -1;
    }
    uint8_t* frame = m_frameBuffer.GetData();
    frame[0] = static_cast<uint8_t>(built);
    frame[1] = static_cast<uint8_t>(built >> 8);
    return built + 2;
}

void CZEV_TCPTunnelSocket::FlushPendingLocked()
{
    if (m_pending.empty())
        return;
    // Whatever the outcome, the rest is written or its connection given up.
    SendAll(m_pending.data(), static_cast<uint32_t>(m_pending.size()), m_pendingGeneration, true);
    m_pending.clear();
    m_hasPending = false;
}

void CZEV_TCPTunnelSocket::FlushPending()
{
    CZEV_AutoLock guard(m_sendLock);
    FlushPendingLocked();
}

int CZEV_TCPTunnelSocket::WritePacket(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind)
{
    CZEV_AutoLock guard(m_sendLock);
    FlushPendingLocked();
    const int whole = BuildFrame(data, length, port, kind);
    if (whole < 0)
        return whole;
    const int sent = SendAll(m_frameBuffer.GetData(), static_cast<uint32_t>(whole));
    return cryptoType >= 8 ? sent : 1;
}

int CZEV_TCPTunnelSocket::TryWritePacket(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind)
{
    std::unique_lock<std::mutex> guard(m_sendLock.Native(), std::try_to_lock);
    if (!guard.owns_lock() || !m_pending.empty() || !m_connected)
        return kBusy;
    uint32_t generation = 0;
    const auto socket = ConnectedSocket(generation);
    if (!socket)
        return kBusy;
    const int whole = BuildFrame(data, length, port, kind);
    if (whole < 0)
        return whole;
    const int sent = socket->SendNowTCP(m_frameBuffer.GetData(), static_cast<uint32_t>(whole));
    if (sent != whole) {
        // The socket took part of the frame or none (full, or failed): the rest is written by the
        // next writer, who also meets the failure and renews the connection.
        const uint32_t taken = sent > 0 ? static_cast<uint32_t>(sent) : 0;
        m_pending.assign(m_frameBuffer.GetData() + taken, m_frameBuffer.GetData() + whole);
        m_pendingGeneration = generation;
        m_hasPending = true;
    }
    return cryptoType >= 8 ? whole : 1;
}

int CZEV_TCPTunnelSocket::ReadStream()
{
    CZEV_AutoLock guard(m_receiveLock);
    if (!m_connected) {
        CZEV_Time::Sleep(kNotConnectedPauseMs);
        return 0;
    }
    uint32_t generation = 0;
    const auto socket = ConnectedSocket(generation);
    if (!socket) {
        CZEV_Time::Sleep(kNotConnectedPauseMs);
        return 0;
    }
    if (generation != m_readGeneration) {
        // A new connection: what the old one left is no part of its stream; what the proxy sent
        // after its answer is.
        m_readGeneration = generation;
        CZEV_AutoLock socketGuard(m_socketLock);
        const size_t carried = std::min(m_proxyLeftover.size(), m_stream.size());
        std::memcpy(m_stream.data(), m_proxyLeftover.data(), carried);
        m_streamStart = 0;
        m_buffered = static_cast<uint32_t>(carried);
        m_proxyLeftover.clear();
    }
    CompactStream();
    const int received = socket->ReceiveTCP(m_stream.data() + m_buffered,
                                            ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE - m_buffered, kReadWaitMs);
    if (received >= 0) {
        m_buffered += static_cast<uint32_t>(received);
        return static_cast<int>(m_buffered);
    }
    if (!m_connected)
        return 0; // the sender found the connection lost; the connect thread renews it
    if (received == CZEV_NetworkSocket::kStreamError) {
        // Whole frames already read (the proxy's leftover among them) are still taken; the next
        // connection's first read replaces what is left.
        return Restart();
    }
    return received;
}

void CZEV_TCPTunnelSocket::CompactStream()
{
    // Frames are taken off the front by moving its start; what is left moves down once per read.
    if (m_streamStart > 0 && m_buffered > 0)
        std::memmove(m_stream.data(), m_stream.data() + m_streamStart, m_buffered);
    m_streamStart = 0;
}

int CZEV_TCPTunnelSocket::FrontFrame(const uint8_t*& frame, uint32_t& length)
{
    if (m_buffered < 2)
        return 0;
    const uint8_t* front = m_stream.data() + m_streamStart;
    const auto prefix = static_cast<int16_t>(static_cast<uint16_t>(front[0] | front[1] << 8));
    if (prefix < 0) {
        SetErrorText("TCPTunnel : stream error, connection closed.");
        m_buffered = 0;
        m_streamStart = 0;
        Restart();
        return -1;
    }
    length = static_cast<uint32_t>(prefix);
    if (m_buffered < length + 2)
        return 0;
    frame = front + 2;
    return 1;
}

void CZEV_TCPTunnelSocket::DropFrontFrame(uint32_t length)
{
    m_streamStart += length + 2;
    m_buffered -= length + 2;
    if (m_buffered == 0)
        m_streamStart = 0;
}

int CZEV_TCPTunnelSocket::ExtractFrame(uint8_t* out, uint32_t& capacity)
{
    CZEV_AutoLock guard(m_receiveLock);
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    const int front = FrontFrame(frame, length);
    if (front <= 0)
        return front;
    int result = -1;
    if (length <= capacity && out) {
        std::memcpy(out, frame, length);
        capacity = length;
        result = 1;
    }
    DropFrontFrame(length);
    return result;
}

uint32_t CZEV_TCPTunnelSocket::FeedStream(const uint8_t* data, uint32_t length)
{
    CZEV_AutoLock guard(m_receiveLock);
    CompactStream();
    const uint32_t taken = std::min(length, ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE - m_buffered);
    if (data && taken > 0)
        std::memcpy(m_stream.data() + m_buffered, data, taken);
    m_buffered += data ? taken : 0;
    return data ? taken : 0;
}

int CZEV_TCPTunnelSocket::TakePacket(CZEV_TunnelPacket& packet)
{
    // The frame is read where it lies in the stream buffer (the crypto lock is taken inside).
    CZEV_AutoLock guard(m_receiveLock);
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    const int front = FrontFrame(frame, length);
    if (front <= 0)
        return front;
    const int read = length == 0 ? -1 : ZEV_ReadTunnelPacket(*this, frame, length, packet, false);
    DropFrontFrame(length);
    return read < 0 ? -1 : 1;
}
