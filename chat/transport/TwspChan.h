#pragma once
// The message channel of the transport: carries the engine's packets to the server one at a
// time (stop-and-wait), each confirmed by an acknowledgement frame, answers and hands on every
// frame the server sends, and supervises itself on its owner's 500 ms tick (CheckTimeOut).
// It never connects; when it wants a new connection it asks its owner (FOnReconnect).
//
// Threading: reads, frame dispatch, acknowledgement replies, CheckAndSend with its synchronous
// writes, do_disconnect and the supervision tick run on the one thread that runs ioContext, and
// every callback is raised synchronously there. Send may be called from any thread: it reads
// ClientStat (atomic), takes queueLock for the queue and posts the writing to ioContext.
// queueLock is recursive: CheckAndSend holds it for its whole run, callbacks raised inside that
// run may queue again on the same thread. Other fields belong to the ioContext thread, apart
// from the owner's set-up before it connects (ArmTimeout, SetState, SetSocketClosed, the peer
// fields).
#include "transport/LibHTCriticalSection.h"
#include "transport/TwspFrame.h"
#include "transport/TwspPackets.h"
#include "transport/TwspSocket.h"

#include <asio/io_context.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <system_error>

class TwspChan
{
public:
    static constexpr std::size_t MaxQueuedPackets = 100000;
    static constexpr std::size_t ReadSize = 65536;
    static constexpr std::size_t WritePieceSize = 65536;
    static constexpr std::uint32_t ReconnectWindowMs = 40000;

    TwspChan(asio::io_context& aIoContext, bool aSessionEstablished);
    TwspChan(const TwspChan&) = delete;
    TwspChan& operator=(const TwspChan&) = delete;
    // Does not close the socket; destroys it only when the channel owns it.
    virtual ~TwspChan();

    void AttachSocket(TwspSocket* aSocket, bool aOwns);
    void StartRead();
    // 0 queued, -1 an exception was caught, -2 refused while CLOSED or once an established
    // session has ended (nothing would carry it), -3 refused with MaxQueuedPackets or more
    // queued.
    std::int32_t Send(TwspTXPacket aPacket, bool aPostPump, bool aAtFront);
    void Close();
    std::uint32_t GetState() const { return ClientStat.load(); }
    void SetState(std::uint32_t aState) { ClientStat.store(aState); }
    void ArmTimeout(std::uint32_t aMs);
    void ResetPingTimers();
    void SetCompression(bool aOn) { compression = aOn; }
    void SetSendPings(bool aOn) { sendPings = aOn; }
    void SetSocketClosed(bool aClosed) { fSocketClosed = aClosed; }

    // Supervision tick; true tells the owner to stop its tick timer.
    bool CheckTimeOut(std::uint32_t aNow, bool aNotify);
    bool CheckForConnecting(std::uint32_t aNow, bool aNotify);
    bool CheckForAck(std::uint32_t aNow, bool aNotify);
    bool CheckForPingReceived(std::uint32_t aNow, bool aNotify);
    bool DispatchDelayedEvents(std::uint32_t aNow, bool aNotify);
    void SendPing(bool aPostPump);

    // The frame for a packet with the channel's compression switch, handshake state and send
    // sequence counter (which it advances for message frames).
    std::string buildFrame(const TwspTXPacket& aPacket);

    // Read-only views for the owner and the tests.
    std::size_t QueueSize();
    bool SessionEstablished() const { return sessionEstablished; }
    bool SessionClosed() const { return sessionClosed; }
    // Whether a read is pending on the attached socket's current connection.
    bool ReadPending() const { return readPending; }
    std::uint32_t HandshakeState() const { return handshakeState; }
    bool SocketClosed() const { return fSocketClosed; }
    bool PingReceived() const { return pingR_enable; }
    std::uint32_t DelayedReason() const { return delayedReason; }
    std::uint32_t OpTimeout() const { return opTimeout; }

    std::function<void(TwspChan*, TwspRXPacket)> FOnReceive;
    std::function<void(TwspChan*, int, TwspCommHand, TwspHNDPacket, std::string, int, int)> FOnSockHND;
    std::function<void(TwspChan*, std::string, int, int)> FOnPingFailed;
    std::function<void(TwspChan*, int, std::string, int)> FOnSendError;
    std::function<void(TwspChan*, std::string, int, int)> FOnDisconnect;
    std::function<void(const std::string&, const std::string&, int)> FOnLog;
    std::function<void()> FOnReconnect;
    // The acknowledgement of a packet that carries an id has arrived (raised on the ioContext
    // thread, outside queueLock, before the acknowledgement's FOnSockHND).
    std::function<void(TwspChan*, std::uint64_t)> FOnDelivered;

