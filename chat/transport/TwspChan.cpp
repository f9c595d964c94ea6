/*
 * Runs one peer connection as a stop-and-wait channel. Send queues packets, a pump posted to the
 * I/O thread writes the head, and the next one goes out after ManageAck has removed it; the read
 * loop cuts incoming bytes into frames, answers them and passes messages to the owner's callbacks.
 * ClientStat steers this: READY lets the pump write, WAIT_ACK holds it back, DELAYED and
 * RECONNECTING wait for a new connection. The queue and its in-flight marks are guarded by
 * queueLock, and a generation number tells completions of an abandoned connection from current
 * ones. Timeouts depend on the owner calling CheckTimeOut regularly.
 */
#include "transport/TwspChan.h"

#include "transport/TwspErrorLine.h"
#include "win32/WinErrors.h"
#include "win32/WinTick.h"

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The end of the peer's data. asio reports it as an error; the transport treats it as a read of
// zero bytes, as the Windows sockets it was written for do.
bool isEndOfData(const std::error_code& aError)
{
    // stream_truncated is a TLS peer that closed the connection without the closing alert; it is
    // handled like an ordinary end.
    return aError == asio::error::eof || aError == asio::ssl::error::stream_truncated;
}

} // namespace

TwspChan::TwspChan(asio::io_context& aIoContext, bool aSessionEstablished)
    : ioContext(&aIoContext), sessionEstablished(aSessionEstablished)
{
    const std::uint32_t now = GetTickCount();
    lastReceive = now + 30000;
    lastSend = now;
    opStart = now;
}

// The callbacks are emptied first, so that nothing reaches the owner while the socket is being
// destroyed. The socket is deleted here only if it was attached as owned.
TwspChan::~TwspChan()
{
    FOnReceive = nullptr;
    FOnSockHND = nullptr;
    FOnPingFailed = nullptr;
    FOnSendError = nullptr;
    FOnDisconnect = nullptr;
    FOnLog = nullptr;
    FOnReconnect = nullptr;
    FOnDelivered = nullptr;
    if (ownsSocket)
        delete TCPSocket;
}

void TwspChan::Log(const char* aFunction, const std::string& aText, int aLevel)
{
    if (!FOnLog)
        return;
    // Eight hexadecimal digits, brackets, space and terminator take 12 bytes, so any 32-bit id
    // fits; channel 255 is logged as "[ff] ".
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "[%x] ", static_cast<unsigned>(channelId));
    FOnLog(aFunction, prefix + aText, aLevel);
}

void TwspChan::SetOptionsOfAttachedSocket()
{
    if (TCPSocket)
        TCPSocket->SetSocketOptions();
}

// aOwns decides who deletes the socket: with true the destructor does, with false the caller keeps
// that duty. A socket attached earlier is not released here.
void TwspChan::AttachSocket(TwspSocket* aSocket, bool aOwns)
{
    TCPSocket = aSocket;
    SetOptionsOfAttachedSocket();
    ownsSocket = aOwns;
}

void TwspChan::StartRead()
{
    if (!TCPSocket)
        return;
    const std::uint32_t generation = TCPSocket->Generation();
    // One read per connection: a second one would race the first for the same bytes.
    if (readPending && readGeneration == generation)
        return;
    // A renewed connection may start its read while the old one's completion is still to come.
    // Recording the new generation makes that late completion recognisable in Async_Read.
    readPending = true;
    readGeneration = generation;
    // The lease keeps the connection's stream alive until this completion has run, even when
    // the connection is abandoned and renewed meanwhile.
    auto done = [this, generation, lease = TCPSocket->Lease()](const std::error_code& aError,
                                                               std::size_t aBytes) {
        Async_Read(generation, aError, aBytes);
    };
    // With TLS the bytes have to come through the SSL stream; the plain socket would deliver
    // encrypted records that the frame cutter cannot use.
    if (useTls)
        TCPSocket->GetSSL().async_read_some(asio::buffer(rxBuffer), done);
    else
        TCPSocket->GetSocket().async_read_some(asio::buffer(rxBuffer), done);
}

// Sets the limit and restarts the clock that CheckForConnecting and CheckForAck compare. Armed
// with 5000 at tick 1000, the operation is still in time at tick 6000 and late at 6001.
void TwspChan::ArmTimeout(std::uint32_t aMs)
{
    opTimeout = aMs;
    opStart = GetTickCount();
}

void TwspChan::ResetPingTimers()
{
    const std::uint32_t now = GetTickCount();
    lastReceive = now + 30000;
    lastSend = now;
}

std::size_t TwspChan::QueueSize()
{
    Lock lock(&queueLock);
    return sendQueue.size();
}

std::string TwspChan::buildFrame(const TwspTXPacket& aPacket)
{
    // The leading :: selects the free function; without it the call would look up this member. Use
    // it for a new frame only: CheckAndSend repeats an unacknowledged one from inFlightFrame.
    return ::buildFrame(aPacket.type, aPacket.flags, aPacket.payload, compression, handshakeState == 2,
                        sendSeq);
}

