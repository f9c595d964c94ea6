#include "net/Tunnel.h"

#include "core/Clock.h"
#include "core/Results.h"
#include "media/ThreadPriority.h"

#include <array>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kIdlePassMs = 20;
constexpr uint64_t kNoTransportPauseMs = 10;
constexpr uint32_t kPacketRoom = 65535;
// UDP reads closer together than this count as dense traffic, which is let gather this long
// after each read (a packet waits at most about that, plus the timer's slack).
constexpr int64_t kDenseReadGapNs = 1000000;
constexpr std::chrono::microseconds kGatherPause{50};

bool IsLegacyKeyed(uint32_t cryptoType)
{
    return cryptoType >= 1 && cryptoType <= 6;
}

const char* UdpSendError(int result)
{
    if (result == CZEV_TunnelSocket::kEncryptError)
        return "Tunnel : Sending packet error : sslEncrypt error";
    if (result == CZEV_TunnelSocket::kDigestError)
        return "Tunnel : Sending packet error : SSL_Digest error";
    return "Tunnel : Sending packet error";
}

const char* TcpSendError(int result)
{
    if (result == CZEV_TCPTunnelSocket::kEncryptError)
        return "TCPTunnel : Sending packet error : sslEncrypt error";
    if (result == CZEV_TCPTunnelSocket::kDigestError)
        return "TCPTunnel : Sending packet error : SSL_Digest error";
    if (result == -4)
        return "TCPTunnel : Sending packet error : reconnection error";
    return "TCPTunnel : Sending packet error";
}

template <typename Transport>
void KeyLegacy(Transport& transport, uint32_t cryptoType, const std::string& key)
{
    if (cryptoType <= 7) {
        transport.sendCipher.SetKey(key, cryptoType);
        transport.receiveCipher.SetKey(key, cryptoType);
    }
    transport.cryptoType = cryptoType;
}

} // namespace

// ---- threads

CZEV_TunnelSenderThread::CZEV_TunnelSenderThread(std::shared_ptr<CZEV_Tunnel> tunnel)
    : m_tunnel(std::move(tunnel))
{
}

CZEV_TunnelSenderThread::~CZEV_TunnelSenderThread()
{
    Stop();
}

int CZEV_TunnelSenderThread::Step()
{
    if (!m_raised) {
        ZEV_SetOwnThreadPriority(ZEV_THREAD_PRIORITY_HIGHEST);
        m_raised = true;
    }
    return m_tunnel->SendLoop();
}

CZEV_TunnelReceiverThread::CZEV_TunnelReceiverThread(std::shared_ptr<CZEV_Tunnel> tunnel)
    : m_tunnel(std::move(tunnel))
{
}

CZEV_TunnelReceiverThread::~CZEV_TunnelReceiverThread()
{
    Stop();
}

int CZEV_TunnelReceiverThread::Step()
{
    if (!m_raised) {
        ZEV_SetOwnThreadPriority(ZEV_THREAD_PRIORITY_HIGHEST);
        m_raised = true;
    }
    return m_tunnel->ReceiveLoop();
}

CZEV_TunnelSocketSenderThread::CZEV_TunnelSocketSenderThread(std::shared_ptr<CZEV_Tunnel> tunnel,
                                                             uint16_t port, const std::string& address)
    : m_tunnel(std::move(tunnel)), m_port(port), m_address(address)
{
    const std::vector<uint8_t> room(kPacketRoom);
    m_packet.Set(room.data(), kPacketRoom, ZEV_TunnelAddress{address, port});
    try {
        m_socket = std::make_unique<CZEV_Socket>();
        m_socket->Bind(address.empty() ? "0.0.0.0" : address.c_str(), port);
        m_socket->SetReceiveBufferSize(CZEV_Tunnel::kSocketBufferBytes);
        m_bound = true;
    } catch (const base_exception& e) {
        m_tunnel->ReportError(CZEV_Tunnel::ExceptionText(e));
    }
    if (m_bound)
        Start();
}

CZEV_TunnelSocketSenderThread::~CZEV_TunnelSocketSenderThread()
{
    Stop();
}

