#pragma once
// The datacast sender's listener for the receivers' answers: missing ranges mark packets to send
// again in a flag array that the sender reads before each packet of its second and third pass;
// client ends are reported once per receiver through the sender's OnClientEnd.
//
// Threading: its own thread runs Step; the sender's thread sets the transfer and takes flags.
// The flag lock guards the flags, the packet count and the transfer; the event lock the callback
// record and the OnClientEnd calls (which may run beside the sender's OnProgress). The client map
// is changed by the sender only before its first packet. Stop wakes a wait on the tunnel's event;
// a socket wait ends within 200 ms.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnswerReceiver : public CZEV_MediaThread
{
public:
    static constexpr uint32_t kReceiveMs = 200;
    static constexpr size_t kBufferSize = 65536;

    // Opens the transport on (local address, port), or a tunnel stack of the port, and starts the
    // thread. Throws exc_FileSenderAns (no tunnel stack) or exc_FileSender (socket or bind).
    CAnswerReceiver(const std::string& localAddress, uint32_t port, std::shared_ptr<IZEV_SocketStackFactory> tunnel);
    ~CAnswerReceiver() override;

    // Always true.
    bool Stop() override;
    int Step() override;

    void SetEvents(IDataCastEvents2* events);
    // A new transfer: N cleared flags, its identifier, no clients.
    void SetTransfer(int32_t packetCount, int64_t transferId);
    void ClearFlags();
    // True when some receiver asked for the packet again; the flag is cleared then.
    bool TakeFlag(int32_t index);
    // The first packet at or after `from` that some receiver asked for again, its flag cleared;
    // -1 when there is none.
    int32_t TakeNext(int32_t from);
    size_t ClientCount();

private:
    CZEV_CriticalSection m_flagLock;
    // The flags as disjoint ranges, first to last inclusive: a range asked for costs one entry
    // however long it is, and the next flag is found without walking the packets.
    std::map<int32_t, int32_t> m_flags;
    void Mark(int32_t first, int32_t last);
    void Unmark(std::map<int32_t, int32_t>::iterator range, int32_t index);
    int32_t m_packetCount = 0;
    int64_t m_transferId = 0;
    std::map<int64_t, bool> m_clients; // reported or not
    CZEV_CriticalSection m_eventLock;
    IDataCastEvents2* m_events = nullptr;
    std::vector<uint8_t> m_buffer;
    std::shared_ptr<IZEV_SocketStackFactory> m_tunnel;
    std::shared_ptr<IZEV_SocketStack> m_stack;
    std::shared_ptr<CZEV_Event> m_receiveEvent;
    CZEV_NetworkSocket m_socket;
};