// ---- Queue ----

std::int32_t TwspChan::Send(TwspTXPacket aPacket, bool aPostPump, bool aAtFront)
{
    // Returns 0 when the packet is queued, which does not mean sent; -1 after an exception, -2
    // when the channel or its session has ended, -3 when the queue is full. On a failure nothing
    // is left for the caller to take back.
    try {
        if (ClientStat.load() == CLOSED)
            return -2;
        // An established session that has ended carries nothing more but its own disconnect
        // frame: a packet queued now would wait for a connection that never comes back.
        if (sessionClosed.load() && sessionEstablished.load() && aPacket.type != wspFrameDisconnect)
            return -2;
        {
            // The size check and the insertion share one lock, so that two senders cannot both
            // take the last free place.
            Lock lock(&queueLock);
            if (sendQueue.size() >= MaxQueuedPackets)
                return -3;
            // The limit is held per channel, not per packet: the packet accepted last sets it, and
            // SendPing and SendDisconnect reuse its value.
            opTimeout = static_cast<std::uint32_t>(aPacket.timeout);
            if (aAtFront)
                sendQueue.push_front(std::move(aPacket));
            else
                sendQueue.push_back(std::move(aPacket));
        }
        if (aPostPump)
            PostCheckAndSend();
        return 0;
    } catch (const std::exception& e) {
        Log("TwspChan::Send()", "Error [" + std::string(e.what()) + "]", 5);
        return -1;
    }
}

// Empties the whole queue, not just its head. The in-flight marks go with it, because inFlight
// would otherwise refer to an erased element.
void TwspChan::ClearFirst()
{
    try {
        Lock lock(&queueLock);
        sendQueue.clear();
        hasInFlight = false;
        writeFailed = false;
        inFlightFrame.clear();
    } catch (const std::exception& e) {
        Log("TwspChan::ClearFirst()", "delete message from queue [" + std::string(e.what()) + "]", 5);
    }
}

void TwspChan::DeleteFirst()
{
    try {
        Lock lock(&queueLock);
        if (sendQueue.empty())
            return;
        // The marks are dropped only if they belong to the head: a packet put in front later may
        // have taken that place from the one in flight.
        if (hasInFlight && inFlight == sendQueue.begin()) {
            hasInFlight = false;
            inFlightFrame.clear();
        }
        sendQueue.pop_front();
    } catch (const std::exception& e) {
        Log("TwspChan::DeleteFirst()", "delete message from queue [" + std::string(e.what()) + "]", 5);
    }
}

void TwspChan::PostCheckAndSend()
{
    if (!ioContext)
        return;
    // One pump waiting on the I/O thread serves every request made before it runs: senders
    // that queue back to back wake the I/O thread once, not once a packet. The mark is cleared
    // before the pump looks at the queue, so a request made after that posts a new one.
    if (checkAndSendPosted.exchange(true, std::memory_order_acq_rel))
        return;
    // The handler holds a bare this, so the channel has to outlive everything it has posted to
    // ioContext.
    asio::post(*ioContext, [this] {
        checkAndSendPosted.store(false, std::memory_order_release);
        CheckAndSend();
    });
}

// Writes at most one packet per run and then leaves READY, so the acknowledgement starts the next
// run. The lock is held throughout, also during the write; it is recursive, so DeleteFirst and
// callbacks raised by a failed write can enter it again.
void TwspChan::CheckAndSend()
{
    try {
        Lock lock(&queueLock);
        Log("TwspChan::CheckAndSend()", "ClientStat = " + std::to_string(ClientStat.load()), 1);
        if (ClientStat.load() != READY || sendQueue.empty())
            return;
        const TwspTXPacket packet = sendQueue.front();
        const std::uint32_t now = GetTickCount();
        // True after a failed write, or when a restart frame set READY while the head was
        // unacknowledged. If a disconnect was pushed in front meanwhile, the iterators differ and
        // the new head gets a frame of its own.
        const bool again = hasInFlight && inFlight == sendQueue.begin() && !inFlightFrame.empty();
        // Trying again a head whose write failed keeps its first start, so that its timeout
        // still ends the attempts.
        if (!(writeFailed && again))
            opStart = now;
        // A head written before goes out again as it was: a new frame would take a new
        // sequence number, and the peer would take it for a new message.
        const std::string frame = again ? inFlightFrame : buildFrame(packet);
        if (frame.empty()) {
            // A packet that makes no frame (wspFrameNone) is not waited for.
            DeleteFirst();
            // No acknowledgement will come for the dropped packet, so nothing else would promptly
            // start the pump for the one behind it.
            PostCheckAndSend();
            return;
        }
        // Remembers what the awaited acknowledgement answers. On a timeout it also decides between
        // NotifyPingFailed and a wspCommHandTIM report.
        if (packet.type == wspFramePing)
            pingPending = true;
        if (packet.type == wspFrameDisconnect)
            disconnectPending = true;
        // Marked before the write, so that a failed attempt already has its frame stored for the
        // repetition.
        inFlight = sendQueue.begin();
        hasInFlight = true;
        inFlightFrame = frame;
        lastSend = now;
        if (SafeSendText(frame) != 0) {
            // Nothing to wait for: the frame did not reach the stream whole. The packet stays
            // at the head for the next pump or restart, and CheckTimeOut still gives up on it
            // after its timeout.
            writeFailed = true;
            return;
        }
        writeFailed = false;
        std::uint32_t expected = READY;
        // Only READY turns into WAIT_ACK. If another state was stored during the write, such as
        // CLOSED, it is kept.
        ClientStat.compare_exchange_strong(expected, WAIT_ACK);
    } catch (const std::exception& e) {
        Log("TwspChan::CheckAndSend()", "Error [" + std::string(e.what()) + "]", 5);
    }
}

