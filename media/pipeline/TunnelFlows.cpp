// The connection's media tunnel: the choice of transport from the t_ settings, the detection of
// the mode, the session recording commands, the host's external packets and the listeners.
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Results.h"
#include "net/NetworkSocket.h"
#include "pipeline/CZEV_TLConnection.h"

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace zev::cfg;

constexpr const char* kUnknownMode = "unknown";
// The detection runs on the host's command thread: no connect may hold it longer than this.
constexpr uint32_t kDetectConnectMs = 3000;
constexpr uint32_t kProbeAnswerMs = 3000;
constexpr uint64_t kDefaultSourceTag = 123;
// The legacy tunnel key when the host sets none (the configuration's default).
constexpr const char* kBuiltInTunnelKey = "Il vento porta nuvole sopra il colle.";

// The probe: a form-A keep-alive header for the destination port with a one-byte payload.
std::array<uint8_t, 13> ProbePacket(uint64_t sourceTag, uint32_t destinationPort)
{
    std::array<uint8_t, 13> probe{};
    probe[1] = 3;
    const auto tag = static_cast<uint32_t>(sourceTag);
    for (int i = 0; i < 4; ++i)
        probe[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(tag >> (8 * i));
    probe[8] = static_cast<uint8_t>(destinationPort >> 8);
    probe[9] = static_cast<uint8_t>(destinationPort);
    probe[10] = 1;
    return probe;
}

// A TCP connection to the address (a name is looked up first) within the detection's bound.
bool CanConnect(const std::string& address, uint32_t port)
{
    const std::string resolved = CZEV_NetworkSocket::ResolveHostName(address.c_str());
    if (resolved.empty())
        return false;
    CZEV_NetworkSocket socket;
    const bool v6 = resolved.find(':') != std::string::npos;
    if (!socket.OpenTCP(v6 ? "::" : "0.0.0.0"))
        return false;
    const bool connected =
        socket.ConnectTCP(resolved.c_str(), static_cast<uint16_t>(port), kDetectConnectMs) == ZEV_S_OK;
    socket.Close();
    return connected;
}

} // namespace

std::shared_ptr<CZEV_Tunnel> CZEV_TLConnection::GetTunnel()
{
    CZEV_AutoLock lock(m_connectionLock);
    return m_tunnel;
}

bool CZEV_TLConnection::HasTunnel()
{
    CZEV_AutoLock lock(m_connectionLock);
    return m_tunnel != nullptr;
}

std::string CZEV_TLConnection::DetectConnectionMode()
{
    const std::string destination = HostChosenAddress(t_dest_addr, "t_dest_addr", t_snd_nic);
    const auto destinationPort = static_cast<uint16_t>(m_configuration.GetInt(t_dest_port));
    if (!destination.empty()) {
        CZEV_NetworkSocket udp;
        const bool v6 = destination.find(':') != std::string::npos;
        if (!udp.OpenUDP(v6 ? "::" : "0.0.0.0"))
            return kUnknownMode;
        const auto probe = ProbePacket(m_configuration.GetU64(t_source_tag), destinationPort);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            udp.SendTo(destination.c_str(), destinationPort, probe.data(),
                       static_cast<uint32_t>(probe.size()));
        }
        // Anything that is not an answer (fewer than 2 bytes, or another kind) is passed over
        // while the wait lasts.
        const int64_t deadline = zev::MonotonicMs() + kProbeAnswerMs;
        std::array<uint8_t, 256> answer{};
        for (int64_t now = zev::MonotonicMs(); now < deadline; now = zev::MonotonicMs()) {
            std::string from;
            uint16_t fromPort = 0;
            const int received =
                udp.ReceiveFrom(from, fromPort, answer.data(), static_cast<uint32_t>(answer.size()),
                                static_cast<uint32_t>(deadline - now));
            if (received < 0)
                break;
            if (received >= 2 && answer[1] == 3) {
                udp.Close();
                return "udp";
            }
        }
        udp.Close();
    }
    if (CanConnect(m_configuration.GetText(t_tcp_server_addr),
                   static_cast<uint32_t>(m_configuration.GetInt(t_tcp_server_port))))
        return "tcp";
    if ((m_configuration.GetText(t_tcp_proxy_addr).empty() ||
         m_configuration.GetInt(t_tcp_proxy_port) == 0) &&
        !GetSystemProxy())
        return kUnknownMode;
    if (CanConnect(m_configuration.GetText(t_tcp_proxy_addr),
                   static_cast<uint32_t>(m_configuration.GetInt(t_tcp_proxy_port))))
        return "proxy";
    return kUnknownMode;
}