int CZEV_TunnelSocketSenderThread::Step()
{
    const int received = m_socket->ReceivePacket(m_packet);
    return m_tunnel->SendPacket(m_packet, received <= 0) == kZEV_ThreadEnd ? kZEV_ThreadEnd : 0;
}

// ---- the tunnel

CZEV_Tunnel::CZEV_Tunnel()
{
    try {
        m_internalSocket = std::make_unique<CZEV_Socket>();
        m_internalSocket->SetSendBufferSize(kSocketBufferBytes);
    } catch (const base_exception&) {
        // No events record is set yet: nothing to report to. A missing socket drops what it
        // would have carried.
    }
}

CZEV_Tunnel::~CZEV_Tunnel()
{
    Stop();
    {
        CZEV_AutoLock guard(m_listenerLock);
        m_listeners.clear();
    }
    {
        CZEV_AutoLock guard(m_stackLock);
        for (auto& [address, stack] : m_receiveStacks) {
            stack->ReceiveQueue().Clear();
            stack->SendQueue().Clear();
        }
        m_receiveStacks.clear();
    }
    {
        CZEV_AutoLock guard(m_sendStackLock);
        for (auto& stack : m_sendStacks) {
            stack->ReceiveQueue().Clear();
            stack->SendQueue().Clear();
        }
        m_sendStacks.clear();
    }
    if (m_udp && CZEV_NetworkSocket::IsMulticastAddress(m_destinationAddress.c_str()))
        m_udp->Network().LeaveMulticastGroup(m_destinationAddress.c_str());
    m_internalSocket.reset();
    m_udp.reset();
    m_tcp.reset();
}

std::string CZEV_Tunnel::ExceptionText(const base_exception& e)
{
    std::string text = "Exception : ";
    text += e.GetMessageText() ? e.GetMessageText() : "";
    text += "\nFile : ";
    text += e.GetFile() ? e.GetFile() : "";
    text += "\nLine : " + std::to_string(e.GetLine()) + "\n";
    return text;
}

void CZEV_Tunnel::ReportError(const std::string& text)
{
    if (const auto onError = m_events ? m_events->OnError.load() : nullptr)
        onError(text.c_str(), ZEV_E_FAIL);
}

void CZEV_Tunnel::SetSourceTag(uint64_t tag)
{
    m_sourceTag = tag;
    if (m_udp)
        m_udp->sourceTag = tag;
    if (m_tcp)
        m_tcp->sourceTag = tag;
}

void CZEV_Tunnel::SetListenAddress(const std::string& address)
{
    CZEV_AutoLock guard(m_listenerLock);
    m_listenAddress = address;
}

std::string CZEV_Tunnel::GetLastSendError()
{
    CZEV_AutoLock guard(m_lastSendErrorLock);
    return m_lastSendError;
}

void CZEV_Tunnel::SetLastSendError(const std::string& text)
{
    CZEV_AutoLock guard(m_lastSendErrorLock);
    m_lastSendError = text;
}

std::string CZEV_Tunnel::DestinationAddress()
{
    CZEV_AutoLock guard(m_destinationLock);
    return m_destinationAddress;
}

uint32_t CZEV_Tunnel::DestinationPort()
{
    CZEV_AutoLock guard(m_destinationLock);
    return m_destinationPort;
}

void CZEV_Tunnel::CopyDestinationToUdp()
{
    CZEV_AutoLock guard(m_destinationLock);
    m_udp->SetDestination(m_destinationAddress, m_destinationPort);
}