// ---- Writing ----

void TwspChan::HandleWriteError(const std::error_code& aError)
{
    try {
        Log("TwspChan::SafeSendText()", "Error [" + aError.message() + "]", 5);
        // An established session can be resumed, so the owner is asked to reconnect and
        // delayedStart opens the time window for it. Without a session the owner gets the error as
        // a Windows error number instead.
        if (sessionEstablished) {
            delayedStart = GetTickCount();
            if (FOnReconnect)
                FOnReconnect();
        } else if (FOnSendError) {
            FOnSendError(this, WinErrorNumber(aError), peerAddress, peerPort);
        }
    } catch (const std::exception& e) {
        Log("TwspChan::SafeSendText()", "Error send [" + std::string(e.what()) + "]", 5);
    }
}

// Returns 0 once the whole frame is written, otherwise -1. The writes are synchronous and may
// sleep between attempts, so the calling thread is held up meanwhile.
int TwspChan::SafeSendText(const std::string& aFrame)
{
    if (!TCPSocket)
        return -1;
    const std::uint32_t start = GetTickCount();
    std::size_t written = 0;
    for (;;) {
        std::error_code error;
        try {
            while (written < aFrame.size() && !error) {
                const std::size_t piece = std::min(WritePieceSize, aFrame.size() - written);
                const auto buffer = asio::buffer(aFrame.data() + written, piece);
                // asio::write returns the bytes transferred even when it sets an error, so written
                // stays exact and a retry neither repeats nor skips any. With pieces of 4, a frame
                // of 10 bytes would go out as 4, 4 and 2.
                written += useTls ? asio::write(TCPSocket->GetSSL(), buffer, error)
                                  : asio::write(TCPSocket->GetSocket(), buffer, error);
            }
        } catch (const std::exception& e) {
            Log("TwspChan::SafeSendText()", "Exception [" + std::string(e.what()) + "]", 5);
            return -1;
        } catch (const std::string& text) {
            Log("TwspChan::SafeSendText()", "Exception [" + text + "]", 5);
            return -1;
        }
        if (!error)
            return 0;
        // The socket would block: try again from where the write stopped, for up to 2 s.
        if (WinErrorNumber(error) == WIN_WSAEWOULDBLOCK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The 2 s count from the first attempt and are not extended by progress. Continuing
            // declares error anew, so the inner loop runs again.
            if (GetTickCount() - start <= 2000)
                continue;
            // Since the stream was not touched, the connection is still usable and no reconnection
            // is requested. A frame already begun falls through to HandleWriteError.
            if (written == 0)
                return -1; // nothing went out; the head is sent again later
        }
        // A frame cut short is a failed write, not a sent one: the peer cannot make sense of
        // the rest, and no acknowledgement will come for it.
        HandleWriteError(error);
        return -1;
    }
}

// ---- Reading ----