bool CZEV_TLConnection::StartTunnel()
{
    CZEV_AutoLock lock(m_connectionLock);
    if (!m_configuration.GetFlag(enable_tunnel) || m_tunnel)
        return true;
    try {
        std::string mode = m_configuration.GetText(t_connection_mode);
        bool detected = false;
        if (mode == "auto") {
            mode = DetectConnectionMode();
            // A failed detection keeps "auto", so that the next start detects again instead of
            // building a UDP tunnel from a stored "unknown".
            if (mode == kUnknownMode)
                throw exc_CZEV_TLConnection(202, "Defining connection type.", ZEV_E_FAIL);
            m_configuration.SetValue(("t_connection_mode=" + mode).c_str());
            detected = true;
        }
        const bool automaticUdp = detected && mode == "udp";

        m_tunnel = std::make_shared<CZEV_Tunnel>();
        m_tunnel->SetEvents(static_cast<IZEV_TunnelEvents2*>(m_tunnelEvents));
        m_tunnel->SessionWriter().SetMessages(&m_message);
        const uint64_t sourceTag = m_configuration.GetU64(t_source_tag);
        m_tunnel->SetSourceTag(sourceTag);
        m_tunnel->SetInternalDestinationAddress(m_configuration.GetText(t_internal_dest_addr));
        m_tunnel->SetExternalPorts(m_configuration.GetExtraPorts());

        const auto cryptoType = static_cast<uint32_t>(m_configuration.GetInt(t_crypto_type));
        const std::string key = m_configuration.GetText(t_crypto_key);
        // The wire stays as it is; the host is told when its settings give no real protection.
        if (cryptoType >= 1 && cryptoType <= 6 && key == kBuiltInTunnelKey)
            m_message.PostLog(
                "Tunnel : warning, legacy cipher with the built-in key: traffic is not protected.", 1);
        if (cryptoType == 8 && sourceTag == kDefaultSourceTag)
            m_message.PostLog(
                "Tunnel : warning, default source tag 123 with crypto type 8: nonces may repeat "
                "between clients.",
                1);

        if (mode == "tcp" || mode == "proxy") {
            if (m_configuration.GetText(t_local_address).empty())
                throw exc_CZEV_TLConnection(218, "Getting local IP address.", ZEV_E_INVALIDARG);
            std::string text = "Tunnel configuration dst_addr:" + m_configuration.GetText(t_tcp_server_addr) +
                               ", dst_port:" + std::to_string(m_configuration.GetInt(t_tcp_server_port));
            if (mode == "proxy") {
                m_message.PostLog("Tunnel mode : PROXY", 1);
                text += ", proxy_addr:" + m_configuration.GetText(t_tcp_proxy_addr) +
                        ", proxy_port:" + std::to_string(m_configuration.GetInt(t_tcp_proxy_port));
                if ((m_configuration.GetText(t_tcp_proxy_addr).empty() ||
                     m_configuration.GetInt(t_tcp_proxy_port) == 0) &&
                    !GetSystemProxy()) {
                    if (detected)
                        throw exc_CZEV_TLConnection(239, "Automatic connection mode failure.", ZEV_E_FAIL);
                    throw exc_CZEV_TLConnection(241, "Getting proxy configuration.", ZEV_E_FAIL);
                }
            } else {
                m_message.PostLog("Tunnel mode : TCP", 1);
            }
            m_message.PostLog(text.c_str(), 1);
            const std::string proxy = m_configuration.GetText(t_tcp_proxy_addr);
            const std::string user = m_configuration.GetText(t_tcp_proxy_usr);
            const std::string password = m_configuration.GetText(t_tcp_proxy_pwd);
            m_tunnel->SetupTCP(m_configuration.GetText(t_tcp_server_addr).c_str(),
                               static_cast<uint16_t>(m_configuration.GetInt(t_tcp_server_port)), cryptoType,
                               key, proxy.empty() ? nullptr : proxy.c_str(),
                               static_cast<uint16_t>(m_configuration.GetInt(t_tcp_proxy_port)), user.c_str(),
                               password.c_str());
        } else {
            m_message.PostLog("Tunnel mode : UDP", 1);
            const std::string destination = HostChosenAddress(t_dest_addr, "t_dest_addr", t_snd_nic);
            const std::string receiveAddress = m_configuration.GetText(t_rcv_addr);
            const std::string sendNic = m_configuration.GetText(t_snd_nic);
            const std::string receiveNic = m_configuration.GetText(t_rcv_nic);
            const std::string text = "Tunnel configuration dst_addr:" + destination +
                                     ", dst_port:" + std::to_string(m_configuration.GetInt(t_dest_port)) +
                                     ", snd_nic:" + sendNic + ", rcv_addr:" + receiveAddress +
                                     ", rcv_nic:" + receiveNic;
            m_message.PostLog(text.c_str(), 1);
            if (CZEV_NetworkSocket::IsMulticastAddress(destination.c_str()) && !sendNic.empty())
                m_tunnel->SetMulticastInterfaceAddress(sendNic);
            if (CZEV_NetworkSocket::IsMulticastAddress(receiveAddress.c_str()) && !receiveNic.empty())
                m_tunnel->SetListenAddress(receiveNic);
            m_tunnel->SetConnectFlag(automaticUdp);
            m_tunnel->SetupUDP(destination.c_str(), receiveAddress.c_str(),
                               static_cast<uint16_t>(m_configuration.GetInt(t_dest_port)), cryptoType, key,
                               static_cast<uint16_t>(m_configuration.GetInt(t_local_port)));
        }

        const ZEV_ConfigCryptoContext context = m_configuration.GetCryptoContext();
        if (context.masterKeyLength > 0 && context.masterSaltLength > 0)
            m_tunnel->SetCryptoContext(
                static_cast<uint32_t>(context.contextId), context.masterKey.data(),
                static_cast<uint32_t>(context.masterKeyLength), context.masterSalt.data(),
                static_cast<uint32_t>(context.masterSaltLength), static_cast<uint32_t>(context.fourthNumber));
        else if (cryptoType == 8)
            m_message.PostError("Tunnel : crypto type 8 without a crypto context: nothing is sent until "
                                "t_crypto_context is set.");
        if (m_tunnel->Start())
            m_message.PostLog("Starting Tunnel.", 1);
        // A tunnel whose threads did not start stays; the status shows them as not running.
        return true;
    } catch (const base_exception& e) {
        m_message.PostErrorString(ZEV_ExceptionReport(e));
    } catch (...) {
        m_message.PostErrorString(kZEV_UnknownExceptionReport);
    }
    if (m_tunnel) {
        m_tunnel->Shutdown();
        m_tunnel.reset();
    }
    return false;
}