void CZEV_Tunnel::SetupUDP(const char* destination, const char* receiveAddress, uint32_t destinationPort,
                           uint32_t cryptoType, const std::string& key, uint32_t localPort)
{
    CZEV_AutoLock guard(m_tunnelLock);
    // Also refused while the threads exist: the send loop uses the transport being replaced.
    if (m_receiving || m_sender || m_receiver)
        throw exc_ZEVTunnel(__LINE__, "Can't set tunnel if tunnel is started");
    if (IsLegacyKeyed(cryptoType) && key.empty())
        throw exc_ZEVTunnel(__LINE__, "Empty tunnel key text.");
    m_udp.reset();
    m_udp = std::make_unique<CZEV_TunnelSocket>();
    m_udp->sourceTag = m_sourceTag;
    KeyLegacy(*m_udp, cryptoType, key);
    try {
        m_udp->SetReceiveBufferSize(kSocketBufferBytes);
        m_udp->SetSendBufferSize(kSocketBufferBytes);
    } catch (const base_exception& e) {
        ReportError(ExceptionText(e));
    }
    if (destination && *destination) {
        {
            const std::string resolved = CZEV_NetworkSocket::ResolveHostName(destination);
            CZEV_AutoLock destinationGuard(m_destinationLock);
            m_destinationPort = destinationPort;
            m_destinationAddress = destination;
            m_destinationIp = resolved.empty() ? std::string(destination) : resolved;
        }
        m_multicastDestination = CZEV_NetworkSocket::IsMulticastAddress(destination);
        m_canSend = true;
        if (CZEV_NetworkSocket::IsMulticastAddress(destination)) {
            m_udp->SetMulticastInterface(m_multicastInterface.c_str());
        } else if (m_connectFlag) {
            const int result = m_udp->ConnectTo(destination, static_cast<uint16_t>(destinationPort));
            if (result != ZEV_S_OK)
                ReportError("Tunnel : connect(" + std::string(destination) + ":" +
                            std::to_string(destinationPort) + ") failed : " + std::to_string(result) + " : " +
                            m_udp->Network().GetErrorText());
        }
    } else {
        m_canSend = false;
    }
    if (receiveAddress && *receiveAddress && CZEV_NetworkSocket::IsMulticastAddress(receiveAddress)) {
        m_udp->Bind(m_listenAddress.c_str(), static_cast<uint16_t>(localPort));
        m_udp->multicastGroup = receiveAddress;
        m_udp->JoinMulticastGroup(receiveAddress);
        m_udp->DisableMulticastLoop();
    }
}

void CZEV_Tunnel::SetupTCP(const char* server, uint32_t serverPort, uint32_t cryptoType,
                           const std::string& key, const char* proxy, uint32_t proxyPort,
                           const char* proxyUser, const char* proxyPassword)
{
    CZEV_AutoLock guard(m_tunnelLock);
    if (m_receiving || m_sender || m_receiver)
        throw exc_ZEVTunnel(__LINE__, "Can't set tunnel if tunnel is started");
    if (IsLegacyKeyed(cryptoType) && key.empty())
        throw exc_ZEVTunnel(__LINE__, "Empty tunnel key text.");
    m_tcp.reset();
    m_tcp = std::make_unique<CZEV_TCPTunnelSocket>(m_events);
    m_tcp->sourceTag = m_sourceTag;
    KeyLegacy(*m_tcp, cryptoType, key);
    m_tcp->receiveBufferSize = kSocketBufferBytes;
    m_tcp->sendBufferSize = kSocketBufferBytes;
    m_tcp->tunnelMarker = 2;
    m_tcpDestination = server ? server : "";
    m_tcpDestinationPort = serverPort;
    if (m_tcpDestination.empty() || serverPort == 0)
        throw exc_ZEVTunnel(__LINE__, "No TCP destination address/port.");
    const bool viaProxy = proxy && *proxy;
    if (viaProxy)
        m_tcp->SetProxy(proxy, static_cast<uint16_t>(proxyPort), proxyUser, proxyPassword);
    m_tcp->destinationPort = static_cast<uint16_t>(serverPort);
    // The proxy is asked for the server by the name as configured.
    m_tcp->destinationHost = viaProxy ? m_tcpDestination : CZEV_NetworkSocket::ResolveHostName(server);
    m_tcp->Stop();
    m_canSend = m_tcp->Start();
}

void CZEV_Tunnel::SetCryptoContext(uint32_t id, const uint8_t* masterKey, uint32_t masterKeyLength,
                                   const uint8_t* masterSalt, uint32_t masterSaltLength,
                                   uint32_t keyDerivationRate)
{
    if (m_udp)
        m_udp->AddCryptoContext(id, masterKey, masterKeyLength, masterSalt, masterSaltLength,
                                keyDerivationRate);
    if (m_tcp)
        m_tcp->AddCryptoContext(id, masterKey, masterKeyLength, masterSalt, masterSaltLength,
                                keyDerivationRate);
}