void TwspChan::Async_Read(std::uint32_t aGeneration, const std::error_code& aError, std::size_t aBytes)
{
    if (!TCPSocket || aGeneration != TCPSocket->Generation()) {
        // The connection was abandoned for a new one: whatever it still delivered (its aborted
        // read, a late frame) is not this session's any more.
        Log("TwspChan::Async_Read()", "Read of an abandoned connection ignored", 1);
        return;
    }
    // Cleared after the generation check, so that a late completion cannot lift the guard of the
    // new connection's read.
    readPending = false;
    const bool endOfData = isEndOfData(aError);
    if (aError && !endOfData) {
        if (!sessionClosed) {
            // The reconnection is left to CheckTimeOut, which counts this down first. retryDivider
            // is reset so that the later retries start with a full pause.
            readErrorCountdown = 4;
            retryDivider = 2;
            ClientStat.store(READ_ERROR);
            return;
        }
        Log("TwspChan::Async_Read()", errorLine(aError), 5);
        // An aborted read is what closing the socket leaves behind; the disconnect is already
        // under way and is not reported again.
        if (WinErrorNumber(aError) == WIN_ERROR_OPERATION_ABORTED)
            return;
        Disconnect(false, true);
        NotifyDisconnect();
        return;
    }
    if (endOfData || aBytes == 0) {
        Log("TwspChan::Async_Read()", "0 Bytes received", 1);
        if (sessionClosed) {
            // The connection ended while a packet still waited for its acknowledgement. It can no
            // longer come, so the owner gets a NAK with the time since opStart.
            if (ClientStat.load() == WAIT_ACK)
                NotifySockHND(static_cast<int>(GetTickCount() - opStart), wspCommHandNAK, TwspHNDPacket());
            Disconnect(false, true);
            NotifyDisconnect();
            return;
        }
        delayedStart = GetTickCount();
        if (FOnReconnect)
            FOnReconnect();
        // The reconnection replaces the socket and starts the one read of the new connection
        // once it is up; a read started here would be a second one.
        return;
    }
    if (OnRead(rxBuffer.data(), aBytes) != 0) {
        // The bytes or a handler failed, so this connection is dropped. With handshakeState 2 the
        // disconnect is not final, which leads to DELAYED and a reconnection; otherwise the
        // channel ends as CLOSED.
        Disconnect(false, handshakeState != 2);
        NotifyDisconnect();
        return;
    }
    // The next read starts only now, because OnRead still uses rxBuffer, both for these bytes and
    // for records taken from the TLS stream.
    StartRead();
}

int TwspChan::OnRead(const char* aData, std::size_t aCount)
{
    lastReceive = GetTickCount();
    pending.Append(aData, aCount);
    // Both values are compared in the loop below. If a frame led to a disconnect request or a
    // renewed connection, no further records are taken from the stream.
    const std::uint32_t disconnectsBefore = disconnectRequests;
    const std::uint32_t generation = TCPSocket ? TCPSocket->Generation() : 0;
    int result = HandleFrames();
    // A TLS read hands out one record at a time. The records the stream already holds are
    // handled here as well, so that a burst of frames is answered by one write of their
    // acknowledgements instead of one write a frame; what needs the socket is left to the
    // next read, so no acknowledgement waits for the peer.
    while (result == 0 && useTls && TCPSocket && TCPSocket->Generation() == generation &&
           disconnectRequests == disconnectsBefore) {
        const std::size_t more = TCPSocket->ReadBuffered(rxBuffer.data(), rxBuffer.size());
        if (more == 0)
            break;
        pending.Append(rxBuffer.data(), more);
        result = HandleFrames();
    }
    // Runs also after a failure, so that frames accepted before the bad one are still
    // acknowledged.
    FlushAcknowledgements();
    return result;
}

void TwspChan::FlushAcknowledgements()
{
    if (pendingAcks.empty())
        return;
    std::string acks;
    // The list is emptied before the write, so replies whose write fails are dropped instead of
    // going out with a later batch.
    acks.swap(pendingAcks);
    // Written in one go, in the order the frames came; a connection renewed meanwhile does not
    // get the old one's acknowledgements.
    if (!TCPSocket || TCPSocket->Generation() != pendingAcksGeneration) {
        Log("TwspChan::ManageSendAck()", "SafeSendText error", 5);
        return;
    }
    if (SafeSendText(acks) < 0)
        Log("TwspChan::ManageSendAck()", "SafeSendText error", 5);
}

// Handles frames until the cutter needs more bytes. 0 lets reading go on, -1 makes Async_Read drop
// the connection.
int TwspChan::HandleFrames()
{
    std::string frame;
    for (;;) {
        const auto result = pending.Next(frame);
        if (result == TwspFrameCutter::Result::NeedMore)
            return 0;
        if (result == TwspFrameCutter::Result::ProtocolError)
            return -1;
        const std::int32_t type = wspFrame::readType(frame);
        if (type == wspFrameAck) {
            const int r = ManageAck(frame);
            // 1 goes on with the next frame, 0 leaves because the disconnect was acknowledged, and
            // -1 is a failure.
            if (r < 1)
                return r;
            continue;
        }
        // Every other frame is answered before it is handled. Acknowledgements took the branch
        // above and get no reply; otherwise the two sides would answer each other without end.
        if (!ManageSendAck(frame, type, wspFrame::readLength(frame)))
            return -1;
        switch (type) {
        case wspFrameDisconnect:
            // Only the mark is set here. For an established session CheckTimeOut turns it into
            // CLOSED and the notification on a later tick.
            sessionClosed = true;
            Log("TwspChan::OnRead()", "Received Disconnect packet", 1);
            break;
        case wspFrameRestart:
            // READY is restored although the head may be unacknowledged; the pump then sends the
            // stored frame again.
            ClientStat.store(READY);
            if (sessionEstablished)
                PostCheckAndSend();
            Log("TwspChan::OnRead()", "Restart received", 1);
            break;
        case wspFramePing:
            // The first ping arms CheckForPingReceived, so a peer that sends no pings is not given
            // up for its silence.
            pingR_enable = true;
            Log("TwspChan::OnRead()", "Ping received", 1);
            break;
        default:
            if (!ManageMessage(frame, type))
                return -1;
        }
    }
}

