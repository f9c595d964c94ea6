#include "media/RemoteControlThread.h"

#include "core/RemoteControl.h"

CZEV_RemoteControl::CZEV_RemoteControl(bool sender) : m_sender(sender) {}

CZEV_RemoteControl::~CZEV_RemoteControl()
{
    CZEV_MediaThread::Stop();
    Close();
}

bool CZEV_RemoteControl::Open()
{
    if (m_open)
        return true;
    if (tunnel) {
        tunnel->CreateSocketStack(m_stack, ZEV_TunnelAddress{"", m_sender ? 0u : basePort});
        m_open = m_stack != nullptr;
        return m_open;
    }
    // No local address: any of this computer's.
    const char* local = localAddress.empty() ? nullptr : localAddress.c_str();
    if (!m_socket.OpenUDP(local))
        return false;
    if (!m_sender && m_socket.Bind(local, basePort) != 0) {
        m_socket.Close();
        return false;
    }
    m_open = true;
    return true;
}

void CZEV_RemoteControl::Close()
{
    if (m_stack && tunnel)
        tunnel->ReleaseSocketStack(m_stack);
    m_stack.reset();
    m_socket.Close();
    m_open = false;
}

bool CZEV_RemoteControl::Start()
{
    if (!Open())
        return false;
    // The sender has nothing to do on a thread of its own: the owner sends each record.
    return m_sender ? true : CZEV_MediaThread::Start();
}

bool CZEV_RemoteControl::Stop()
{
    const bool stopped = CZEV_MediaThread::Stop();
    Close();
    return stopped;
}

bool CZEV_RemoteControl::Send(const uint8_t* record, uint32_t length)
{
    if (!m_sender || !m_open || !record || length != RemoteControlEvent::kSize)
        return false;
    if (m_stack)
        return m_stack->SendTo(record, length, ZEV_TunnelAddress{destinationAddress, basePort}) ==
               static_cast<int>(length);
    return m_socket.SendTo(destinationAddress.c_str(), basePort, record, length) == static_cast<int>(length);
}

int CZEV_RemoteControl::Step()
{
    uint8_t buffer[64];
    int got = 0;
    if (m_stack) {
        if (m_stack->GetReceiveEvent()->Wait(100) != 1)
            return 0;
        ZEV_TunnelAddress from;
        got = m_stack->ReceiveFrom(buffer, sizeof buffer, from);
    } else {
        std::string from;
        uint16_t fromPort = 0;
        got = m_socket.ReceiveFrom(from, fromPort, buffer, sizeof buffer, 100);
    }
    if (got != static_cast<int>(RemoteControlEvent::kSize))
        return 0;
    m_received.fetch_add(1);
    if (const auto source = screenSource)
        source->InjectRemoteControlEvent(buffer, RemoteControlEvent::kSize);
    return 0;
}