bool CZEV_Tunnel::Start()
{
    CZEV_AutoLock guard(m_tunnelLock);
    if (m_sender || m_receiver)
        return true;
    m_senderStop = false;
    m_receiverStop = false;
    m_sender = std::make_unique<CZEV_TunnelSenderThread>(shared_from_this());
    m_sender->Start();
    m_receiver = std::make_unique<CZEV_TunnelReceiverThread>(shared_from_this());
    m_receiver->Start();
    m_directSend = true;
    return true;
}

bool CZEV_Tunnel::IsSenderThreadRunning()
{
    CZEV_AutoLock guard(m_tunnelLock);
    return m_sender && m_sender->IsRunning();
}

bool CZEV_Tunnel::IsReceiverThreadRunning()
{
    CZEV_AutoLock guard(m_tunnelLock);
    return m_receiver && m_receiver->IsRunning();
}

void CZEV_Tunnel::Stop()
{
    CZEV_AutoLock guard(m_tunnelLock);
    {
        std::unique_lock<std::shared_mutex> gate(m_directGate);
        m_directSend = false;
    }
    m_senderStop = true;
    // A write towards a peer that stopped reading gives up at once, so the join is short.
    if (m_tcp)
        m_tcp->AbortSends(true);
    if (m_sender) {
        m_sender->Stop();
        m_sender.reset();
    }
    if (m_tcp)
        m_tcp->AbortSends(false);
    m_receiverStop = true;
    if (m_receiver) {
        m_receiver->Stop();
        m_receiver.reset();
    }
    StopRecording();
}

void CZEV_Tunnel::Shutdown()
{
    Stop();
    std::map<std::string, std::unique_ptr<CZEV_TunnelSocketSenderThread>> listeners;
    {
        CZEV_AutoLock guard(m_listenerLock);
        listeners.swap(m_listeners);
    }
    // Stopped outside the lock: a last step may still be sending.
    for (auto& [key, listener] : listeners)
        listener->Stop();
}

// ---- listeners

std::string CZEV_Tunnel::ListenerKey(const std::string& address, uint16_t port)
{
    return (address.empty() ? std::string("0") : address) + ":" + std::to_string(port);
}

void CZEV_Tunnel::AddSocketListener(uint16_t port, const char* address)
{
    CZEV_AutoLock guard(m_listenerLock);
    if (address)
        m_listenAddress = address;
    const std::string key = ListenerKey(m_listenAddress, port);
    if (m_listeners.count(key) != 0)
        return;
    m_listeners.emplace(
        key, std::make_unique<CZEV_TunnelSocketSenderThread>(shared_from_this(), port, m_listenAddress));
}

void CZEV_Tunnel::RemoveSocketListener(uint16_t port, const char* address)
{
    std::unique_ptr<CZEV_TunnelSocketSenderThread> listener;
    {
        CZEV_AutoLock guard(m_listenerLock);
        if (address)
            m_listenAddress = address;
        const auto found = m_listeners.find(ListenerKey(m_listenAddress, port));
        if (found == m_listeners.end())
            return;
        listener = std::move(found->second);
        m_listeners.erase(found);
    }
    // Stopped outside the lock: its last step may still be sending.
    listener->Stop();
}

size_t CZEV_Tunnel::ListenerCount()
{
    CZEV_AutoLock guard(m_listenerLock);
    return m_listeners.size();
}

bool CZEV_Tunnel::HasListener(const std::string& key)
{
    CZEV_AutoLock guard(m_listenerLock);
    return m_listeners.count(key) != 0;
}

// ---- socket stacks

void CZEV_Tunnel::CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack,
                                    const ZEV_TunnelAddress& address)
{
    if (address.port == 0) {
        auto created = std::make_shared<CZEV_TunnelStack>();
        created->SetSendNotifier(m_sendWake);
        created->SetDirectSender(weak_from_this());
        CZEV_AutoLock guard(m_sendStackLock);
        m_sendStacks.push_back(created);
        stack = created;
        return;
    }
    CZEV_AutoLock guard(m_stackLock);
    auto& entry = m_receiveStacks[{std::string(), address.port}];
    if (!entry)
        entry = std::make_shared<CZEV_TunnelStack>();
    stack = entry;
}

