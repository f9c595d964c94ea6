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
// datagrams are dropped.
//
// Anyone on the network can send datagrams, so what an unknown sender can cost is bounded:
// - a transfer belongs to the source (address and port) of its first datagram; its datagrams from
//   anywhere else are dropped, and a datagram whose header names another address than the one it
//   came from is dropped; answers go to the address the datagrams came from;
// - at most `maxOpenTransfers` transfers are open (incomplete and heard from within 60 s) at once,
//   and one source address holds at most half of them: the first datagram of one more is dropped
//   without a record, a file or an answer;
// - the received bits are kept in pages made as packets arrive, so a record costs what arrived,
//   not the packet count its datagrams claim;
// - a file is held open only while its transfer is active: 5 s of silence closes it (it is opened
//   again, without emptying it, when the transfer goes on);
// - records are pruned by the sweep: failed and finished ones a minute after their last datagram
//   (finished identifiers are remembered, see below), abandoned ones after 10 minutes of silence.
// Files are opened without following a symbolic link and only when they are a regular file of one
// link in the folder. A file whose transfer was reported complete is never written again: a later
// transfer of the same identifier only makes a new file, when the old one is gone.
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

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CZEV_Message;

// One bit per packet, in 64-bit words, so that a walk over the packets of a large transfer looks
// at 64 of them at a time. The words are kept in pages of 4096 packets made when one of their bits
// is first set: an absent page is all clear.
class ZEV_DataCastBits
{
public:
    static constexpr int32_t kPageBits = 4096;

    void Assign(int32_t count);
    bool Test(int32_t index) const;
    void Set(int32_t index);
    // Gives the pages back; every bit reads as clear afterwards.
    void Release() { m_pages.clear(); }
    // The first index from `from` on, advancing modulo the count and stopping before `to`, whose
    // bit is `set`; `to` when there is none (also when from equals to).
    int32_t FindCyclic(int32_t from, int32_t to, bool set) const;
    // Bytes held by the pages.
    size_t Footprint() const { return m_pages.size() * sizeof(Page); }

private:
    using Page = std::array<uint64_t, kPageBits / 64>;
    int32_t Find(int32_t from, int32_t end, bool set) const;
    std::map<int32_t, Page> m_pages;
    int32_t m_count = 0;
};

// Where a datagram came from: a dotted IPv4 address and a port (a tunnel stack's own form of them
// through a tunnel), empty when nothing says.
struct DataCastSource
{
    std::string address;
    uint32_t port = 0;
    bool operator==(const DataCastSource&) const = default;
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
    int32_t highestIndex = -1; // the highest packet index taken
    int64_t lastActivity = 0; // ms of the library clock, of the last datagram taken while incomplete
    int32_t lastPercentage = 0;
    int64_t transferId = 0;
    int file = -1; // descriptor of the file being written, owned
    std::string filePath;
    std::string fileName;
    bool fileCreated = false;
    uint32_t senderAddress = 0; // as in the header: first octet in the lowest byte
    DataCastSource source;      // of the first datagram; answers go to its address
    int64_t foreignDatagrams = 0; // of this identifier from another source, dropped
    // The file could not be created or written: the transfer takes and answers nothing more.
    bool failed = false;
    bool Complete() const { return receivedCount == packetCount; }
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
    // Silence after which a file is closed, and after which an incomplete record is pruned.
    static constexpr int64_t kIdleDescriptorMs = 5000;
    static constexpr int64_t kAbandonMs = 600000;
    // Identifiers of finished transfers remembered after their records were pruned.
    static constexpr size_t kEndedRemembered = 4096;
    static constexpr int32_t kDefaultMaxOpenTransfers = 16;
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
    // Transfers open at once (`dc_max_transfers`); one source address holds at most half of them.
    int32_t maxOpenTransfers = kDefaultMaxOpenTransfers;

    // `Talvoro` under $XDG_DATA_HOME, else under ~/.local/share.
    static std::string DefaultFolder();

    // Sets up the sockets (or stacks) and starts the thread; true when it runs. Throws
    // exc_FileReceiver; false, without an error, when the tunnel gives no stacks.
    bool Init(int32_t userId);
    // Ends the thread, hands the stacks back and closes every open file; true.
    bool Stop() override;
    int Step() override;

    // The record of the datagram in the buffer (m_length bytes, already checked) from that
    // source, made when new; null when the datagram is dropped (another source's transfer, one
    // open transfer too many, or a new transfer of a finished identifier whose file is still there).
    DataCastTransfer* GetTransfer(const DataCastSource& source);
    // Takes the datagram in the buffer into its record.
    void ProcessPacket(DataCastTransfer& transfer);
    // The first run missing on the walk from `from` towards `to`; `onTheWay` (the answer to a
    // jump) passes over the packets beyond the highest index taken, which are still coming.
    void SendMissingRange(DataCastTransfer& transfer, int32_t from, int32_t to, bool onTheWay = false);
    void SendClientEnd(const DataCastTransfer& transfer);

    // Puts a datagram into the receive buffer as Step would, from that source, and when it passes
    // the checks offers it to its record (the fuzz target's way in, on a receiver without a
    // thread). False when it failed the checks.
    bool Take(const uint8_t* datagram, size_t length, const DataCastSource& source = {});
    // Whether a datagram of that length in that buffer may reach a record.
    static bool Acceptable(const uint8_t* datagram, size_t length);

    const std::map<int64_t, std::unique_ptr<DataCastTransfer>>& Transfers() const { return m_transfers; }
    // First datagrams of new transfers dropped because too many were open.
    int64_t RefusedTransfers() const { return m_refused.load(); }

private:
    enum class Open
    {
        Existing, // the record's own file: opened again as it is
        Empty,    // this identifier's file, made or emptied
        New,      // only a file that is not there yet
    };
    void Sweep(int64_t now);
    void Offer(const DataCastSource& source);
    // Whether the datagram in the buffer says it comes from where it came from.
    bool SourceAgrees(const DataCastSource& source) const;
    bool Admissible(const DataCastSource& source, int64_t now) const;
    void RememberEnded(int64_t transferId);
    void SendAnswer(const DataCastTransfer& transfer, const uint8_t* answer);
    // Opens the record's file for writing, 0600, as `how` says. False on failure, with errno set.
    bool OpenFile(DataCastTransfer& transfer, Open how);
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
    std::vector<uint8_t> m_buffer;
    int32_t m_length = 0;
    int64_t m_userId = 0;
    bool m_joined = false;
    std::map<int64_t, std::unique_ptr<DataCastTransfer>> m_transfers;
    int64_t m_lastSweep = 0;
    int64_t m_lastProgress = 0;
    std::set<int64_t> m_ended;
    std::deque<int64_t> m_endedOrder;
    std::atomic<int64_t> m_refused{0};
    int64_t m_mismatched = 0;
};