    std::string peerAddress;
    std::int32_t peerPort = 0;
    const std::int32_t channelId = -1;
    bool useTls = false;

private:
    void Async_Read(std::uint32_t aGeneration, const std::error_code& aError, std::size_t aBytes);
    int OnRead(const char* aData, std::size_t aCount);
    int HandleFrames();
    void FlushAcknowledgements();
    int ManageAck(const std::string& aFrame);
    bool ManageSendAck(const std::string& aFrame, std::int32_t aType, std::int32_t aLength);
    bool ManageMessage(const std::string& aFrame, std::int32_t aType);
    void CheckAndSend();
    void PostCheckAndSend();
    int SafeSendText(const std::string& aFrame);
    void HandleWriteError(const std::error_code& aError);
    void ClearFirst();
    void DeleteFirst();
    void SendDisconnect();
    void Disconnect(bool aShutdown, bool aFinal);
    void do_disconnect(bool aShutdown, bool aFinal);
    void NotifySockHND(int aElapsedMs, TwspCommHand aEvent, const TwspHNDPacket& aPacket);
    void NotifyPingFailed();
    void NotifyDisconnect();
    void Log(const char* aFunction, const std::string& aText, int aLevel);
    void SetOptionsOfAttachedSocket();

    std::list<TwspTXPacket> sendQueue;
    LibHTCriticalSection queueLock;
    asio::io_context* ioContext;
    TwspFrameCutter pending;
    bool compression = true;
    std::uint32_t pingInterval = 60;
    bool pingR_enable = false;
    bool sendPings = false;
    std::uint32_t lastReceive;
    std::uint32_t lastSend;
    std::uint32_t pumpTicks = 0;
    std::uint32_t readErrorCountdown = 4;
    std::uint32_t retryDivider = 2;
    std::uint32_t opStart;
    // Send (any thread) adopts each packet's timeout; the tick reads it on the ioContext thread.
    std::atomic<std::uint32_t> opTimeout{60000};
    std::uint8_t sendSeq = 0;
    std::uint32_t lastRecvSeq = wspFrame::InitialReceivedSequence;
    std::uint32_t delayedStart = 0;
    bool fSocketClosed = true;
    bool pingPending = false;
    bool disconnectPending = false;
    TwspSocket* TCPSocket = nullptr;
    bool ownsSocket = true;
    std::array<char, ReadSize> rxBuffer{};
    wspFrame::Token token{};
    std::uint32_t handshakeState = 0;
    // Read by Send on any thread, with sessionClosed.
    std::atomic<bool> sessionEstablished;
    // Read by Send on any thread to refuse packets once the session has ended.
    std::atomic<bool> sessionClosed{true};
    // One read at a time on the current connection: the generation of the socket holder it was
    // started on, and whether it is still pending.
    bool readPending = false;
    std::uint32_t readGeneration = 0;
    // Written by the owner's thread and by the ioContext thread.
    std::atomic<std::uint32_t> ClientStat{CLOSED};
    std::uint32_t delayedReason = 0;

    // The packet whose frame was last written and awaits its acknowledgement. A packet that
    // Send puts at the front meanwhile is not the one an acknowledgement confirms.
    std::list<TwspTXPacket>::iterator inFlight;
    bool hasInFlight = false;
    // The head's last write failed: it stays queued, and its acknowledgement timeout still runs.
    bool writeFailed = false;
    // The frame written for the in-flight packet. A head sent again (after a restart, a
    // reconnection or a failed write) goes out as these very bytes, with the sequence number
    // it first had, so that the peer's duplicate rule can drop it when it arrived before.
    std::string inFlightFrame;
    // The acknowledgements of the frames of one read, written together once the read's frames
    // are handled (so a delivery does not wait for a write), and only to the connection the
    // frames came from.
    std::string pendingAcks;
    std::uint32_t pendingAcksGeneration = 0;
    // Counts Disconnect calls: a read whose frames asked for one takes no further records.
    std::uint32_t disconnectRequests = 0;
    // A CheckAndSend is posted and has not started yet (PostCheckAndSend, any thread).
    std::atomic<bool> checkAndSendPosted{false};
};