bool CZEV_Tunnel::ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>& stack)
{
    if (!stack)
        return true;
    {
        CZEV_AutoLock guard(m_stackLock);
        for (auto it = m_receiveStacks.begin(); it != m_receiveStacks.end(); ++it) {
            if (it->second.get() == stack.get()) {
                it->second->ReceiveQueue().Clear();
                it->second->SendQueue().Clear();
                m_receiveStacks.erase(it);
                return true;
            }
        }
    }
    CZEV_AutoLock guard(m_sendStackLock);
    for (auto it = m_sendStacks.begin(); it != m_sendStacks.end(); ++it) {
        if (it->get() == stack.get()) {
            m_sendStacks.erase(it);
            return true;
        }
    }
    return false;
}

void CZEV_Tunnel::SetLoopback(bool on, uint32_t port)
{
    CZEV_AutoLock guard(m_stackLock);
    const auto found = m_receiveStacks.find({std::string(), port});
    if (found != m_receiveStacks.end())
        found->second->SetLoopback(on);
}

// ---- recording

void CZEV_Tunnel::RecordPacket(uint32_t port, const uint8_t* payload, uint32_t length)
{
    CZEV_AutoLock guard(m_writer.RecorderLock());
    if (m_writer.GetState() == CZEV_IVCSaver::Recording)
        m_writer.AddPacket(ZEV_IVC_TUNNEL_PACKET, port, static_cast<int32_t>(length), payload);
}

bool CZEV_Tunnel::StopRecording()
{
    CZEV_AutoLock guard(m_writer.RecorderLock());
    return m_writer.Close();
}

// ---- sending

void CZEV_Tunnel::LoopBackAndRecord(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to)
{
    if (m_udp || m_tcp->IsConnected()) {
        CZEV_AutoLock guard(m_stackLock);
        const auto found = m_receiveStacks.find({std::string(), to.port});
        if (found != m_receiveStacks.end() && found->second->IsLoopback())
            found->second->ReceiveQueue().PushData(data, length, to);
    }
    RecordPacket(to.port, data, length);
}

void CZEV_Tunnel::LoopBackAndRecord(const CZEV_TunnelPacket& packet)
{
    if (m_udp || m_tcp->IsConnected()) {
        CZEV_AutoLock guard(m_stackLock);
        const auto found = m_receiveStacks.find({std::string(), packet.port});
        if (found != m_receiveStacks.end() && found->second->IsLoopback())
            found->second->ReceiveQueue().PushPacket(packet);
    }
    RecordPacket(packet.port, packet.GetData(), packet.GetLength());
}

bool CZEV_Tunnel::DispatchPacket(const CZEV_TunnelPacket& packet)
{
    CZEV_TunnelSocket* udp = m_udp.get();
    CZEV_TCPTunnelSocket* tcp = m_tcp.get();
    if (!udp && !tcp)
        return false;
    LoopBackAndRecord(packet);
    if (udp) {
        const int sent = udp->WritePacket(packet.GetData(), packet.GetLength(), packet.port, 0);
        if (sent > 0)
            return true;
        SetLastSendError(UdpSendError(sent));
        return false;
    }
    if (tcp->IsConnected()) {
        const int sent = tcp->WritePacket(packet.GetData(), packet.GetLength(), packet.port, 0);
        if (sent >= 0)
            return true;
        SetLastSendError(TcpSendError(sent));
        return false;
    }
    return true; // not connected yet: the packet goes nowhere, as a datagram would
}