// An acknowledgement is taken to mean the one packet in flight; the frame is not matched against
// it. Without a packet in flight, nothing is removed.
int TwspChan::ManageAck(const std::string& aFrame)
{
    Log("TwspChan::ManageAck()", "Ack received", 1);
    std::uint64_t delivered = 0;
    try {
        // The lock ends with this block, so that FOnDelivered is not called while ManageAck holds
        // the queue.
        Lock lock(&queueLock);
        if (hasInFlight) {
            delivered = inFlight->id;
            // Erases by iterator instead of popping the head, since SendDisconnect may have put
            // its packet in front of the one in flight.
            sendQueue.erase(inFlight);
            hasInFlight = false;
            inFlightFrame.clear();
        }
        writeFailed = false;
    } catch (const std::exception& e) {
        Log("TwspChan::ManageAck()", "Delete message from queue [" + std::string(e.what()) + "]", 5);
        return -1;
    }
    // An id of 0 is not reported as delivered.
    if (delivered != 0 && FOnDelivered) {
        try {
            FOnDelivered(this, delivered);
        } catch (const std::exception& e) {
            Log("TwspChan::ManageAck()", "Notify delivery [" + std::string(e.what()) + "]", 5);
        }
    }
    const std::uint32_t now = GetTickCount();
    const int elapsedMs = static_cast<int>(now - opStart);
    opStart = 0;
    if (pingPending) {
        Log("TwspChan::ManageAck()", "Received ack for ping", 1);
        pingPending = false;
    }
    if (disconnectPending) {
        Log("TwspChan::ManageAck()", "Received ack for disconnect", 1);
        disconnectPending = false;
        // The peer has confirmed the end, so the channel neither returns to READY nor pumps what
        // is still queued.
        Disconnect(true, true);
        return 0;
    }
    try {
        NotifySockHND(elapsedMs, wspCommHandACK, TwspHNDPacket(aFrame, now));
    } catch (const std::exception& e) {
        Log("TwspChan::ManageAck()", "Notify ack [" + std::string(e.what()) + "]", 5);
        return -1;
    }
    // READY has to be stored before the pump is posted, since a pump that finds any other state
    // returns without sending.
    ClientStat.store(READY);
    PostCheckAndSend();
    return 1;
}

// Adds the reply to pendingAcks and writes nothing itself; FlushAcknowledgements sends the batch.
// False means that no reply could be made, and HandleFrames then fails.
bool TwspChan::ManageSendAck(const std::string& aFrame, std::int32_t aType, std::int32_t aLength)
{
    std::string reply;
    try {
        const bool tokenPing =
            aType == wspFramePing && aLength == static_cast<std::int32_t>(wspFrame::TokenSize);
        if (tokenPing)
            Log("TwspChan::ManageSendAck()", "Received a ping with token", 1);
        bool handshake = false;
        reply = answerFrame(aFrame, token, handshakeState, handshake);
        if (handshake) {
            sessionEstablished = true;
            // An earlier end of the session is cancelled: with both marks set, Send would refuse
            // new packets and CheckTimeOut would close the channel.
            sessionClosed = false;
            SetOptionsOfAttachedSocket();
        }
    } catch (const std::exception& e) {
        Log("TwspChan::ManageSendAck()", "wspShakeReply [" + std::string(e.what()) + "]", 5);
        return false;
    }
    try {
        Log("TwspChan::ManageSendAck()", "wspShakeReply", 1);
        Log("TwspChan::ManageSendAck()", "SafeSendText", 1);
        // Goes out with the other acknowledgements of this read, once its frames are handled.
        if (pendingAcks.empty())
            pendingAcksGeneration = TCPSocket ? TCPSocket->Generation() : 0;
        pendingAcks += reply;
    } catch (const std::exception& e) {
        Log("TwspChan::ManageSendAck()", "SafeSendText [" + std::string(e.what()) + "]", 5);
        return false;
    }
    return true;
}

