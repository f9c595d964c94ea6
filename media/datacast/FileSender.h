#pragma once
// The datacast file sender: the file in numbered datagrams to (destination, send port), or to the
// send port through a tunnel stack bound to no port, three whole passes at the set bit rate; in
// the second and third pass the packets that receivers asked for again go first. Its answer
// receiver listens on the answer port. Progress and the end reach the host through the sender's
// callback record.
//
// Threading: the endpoint's thread sets the fields and calls Start, Stop and the destructor; the
// sender's thread runs the whole send in one Step, and after the third pass waits a while for the
// client ends still coming (Stop ends that wait); the answer receiver has its own thread.
// OnProgress and OnEnd run under the sender lock on the sender's thread.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "datacast/AnswerReceiver.h"
#include "datacast/DataCast.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CFileSender : public CZEV_MediaThread
{
public:
    static constexpr int64_t kProgressPeriodMs = 334;
    static constexpr uint32_t kLongestPaceWaitMs = 4999;
    // How long answers are still taken after the third pass.
    static constexpr int64_t kAnswerLingerMs = 11000;
    static constexpr uint32_t kLingerStepMs = 20;

    explicit CFileSender(IDataCastEvents2* events);
    ~CFileSender() override;

    // Set by the endpoint before Start.
    uint32_t bitRate = 250; // kbit/s
    std::string filePath;
    std::string destinationAddress;
    uint32_t sendPort = 4242;
    uint32_t answerPort = 4243;
    std::shared_ptr<IZEV_SocketStackFactory> tunnel;
    // Empty: the local host address.
    std::string localAddress;

    // Prepares the send and starts the thread. Throws exc_FileSender (and the answer receiver's
    // exc_FileSenderAns); nothing runs then.
    void Start(int32_t userId);
    // Always true.
    bool Stop() override;
    int Step() override;

    int64_t TransferId() const { return m_transferId; }
    int32_t PacketCount() const { return m_packetCount; }
    CAnswerReceiver* Answers() { return m_answers.get(); }

private:
    using CZEV_MediaThread::Start;
    void BuildPacket(int32_t index);
    void SendPacket();
    void Close();

    CZEV_CriticalSection m_senderLock;
    IDataCastEvents2* m_events;
    std::shared_ptr<IZEV_SocketStack> m_stack;
    CZEV_NetworkSocket m_socket;
    std::unique_ptr<CAnswerReceiver> m_answers;
    std::vector<uint8_t> m_buffer;
    uint32_t m_packetLength = 0;
    int32_t m_packetCount = 0;
    uint32_t m_fileSize = 0;
    int64_t m_transferId = 0;
    std::FILE* m_file = nullptr;
    DataCastPacketHeader m_header;
};
