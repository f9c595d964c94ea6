#pragma once
// The remote-control thread in place of the screen-sharing subsystem's: 24-byte RemoteControlEvent
// records from the viewer of a shared screen to the sharing side. The sender writes each record to
// (destination address, base port) through the tunnel's socket stack when it has a tunnel, else
// through its own UDP socket. The receiver reads records from its UDP socket bound to (local
// address, base port), or from the tunnel's stack for the base port, and injects each whole record
// into the screen source; anything that is not 24 bytes long is dropped.
//
// Threading: the owner sets the fields and calls Start, Stop and Send on its thread; the receiver's
// thread reads and injects.
#include "core/MediaThread.h"
#include "media/ScreenCaptureThread.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_RemoteControl : public CZEV_MediaThread
{
public:
    explicit CZEV_RemoteControl(bool sender);
    ~CZEV_RemoteControl() override;

    std::string destinationAddress;
    std::string localAddress = "127.0.0.1";
    uint16_t basePort = 0;
    std::shared_ptr<IZEV_SocketStackFactory> tunnel;
    std::shared_ptr<IZEV_ScreenSharing> screenSource;

    bool Start() override;
    bool Stop() override;
    // The sender's one operation: the record as it goes; false when it could not be sent.
    bool Send(const uint8_t* record, uint32_t length);
    uint32_t ReceivedCount() const { return m_received.load(); }
    int Step() override;

private:
    bool Open();
    void Close();

    const bool m_sender;
    CZEV_NetworkSocket m_socket;
    std::shared_ptr<IZEV_SocketStack> m_stack;
    bool m_open = false;
    std::atomic<uint32_t> m_received{0};
};