bool TwspChan::ManageMessage(const std::string& aFrame, std::int32_t aType)
{
    Log("TwspChan::ManageMessage()", "Message received", 1);
    TwspRXPacket packet;
    const std::uint32_t flags = wspFrame::readFlags(aFrame);
    try {
        // A repeated message is dropped but counts as handled. Its acknowledgement was already
        // queued by ManageSendAck, so the sender can stop repeating while the owner sees the
        // message once.
        if (handshakeState == 2 && isDuplicateMessage(flags, lastRecvSeq)) {
            Log("TwspChan::ManageMessage()", wspFrame::DuplicateLogText, 1);
            return true;
        }
        // A payload that does not inflate is logged, and the packet is still passed on. Only an
        // exception makes the message fail.
        if (!receivedPayload(aFrame, packet.payload))
            Log("TwspChan::ManageMessage()", "Decompress [the payload does not inflate]", 5);
    } catch (const std::exception& e) {
        Log("TwspChan::ManageMessage()", "Decompress [" + std::string(e.what()) + "]", 5);
        return false;
    }
    try {
        packet.type = aType;
        packet.flags = static_cast<std::int32_t>(flags & wspFrame::OwnFlagsMask);
        packet.peerAddress = peerAddress;
        packet.peerPort = peerPort;
        packet.channelId = channelId;
        packet.tls = useTls;
        // An exception from the receiver returns false, which ends in the loss of the connection;
        // a handler that wants to keep it must deal with its own errors.
        if (FOnReceive)
            FOnReceive(this, std::move(packet));
    } catch (const std::exception& e) {
        Log("TwspChan::ManageMessage()", "Error in using [" + std::string(e.what()) + "]", 5);
        return false;
    }
    return true;
}

// ---- Closing ----

void TwspChan::Close()
{
    // Set first, so that Async_Read takes a read error or the end of data as the expected end and
    // does not ask for a reconnection. With handshakeState 2 a disconnect frame is sent; otherwise
    // the socket is closed directly.
    sessionClosed = true;
    if (handshakeState == 2)
        SendDisconnect();
    else
        Disconnect(true, true);
}

void TwspChan::SendDisconnect()
{
    try {
        // Queued at the front, ahead of waiting messages. Send lets this type through even when
        // the session is already marked as closed.
        Send(TwspTXPacket{static_cast<std::int32_t>(opTimeout.load()), std::string(), wspFrameDisconnect, 0},
             true, true);
        lastSend = GetTickCount();
    } catch (const std::exception& e) {
        Log("TwspChan::SendDisconnect()", "Error send disconnect [" + std::string(e.what()) + "]", 5);
    }
}

// The socket is not closed here but in a handler posted to the I/O context. aShutdown first shuts
// down both directions; aFinal chooses between CLOSED and a DELAYED channel that reconnects.
void TwspChan::Disconnect(bool aShutdown, bool aFinal)
{
    if (fSocketClosed) {
        Log("TwspChan::Disconnect()", "fSocketClosed is true", 1);
        return;
    }
    // Counted at once, before the posted handler runs, so that OnRead notices the request and
    // stops taking records.
    ++disconnectRequests;
    if (ioContext && !ioContext->stopped()) {
        Log("TwspChan::Disconnect()", "Posting do_disconnect", 1);
        asio::post(*ioContext, [this, aShutdown, aFinal] { do_disconnect(aShutdown, aFinal); });
    }
}

void TwspChan::do_disconnect(bool aShutdown, bool aFinal)
{
    // Stored before the test below, so that a later request still sets the state even if the
    // socket was closed by an earlier one.
    ClientStat.store(aFinal ? CLOSED : DELAYED);
    if (fSocketClosed) {
        Log("TwspChan::do_disconnect()", "fSocketClosed is true", 1);
        return;
    }
    // Several requests may have been posted before the first one runs; this mark lets one of them
    // do the closing.
    fSocketClosed = true;
    if (!TCPSocket) {
        Log("TwspChan::do_disconnect()", "TCPSocket == nullptr", 1);
        return;
    }
    try {
        auto& socket = TCPSocket->GetSocket();
        if (socket.is_open()) {
            if (aShutdown) {
                // A peer that has already gone makes the shutdown fail. The error is only logged,
                // so that the close below still happens.
                std::error_code error;
                socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
                if (error)
                    Log("TwspChan::do_disconnect()", "shutdown [" + error.message() + "]", 5);
            }
            socket.close();
        }
    } catch (const std::exception& e) {
        Log("TwspChan::do_disconnect()", "GetSocket... [" + std::string(e.what()) + "]", 5);
    } catch (const std::string& text) {
        Log("TwspChan::do_disconnect()", "GetSocket... [" + text + "]", 5);
    }
    // A half-received frame belongs to the old byte stream; kept, it would be joined to the first
    // bytes of the next connection.
    pending.Clear();
    pingR_enable = false;
    sendPings = false;
    if (!aFinal) {
        delayedStart = GetTickCount();
        if (FOnReconnect)
            FOnReconnect();
    }
}

// ---- Notifications ----

void TwspChan::NotifySockHND(int aElapsedMs, TwspCommHand aEvent, const TwspHNDPacket& aPacket)
{
    if (FOnSockHND)
        FOnSockHND(this, aElapsedMs, aEvent, aPacket, peerAddress, peerPort, channelId);
}

void TwspChan::NotifyPingFailed()
{
    if (FOnPingFailed)
        FOnPingFailed(this, peerAddress, peerPort, channelId);
}

