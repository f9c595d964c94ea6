#pragma once
// Remote control: 24-byte RemoteControlEvent records from the viewer of a shared screen to the
// sharing side, one record per datagram. The viewer's end (sender flag) only holds a transport
// open, through which the meeting endpoint sends each record: a tunnel socket stack bound to no
// port, or a UDP socket. The sharing side's end receives on (local address, port), from the tunnel
// stack of the port or its own socket, and injects each record into the screen source. On the
// plain socket only the peer address's records are injected; a host on the same network can
// forge that address, so the tunnel is the protected road.
//
// Threading: the endpoint sets the members and calls Start, Stop and the sends from its thread;
// the sharing side's thread receives and injects. Stop wakes a receive that waits on the tunnel.
#include "core/MediaThread.h"
#include "core/ScreenSource.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_RemoteControl : public CZEV_MediaThread
{
public:
    static constexpr uint32_t kPlainReceiveMs = 200;
    static constexpr uint32_t kTunnelReceiveMs = 500;

    explicit CZEV_RemoteControl(bool sender);
    ~CZEV_RemoteControl() override;

    // The viewer's end: the transport only. The sharing side's: bound, and its thread runs.
    bool Start() override;
    // Always true.
    bool Stop() override;
    // One record received and injected: 0, or 240 after a receive error.
    int Step() override;

    // Set by the endpoint before Start. Not owned: the source's owner deletes the receiver before
    // the source goes (the screen-sharing controller does so first thing in its destructor), so
    // that no injection runs into a source being destroyed.
    IZEV_ScreenSharing* screenSource = nullptr;
    std::string peerAddress;  // ss_rc_dest_addr
    std::string localAddress; // ss_rc_local_addr, empty: any
    uint32_t port = 0;        // ss_rc_base_port
    std::shared_ptr<IZEV_SocketStackFactory> socketStackFactory;

    bool IsSender() const { return m_sender; }
    // The viewer's transport, for the endpoint's sends.
    const std::shared_ptr<IZEV_SocketStack>& SocketStack() const { return m_socketStack; }
    CZEV_NetworkSocket& Socket() { return *m_socket; }
    bool IsDpiAwarenessSet() const { return m_dpiAwarenessSet.load(); }

private:
    const bool m_sender;
    std::shared_ptr<IZEV_SocketStack> m_socketStack;
    std::shared_ptr<CZEV_Event> m_receiveEvent;
    std::unique_ptr<CZEV_NetworkSocket> m_socket;
    // There is no per-thread DPI awareness to set on this platform: the flag is kept all the same.
    std::atomic<bool> m_dpiAwarenessSet{false};
};
