#pragma once
// The datacast file receiver: takes in the data datagrams of any number of transfers on the
// receive port (or a tunnel stack of that port), keeps one record per transfer identifier, writes
// each packet's bytes into the file named by the identifier in its folder, learns the file's name
// from the name packet, and answers the sender on the answer port: a missing range when the
// packets jump, a client end when it has them all, and both again from a sweep every 5 s for
// transfers idle between 5 and 60 s.
//
// Datagrams are checked before they reach a record: shorter than the header, a chunk size other
// than 950, a packet count outside 1 to the largest file's, an index not below the count or a data
// packet above 950 bytes are dropped without an answer. A transfer whose file cannot be created or
// written has failed: its error goes once to the error queue, it never answers and its later
// datagrams are dropped. A transfer idle for 60 s closes its file (it is opened again, without
// emptying it, when the transfer goes on), so that strangers cannot keep descriptors open.
//
// Threading: the endpoint's thread sets the fields, calls Init, Stop and the destructor; the
// receiver's own thread runs Step, with every record, file and answer. The callbacks run on the
// receiver's thread under the receiver lock. The records are touched by others only after Stop
// has joined the thread.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "datacast/DataCast.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZEV_Message;

// One bit per packet, in 64-bit words, so that a walk over the packets of a large transfer looks
// at 64 of them at a time.
class ZEV_DataCastBits
{
public:
    void Assign(int32_t count);
    bool Test(int32_t index) const { return (m_words[static_cast<size_t>(index) / 64] >> (index % 64)) & 1; }
    void Set(int32_t index) { m_words[static_cast<size_t>(index) / 64] |= uint64_t{1} << (index % 64); }
    // The first index from `from` on, advancing modulo the count and stopping before `to`, whose
    // bit is `set`; `to` when there is none (also when from equals to).
    int32_t FindCyclic(int32_t from, int32_t to, bool set) const;

private:
    int32_t Find(int32_t from, int32_t end, bool set) const;
    std::vector<uint64_t> m_words;
    int32_t m_count = 0;
};

// One transfer as the receiver sees it.
struct DataCastTransfer
{
    DataCastTransfer() = default;
    ~DataCastTransfer();
    DataCastTransfer(const DataCastTransfer&) = delete;
    DataCastTransfer& operator=(const DataCastTransfer&) = delete;

    bool FileOpen() const { return file >= 0; }
    void CloseFile();

    ZEV_DataCastBits receivedBits;
    int32_t receivedCount = 0;
    int32_t packetCount = 0;
    int32_t lastIndex = -1;
    int64_t lastActivity = 0; // ms of the library clock, of the last datagram taken while incomplete
    int32_t lastPercentage = 0;
    int64_t transferId = 0;
    int file = -1; // descriptor of the file being written, owned
    std::string filePath;
    std::string fileName;
    bool fileCreated = false;
    uint32_t senderAddress = 0; // as in the header: first octet in the lowest byte
    // The file could not be created or written: the transfer takes and answers nothing more.
    bool failed = false;
};

class CFileReceiver : public CZEV_MediaThread
{
public:
    static constexpr uint32_t kReceiveMs = 1000;
    static constexpr size_t kBufferSize = 65536;
    static constexpr int kSocketBufferSize = 4 << 20;
    static constexpr int64_t kSweepPeriodMs = 5000;
    static constexpr int64_t kIdleAnswerMs = 5000;
    static constexpr int64_t kIdleCloseMs = 60000;
    static constexpr int64_t kProgressPeriodMs = 334;
    static constexpr size_t kLongestName = 255;
    // The packet count of the largest file the 32-bit numbering carries.
    static const int32_t kLargestPacketCount;

    explicit CFileReceiver(IDataCastEvents2* events);
    ~CFileReceiver() override;

    // Set by the endpoint before Init.
    std::string folder = DefaultFolder();
    std::string destinationAddress; // a multicast group to join, or anything else
    uint32_t answerPort = 4242;
    uint32_t receivePort = 4243;
    std::shared_ptr<IZEV_SocketStackFactory> tunnel;
    // Where a transfer's file error is posted ("Receiving file error: " and the path); may be null.
    CZEV_Message* errors = nullptr;
    // Empty: the local host address.
    std::string localAddress;

    // `Talvoro` under $XDG_DATA_HOME, else under ~/.local/share.
    static std::string DefaultFolder();

    // Sets up the sockets (or stacks) and starts the thread; true when it runs. Throws
    // exc_FileReceiver; false, without an error, when the tunnel gives no stacks.
    bool Init(int32_t userId);
    // Ends the thread, hands the stacks back and closes every open file; true.
    bool Stop() override;
    int Step() override;

    // The record of the datagram in the buffer (m_length bytes, already checked), made when new.
    DataCastTransfer& GetTransfer();
    // Takes the datagram in the buffer into its record.
    void ProcessPacket(DataCastTransfer& transfer);
    void SendMissingRange(DataCastTransfer& transfer, int32_t from, int32_t to);
    void SendClientEnd(int64_t transferId, int64_t userId);

    // Puts a datagram into the receive buffer as Step would and, when it passes the checks, takes
    // it in (the fuzz target's way in, on a receiver without a thread). False when it was dropped.
    bool Take(const uint8_t* datagram, size_t length);
    // Whether a datagram of that length in that buffer may reach a record.
    static bool Acceptable(const uint8_t* datagram, size_t length);

    const std::map<int64_t, std::unique_ptr<DataCastTransfer>>& Transfers() const { return m_transfers; }

private:
    void Sweep(int64_t now);
    void SendAnswer(const uint8_t* answer);
    // Opens the record's file for writing, 0600; `empty` truncates it. False on failure.
    bool OpenFile(DataCastTransfer& transfer, bool empty);
    void Fail(DataCastTransfer& transfer);
    void CloseAll();
    void Call(std::atomic<ZEV_DataCastOnProgressFunc> IDataCastEvents2::*slot, const std::string& id,
              const std::string& text);

    CZEV_CriticalSection m_receiverLock;
    IDataCastEvents2* m_events;
    std::shared_ptr<IZEV_SocketStack> m_dataStack;
    std::shared_ptr<IZEV_SocketStack> m_answerStack;
    std::shared_ptr<CZEV_Event> m_receiveEvent;
    CZEV_NetworkSocket m_dataSocket;
    CZEV_NetworkSocket m_answerSocket;
    CZEV_Event m_stopEvent{true, false};
    uint32_t m_lastSenderAddress = 0;
    std::vector<uint8_t> m_buffer;
    int32_t m_length = 0;
    int64_t m_userId = 0;
    bool m_joined = false;
    std::map<int64_t, std::unique_ptr<DataCastTransfer>> m_transfers;
    int64_t m_lastSweep = 0;
    int64_t m_lastProgress = 0;
};