void TwspChan::NotifyDisconnect()
{
    if (FOnDisconnect)
        FOnDisconnect(this, peerAddress, peerPort, channelId);
}

// ---- Supervision, on the owner's 500 ms tick ----

bool TwspChan::CheckTimeOut(std::uint32_t aNow, bool aNotify)
{
    // True tells the owner that the channel is finished, false that it lives on, perhaps waiting
    // for a reconnection. The order of the checks matters, as several of them change the state.
    try {
        if (sessionClosed && sessionEstablished) {
            Log("TwspChan::CheckTimeOut()", "Disconnected by peer", 1);
            ClientStat.store(CLOSED);
            NotifyDisconnect();
            return true;
        }
        const std::uint32_t state = ClientStat.load();
        if (state == READ_ERROR) {
            // Starting from 4, four ticks count down and the fifth finds 0 and moves to DELAYED,
            // about 2.5 s after the error.
            if (readErrorCountdown == 0) {
                ClientStat.store(DELAYED);
                delayedStart = aNow;
                if (FOnReconnect)
                    FOnReconnect();
                return false;
            }
            --readErrorCountdown;
        }
        // Tested before fSocketClosed: a disconnect that is not final leaves the socket closed and
        // the state DELAYED, and the test below would report such a channel as finished.
        if (state == DELAYED || state == RECONNECTING)
            return DispatchDelayedEvents(aNow, aNotify);
        if (fSocketClosed)
            return true;
        if (state == CONNECTING && CheckForConnecting(aNow, aNotify))
            return true;
        if (pingR_enable && CheckForPingReceived(aNow, aNotify))
            return true;
        // CheckAndSend renews lastSend with each frame it writes, so a ping goes out only after a
        // pause. An interval of 30 means more than 30000 ms without sending.
        if (sendPings && aNow - lastSend > pingInterval * 1000)
            SendPing(true);
        // Loaded again, because the checks above may have moved the channel to DELAYED while
        // returning false.
        if (ClientStat.load() != WAIT_ACK) {
            // A head packet whose write failed is given up like an unacknowledged one.
            if (writeFailed && ClientStat.load() == READY && CheckForAck(aNow, aNotify))
                return true;
            // Every fifth tick the pump is posted without a request, which picks up a head whose
            // write had failed without a reconnection.
            if (++pumpTicks > 4) {
                pumpTicks = 0;
                PostCheckAndSend();
            }
            return false;
        }
        return CheckForAck(aNow, aNotify);
    } catch (const std::exception& e) {
        Log("TwspChan::CheckTimeout()", "Error [" + std::string(e.what()) + "]", 5);
        return false;
    }
}

// Ends an attempt to connect that has outlasted opTimeout. Unsigned subtraction stays right when
// the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
bool TwspChan::CheckForConnecting(std::uint32_t aNow, bool aNotify)
{
    if (aNow - opStart <= opTimeout)
        return false;
    if (handshakeState == 2) {
        ClientStat.store(DELAYED);
        // Kept for DispatchDelayedEvents, which reports the cause if the reconnection fails: 0 for
        // connecting, 1 for missing pings, 2 for a missing acknowledgement.
        delayedReason = 0;
        delayedStart = aNow;
        if (FOnReconnect)
            FOnReconnect();
        return false;
    }
    // Without a session there is nothing to resume, so the queued packets are given up and the
    // timeout is reported before the disconnect.
    ClearFirst();
    const int elapsedMs = static_cast<int>(aNow - opStart);
    opStart = 0;
    ClientStat.store(CLOSED);
    try {
        Log("TwspChan::CheckForConnecting()", "CONNECTING Pre FOnPingFailed", 1);
        NotifySockHND(elapsedMs, wspConnectTIM, TwspHNDPacket());
        Disconnect(true, true);
        if (aNotify)
            NotifyDisconnect();
    } catch (const std::exception& e) {
        Log("TwspChan::CheckForConnecting()", "Error notify [" + std::string(e.what()) + "]", 5);
    }
    return true;
}

bool TwspChan::CheckForAck(std::uint32_t aNow, bool aNotify)
{
    if (aNow - opStart <= opTimeout)
        return false;
    // The queue is left as it is, so the unacknowledged head can be sent again once the session
    // has been resumed.
    if (handshakeState == 2) {
        ClientStat.store(DELAYED);
        delayedReason = 2;
        delayedStart = aNow;
        if (FOnReconnect)
            FOnReconnect();
        return false;
    }
    ClearFirst();
    const int elapsedMs = static_cast<int>(aNow - opStart);
    opStart = 0;
    try {
        // The same timeout means two things: an unanswered ping is reported as a failed ping, any
        // other packet as wspCommHandTIM with the time it waited.
        if (!pingPending) {
            Log("TwspChan::CheckForAck()", "WAIT_ACK Pre FOnSockHND", 1);
            NotifySockHND(elapsedMs, wspCommHandTIM, TwspHNDPacket());
        } else {
            pingPending = false;
            Log("TwspChan::CheckForAck()", "WAIT_ACK Pre FOnPingFailed", 1);
            NotifyPingFailed();
        }
    } catch (const std::exception& e) {
        Log("TwspChan::CheckForAck()", "Error notify 3 [" + std::string(e.what()) + "]", 5);
    }
    ClientStat.store(CLOSED);
    try {
        Disconnect(true, true);
        if (aNotify)
            NotifyDisconnect();
    } catch (const std::exception& e) {
        Log("TwspChan::CheckForAck()", "Error notify 4 [" + std::string(e.what()) + "]", 5);
    }
    return true;
}