bool CZEV_Tunnel::SendNow(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to)
{
    // Stop waits for a direct send under way and lets no new one start.
    std::shared_lock<std::shared_mutex> gate(m_directGate, std::try_to_lock);
    if (!gate.owns_lock() || !m_directSend || m_senderStop || !m_canSend)
        return false;
    try {
        if (m_udp) {
            // The destination goes in under the transport's send lock, which is only tried: the
            // send loop may be waiting in a write meanwhile.
            std::string address;
            uint32_t port = 0;
            {
                CZEV_AutoLock guard(m_destinationLock);
                address = m_destinationAddress;
                port = m_destinationPort;
            }
            const int sent = m_udp->TryWritePacket(data, length, to.port, 0, &address, port);
            if (sent == CZEV_TunnelSocket::kBusy)
                return false;
            LoopBackAndRecord(data, length, to);
            if (sent > 0)
                m_lastSend = zev::MonotonicMs();
            else
                SetLastSendError(UdpSendError(sent)); // as the send loop: a datagram lost
            return true;
        }
        if (!m_tcp)
            return false;
        const int sent = m_tcp->TryWritePacket(data, length, to.port, 0);
        // A refusal goes the send loop's way (which reports it) with nothing of it sent here.
        if (sent < 0)
            return false;
        if (m_tcp->HasPending())
            m_sendWake->Set(); // the sender finishes the frame
        LoopBackAndRecord(data, length, to);
        m_lastSend = zev::MonotonicMs();
        return true;
    } catch (const base_exception& e) {
        StopRecording();
        ReportError(ExceptionText(e));
        return true;
    } catch (...) {
        StopRecording();
        return true;
    }
}

bool CZEV_Tunnel::SendKeepAlive()
{
    static const uint8_t zero = 0;
    const uint32_t port = DestinationPort();
    if (m_udp) {
        const int sent = m_udp->WritePacket(&zero, 1, port, 1);
        if (sent <= 0)
            SetLastSendError(UdpSendError(sent));
    }
    if (m_tcp && m_tcp->IsConnected()) {
        const int sent = m_tcp->WritePacket(&zero, 1, port, 1);
        if (sent < 0) {
            SetLastSendError(TcpSendError(sent));
            return false;
        }
    }
    return true;
}

int CZEV_Tunnel::SendPacket(const CZEV_TunnelPacket& packet, bool idle)
{
    try {
        // Asked before the copy: once it says yes, the destination it was learnt with is there.
        if (!m_canSend)
            return 0;
        if (m_udp)
            CopyDestinationToUdp();
        const int64_t now = zev::MonotonicMs();
        if (idle) {
            if (now - m_lastSend.load() < kIdleSendMs)
                return 0;
            if (!SendKeepAlive())
                return kZEV_ThreadEnd;
            m_lastSend = now;
            return 0;
        }
        if (DispatchPacket(packet)) {
            m_lastSend = zev::MonotonicMs();
            return 0;
        }
        if (!m_tcp)
            return 0;
        ReportError(GetLastSendError() + " : " + m_tcp->GetErrorText());
        return kZEV_ThreadEnd;
    } catch (const base_exception& e) {
        StopRecording();
        ReportError(ExceptionText(e));
        return kZEV_ThreadEnd;
    } catch (...) {
        StopRecording();
        return kZEV_ThreadEnd;
    }
}

int CZEV_Tunnel::SendExternalPacket(const uint8_t* data, uint32_t length, uint32_t port)
{
    // Without data there is nothing to copy: the packet's old bytes must not leave instead.
    if (!data && length > 0)
        return ZEV_E_INVALIDARG;
    {
        // Answers to the host's packets come back to their port.
        CZEV_AutoLock guard(m_portsLock);
        m_sentExternalPorts.insert(port);
    }
    CZEV_AutoLock guard(m_externalLock);
    m_externalPacket.Set(data, length, ZEV_TunnelAddress{m_internalDestination, port});
    return SendPacket(m_externalPacket, false);
}