int32_t CZEV_TLConnection::SetSessionWriterFileName(const std::string& fileName)
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return ZEV_E_FAIL;
    if (tunnel->SessionWriter().Open(fileName))
        return ZEV_S_OK;
    m_message.PostError("Error when opening file for writing.");
    m_message.PostErrorString(fileName);
    return ZEV_E_INVALIDARG;
}

bool CZEV_TLConnection::StartSessionWriter()
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return false;
    if (tunnel->SessionWriter().BeginRecording())
        return true;
    tunnel->ReportError("Waiting for file header");
    m_message.PostError("Error starting SessionRecorder.");
    return false;
}

int CZEV_TLConnection::StopSessionWriter()
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return 0;
    std::string fileName;
    {
        CZEV_AutoLock guard(tunnel->SessionWriter().RecorderLock());
        fileName = tunnel->SessionWriter().GetFileName();
    }
    if (tunnel->StopRecording())
        return 1;
    // The file stays in its unfinished form; the host learns which one.
    m_message.PostError("Error writing session file.");
    m_message.PostErrorString(fileName);
    return 0;
}

void CZEV_TLConnection::StopTunnelRecording()
{
    if (const auto tunnel = GetTunnel())
        tunnel->StopRecording();
}

int32_t CZEV_TLConnection::SendTunnelExternalPacket(const uint8_t* data, uint32_t length, uint32_t port)
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return ZEV_E_FAIL;
    return tunnel->SendExternalPacket(data, length, port);
}

int32_t CZEV_TLConnection::SaveExternalPacket(const uint8_t* data, uint32_t length, uint32_t tag)
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return ZEV_E_FAIL;
    if (!data && length > 0)
        return ZEV_E_INVALIDARG;
    CZEV_IVCSaver& writer = tunnel->SessionWriter();
    CZEV_AutoLock guard(writer.RecorderLock());
    const uint32_t state = writer.GetState();
    if (state == CZEV_IVCSaver::HeaderWritten || state == CZEV_IVCSaver::Recording)
        writer.AddPacket(ZEV_IVC_EXTERNAL_PACKET, tag, static_cast<int32_t>(length), data);
    return ZEV_S_OK;
}

bool CZEV_TLConnection::AddTunnelSocketListener(const std::string& address, uint16_t port)
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return false;
    tunnel->AddSocketListener(port, address.c_str());
    return true;
}

bool CZEV_TLConnection::RemoveTunnelSocketListener(const std::string& address, uint16_t port)
{
    const auto tunnel = GetTunnel();
    if (!tunnel)
        return false;
    tunnel->RemoveSocketListener(port, address.c_str());
    return true;
}
