#include "screen/RemoteControl.h"

#include "core/RemoteControl.h"

#include <array>

CZEV_RemoteControl::CZEV_RemoteControl(bool sender)
    : m_sender(sender), m_socket(std::make_unique<CZEV_NetworkSocket>())
{
}

CZEV_RemoteControl::~CZEV_RemoteControl()
{
    Stop();
    m_socket.reset();
    screenSource = nullptr;
    socketStackFactory.reset();
}

bool CZEV_RemoteControl::Start()
{
    if (!socketStackFactory) {
        m_socket->Close();
        if (m_sender && !CZEV_NetworkSocket::IsValidAddress(peerAddress.c_str())) {
            m_socket->Close();
            return false;
        }
        // The socket takes the peer address's family.
        const bool v6 = peerAddress.find(':') != std::string::npos;
        if (!m_socket->OpenUDP(v6 ? "::" : nullptr))
            return false;
        m_socket->SetReuseAddress();
        if (m_sender)
            return true;
        const char* local = localAddress.empty() ? (v6 ? "::" : nullptr) : localAddress.c_str();
        if (m_socket->Bind(local, static_cast<uint16_t>(port)) != 0) {
            m_socket->Close();
            return false;
        }
        return CZEV_MediaThread::Start();
    }
    socketStackFactory->CreateSocketStack(m_socketStack,
                                          ZEV_TunnelAddress{"", m_sender ? 0u : static_cast<uint16_t>(port)});
    if (m_sender)
        return true;
    if (!m_socketStack)
        return false;
    m_receiveEvent = m_socketStack->GetReceiveEvent();
    return CZEV_MediaThread::Start();
}

bool CZEV_RemoteControl::Stop()
{
    if (m_socketStack) {
        if (m_receiveEvent)
            m_receiveEvent->Set();
        CZEV_MediaThread::Stop();
        if (socketStackFactory)
            socketStackFactory->ReleaseSocketStack(m_socketStack);
        m_socketStack.reset();
        m_receiveEvent.reset();
    } else {
        CZEV_MediaThread::Stop();
        if (m_socket)
            m_socket->Close();
    }
    m_dpiAwarenessSet = false;
    return true;
}

int CZEV_RemoteControl::Step()
{
    if (!m_dpiAwarenessSet)
        m_dpiAwarenessSet = true;
    RemoteControlEvent prepared; // zeros with kind 2
    std::array<uint8_t, RemoteControlEvent::kSize> record = prepared.ToBytes();
    int received = 0;
    if (!m_socketStack) {
        std::string from;
        uint16_t fromPort = 0;
        received = m_socket->ReceiveFrom(from, fromPort, record.data(), RemoteControlEvent::kSize, kPlainReceiveMs);
        // Anyone can send an empty datagram: it is dropped, and the thread goes on.
        if (received < 0 && m_socket->LastReceiveWasEmpty())
            return 0;
        if (received < 0)
            return kZEV_ThreadEnd;
        if (received == 0 || peerAddress.empty() || from != peerAddress)
            return 0;
    } else {
        if (m_receiveEvent->Wait(kTunnelReceiveMs) != 1)
            return 0;
        ZEV_TunnelAddress from;
        received = m_socketStack->ReceiveFrom(record.data(), RemoteControlEvent::kSize, from);
        if (received < 0)
            return kZEV_ThreadEnd;
        if (received == 0)
            return 0;
    }
    // A shorter datagram would reach the desktop with fields nobody sent.
    if (received < static_cast<int>(RemoteControlEvent::kSize))
        return 0;
    if (IZEV_ScreenSharing* source = screenSource) {
        const RemoteControlEvent event = RemoteControlEvent::FromBytes(record.data());
        source->InjectRemoteControlEvent(&event);
    }
    return 0;
}