int CZEV_Tunnel::SendLoop()
{
    try {
        CZEV_TunnelPacket packet;
        std::vector<std::shared_ptr<CZEV_TunnelStack>> stacks;
        m_lastSend = zev::MonotonicMs() - kIdleSendMs;
        while (!m_senderStop) {
            // Read once per pass: a destination learnt after the copy below waits for the next
            // pass, so the keep-alive of this one never leaves for the address before it.
            const bool canSend = m_canSend;
            if (canSend && m_udp)
                CopyDestinationToUdp();
            bool busy = false;
            bool failed = false;
            if (m_tcp && m_tcp->HasPending()) {
                // A frame a direct send left unfinished goes out before anything else.
                m_tcp->FlushPending();
                busy = true;
            }
            // The list is copied and the lock released before sending: a write may wait on the
            // peer, and stacks come and go meanwhile (a released one keeps until the pass ends).
            {
                CZEV_AutoLock guard(m_sendStackLock);
                stacks.assign(m_sendStacks.begin(), m_sendStacks.end());
            }
            for (auto& stack : stacks) {
                if (m_senderStop)
                    break;
                // Held from pop to dispatch: a direct send of the same stack waits its turn in
                // the queue meanwhile.
                CZEV_AutoLock dispatch(stack->DispatchLock());
                if (stack->SendQueue().PopPacket(packet) != 1)
                    continue;
                busy = true;
                if (DispatchPacket(packet)) {
                    m_lastSend = zev::MonotonicMs();
                } else if (m_tcp) {
                    ReportError("Tunnel TCP: Sending packet error.");
                    failed = true;
                    break;
                }
            }
            stacks.clear();
            if (failed)
                break;
            const int64_t now = zev::MonotonicMs();
            if (canSend && now - m_lastSend.load() > kKeepAliveMs) {
                SendKeepAlive();
                m_lastSend = now;
            }
            // An idle pass waits at most 20 ms, and no longer than until a stack queues a packet.
            if (!busy)
                m_sendWake->Wait(kIdlePassMs);
        }
    } catch (const base_exception& e) {
        StopRecording();
        ReportError(ExceptionText(e));
    } catch (...) {
        StopRecording();
    }
    return kZEV_ThreadEnd;
}

// ---- receiving

void CZEV_Tunnel::SetExternalPorts(const std::vector<int32_t>& ports)
{
    CZEV_AutoLock guard(m_portsLock);
    m_externalPorts.clear();
    for (const int32_t port : ports)
        if (port > 0 && port <= 65535)
            m_externalPorts.insert(static_cast<uint32_t>(port));
}

bool CZEV_Tunnel::IsRegisteredPort(uint32_t port)
{
    {
        CZEV_AutoLock guard(m_stackLock);
        if (m_receiveStacks.count({std::string(), port}) != 0)
            return true;
    }
    {
        CZEV_AutoLock guard(m_portsLock);
        if (m_externalPorts.count(port) != 0 || m_sentExternalPorts.count(port) != 0)
            return true;
    }
    CZEV_AutoLock guard(m_listenerLock);
    for (const auto& [key, listener] : m_listeners)
        if (listener->Port() == port)
            return true;
    return false;
}

bool CZEV_Tunnel::FromDestination()
{
    CZEV_AutoLock guard(m_destinationLock);
    return m_udp->SenderPort() == m_destinationPort && m_udp->SenderAddress() == m_destinationIp;
}

void CZEV_Tunnel::DeliverPacket(const CZEV_TunnelPacket& packet, bool onlyRegistered)
{
    if (packet.kind != 2)
        return; // keep-alives and other kinds end here
    if (onlyRegistered && !IsRegisteredPort(packet.port))
        return;
    RecordPacket(packet.port, packet.GetData(), packet.GetLength());
    CZEV_AutoLock guard(m_stackLock);
    const auto found = m_receiveStacks.find({std::string(), packet.port});
    if (found != m_receiveStacks.end()) {
        found->second->ReceiveQueue().PushPacket(packet);
        return;
    }
    if (packet.GetLength() > 0 && m_internalSocket)
        m_internalSocket->Network().SendTo(m_internalDestination.c_str(), static_cast<uint16_t>(packet.port),
                                           packet.GetData(), packet.GetLength());
}