bool TwspChan::CheckForPingReceived(std::uint32_t aNow, bool aNotify)
{
    // The peer is allowed one and a half intervals of silence: with 30, up to 45000 ms. Any
    // received bytes restart the count, not just pings.
    if (aNow - lastReceive <= pingInterval * 1500)
        return false;
    if (handshakeState == 2) {
        ClientStat.store(DELAYED);
        delayedReason = 1;
        delayedStart = aNow;
        if (FOnReconnect)
            FOnReconnect();
        return false;
    }
    ClearFirst();
    opStart = 0;
    ClientStat.store(CLOSED);
    try {
        Log("TwspChan::CheckForPingReceived()", "pingR_enable Pre FOnPingFailed", 1);
        NotifyPingFailed();
        Disconnect(true, true);
        if (aNotify)
            NotifyDisconnect();
    } catch (const std::exception& e) {
        Log("TwspChan::CheckForPingReceived()", "Error notify 2 [" + std::string(e.what()) + "]", 5);
    }
    return true;
}

bool TwspChan::DispatchDelayedEvents(std::uint32_t aNow, bool aNotify)
{
    // Compared as signed numbers, because another thread may set delayedStart just after aNow was
    // taken. With aNow 1000 and delayedStart 1005 the result is -5, inside the window; unsigned it
    // would be huge and look expired.
    if (static_cast<std::int32_t>(aNow - delayedStart) <= static_cast<std::int32_t>(ReconnectWindowMs)) {
        // From 2 the divider reaches 0 on the second tick, so a reconnection is requested every
        // other tick. While RECONNECTING it does not count, and a running attempt is not
        // disturbed.
        if (ClientStat.load() != RECONNECTING && --retryDivider == 0) {
            retryDivider = 2;
            if (FOnReconnect)
                FOnReconnect();
        }
        return false;
    }
    // The window has expired. FOnDisconnect is raised twice: once before the cause is reported
    // and once after it. The engine relies on the second call (it follows the report of the
    // cause), so both stay.
    ClientStat.store(CLOSED);
    ClearFirst();
    NotifyDisconnect();
    const int elapsedMs = static_cast<int>(aNow - opStart);
    opStart = 0;
    // From here on Send refuses messages for an established session, and a late read error no
    // longer asks for a reconnection.
    sessionClosed = true;
    try {
        switch (delayedReason) {
        case 0:
            Log("TwspChan::DispatchDelayedEvents()", "CONNECTING Pre FOnPingFailed", 1);
            NotifySockHND(elapsedMs, wspConnectTIM, TwspHNDPacket());
            break;
        case 1:
            Log("TwspChan::DispatchDelayedEvents()", "pingR_enable Pre FOnPingFailed", 1);
            NotifyPingFailed();
            break;
        case 2:
            if (pingPending) {
                pingPending = false;
                Log("TwspChan::DispatchDelayedEvents()", "WAIT_ACK Pre FOnPingFailed", 1);
                NotifyPingFailed();
            } else {
                Log("TwspChan::DispatchDelayedEvents()", "WAIT_ACK Pre FOnSockHND", 1);
                NotifySockHND(elapsedMs, wspCommHandTIM, TwspHNDPacket());
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        Log("TwspChan::DispatchDelayedEvents()", "Error notify [" + std::string(e.what()) + "]", 5);
    }
    try {
        // Does nothing if the socket is already closed, which is usual after a disconnect that was
        // not final.
        Disconnect(true, true);
        if (aNotify)
            NotifyDisconnect();
    } catch (const std::exception& e) {
        Log("TwspChan::DispatchDelayedEvents()", "Error notify 4 [" + std::string(e.what()) + "]", 5);
    }
    return true;
}

void TwspChan::SendPing(bool aPostPump)
{
    try {
        Send(TwspTXPacket{static_cast<std::int32_t>(opTimeout.load()), std::string(), wspFramePing, 0},
             aPostPump, false);
        // Stamped when the ping is queued, not when it is written, so that the next tick does not
        // add a second ping while this one waits behind other packets.
        lastSend = GetTickCount();
    } catch (const std::exception& e) {
        Log("TwspChan::SendPing()", "Error send ping [" + std::string(e.what()) + "]", 5);
    }
}