void CZEV_Tunnel::DeliverPackets(const CZEV_TunnelPacket* const* packets, int count, bool onlyRegistered)
{
    int first = 0;
    while (first < count) {
        const uint32_t port = packets[first]->port;
        if (packets[first]->kind != 2 || (onlyRegistered && !IsRegisteredPort(port))) {
            ++first;
            continue;
        }
        int end = first + 1;
        while (end < count && packets[end]->kind == 2 && packets[end]->port == port)
            ++end;
        for (int i = first; i < end; ++i)
            RecordPacket(port, packets[i]->GetData(), packets[i]->GetLength());
        CZEV_AutoLock guard(m_stackLock);
        const auto found = m_receiveStacks.find({std::string(), port});
        if (found != m_receiveStacks.end()) {
            found->second->ReceiveQueue().PushPackets(packets + first, static_cast<uint32_t>(end - first));
        } else if (m_internalSocket) {
            for (int i = first; i < end; ++i)
                if (packets[i]->GetLength() > 0)
                    m_internalSocket->Network().SendTo(m_internalDestination.c_str(),
                                                       static_cast<uint16_t>(port), packets[i]->GetData(),
                                                       packets[i]->GetLength());
        }
        first = end;
    }
}

int CZEV_Tunnel::ReceiveLoop()
{
    CZEV_TunnelPacket packet;
    // The UDP transport's batch: what one read brought, and the packets of it to deliver.
    constexpr int kBatch = CZEV_TunnelSocket::kBatch;
    std::vector<CZEV_TunnelPacket> batch(kBatch);
    std::array<int, kBatch> lengths{};
    std::array<const CZEV_TunnelPacket*, kBatch> accepted{};
    int64_t lastReadNs = 0;
    try {
        if (!m_udp && !m_tcp)
            throw exc_ZEVTunnel(__LINE__, "CZEV_Tunnel not set.");
        m_receiving = true;
        while (!m_receiverStop) {
            if (m_udp) {
                // What is queued at the socket is read at once, and delivered before the next read.
                const int read = m_udp->ReadPackets(batch.data(), lengths.data(), kBatch);
                if (read < 0) {
                    m_receiverStop = true;
                    break;
                }
                // In unicast mode only the tunnel peer speaks: a stranger's datagram is dropped,
                // and what the peer sends reaches only the ports we use.
                const bool unicast =
                    m_udp->multicastGroup.empty() && !m_udp->IsConnected() && !m_multicastDestination;
                int taken = 0;
                for (int i = 0; i < read; ++i) {
                    if (lengths[i] == 0)
                        continue;
                    m_udp->SelectSender(i);
                    if (unicast && m_canSend && !FromDestination())
                        continue;
                    // An unknown destination is learnt from the first accepted packet; with type 8
                    // only an authenticated one counts.
                    if (!m_canSend && (m_udp->cryptoType < 8 || batch[i].kind == 2)) {
                        {
                            CZEV_AutoLock guard(m_destinationLock);
                            m_destinationAddress = m_udp->SenderAddress();
                            m_destinationIp = m_destinationAddress;
                            m_destinationPort = m_udp->SenderPort();
                        }
                        m_canSend = true;
                    }
                    accepted[taken++] = &batch[i];
                }
                DeliverPackets(accepted.data(), taken, unicast);
                // A large datagram's buffer is not kept for the next.
                for (int i = 0; i < read; ++i)
                    batch[i].Shrink(CZEV_TunnelStackBuffer::kKeptCapacity);
                if (read > 0) {
                    // Dense datagrams (reads close together) are let gather for a moment after a
                    // read that did not fill the batch: the next read takes several, their reader
                    // is woken once for them, and the peer's sends meanwhile find no reader asleep
                    // on the socket to wake. Sparse ones, and a stream, are read as they come.
                    const int64_t now = zev::MonotonicNs();
                    const bool dense = now - lastReadNs < kDenseReadGapNs;
                    lastReadNs = now;
                    if (dense && read < kBatch && !m_udp->IsConnected())
                        std::this_thread::sleep_for(kGatherPause);
                }
            } else if (m_tcp) {
                if (m_tcp->ReadStream() < 0)
                    m_receiverStop = true;
                while (!m_receiverStop) {
                    const int taken = m_tcp->TakePacket(packet);
                    if (taken == 0)
                        break;
                    if (taken == 1)
                        DeliverPacket(packet);
                }
            } else {
                CZEV_Time::Sleep(kNoTransportPauseMs);
            }
        }
    } catch (const base_exception& e) {
        StopRecording();
        ReportError(ExceptionText(e));
    } catch (...) {
        StopRecording();
    }
    m_receiving = false;
    return kZEV_ThreadEnd;
}
