/*
 * Carries frames over RTP in both directions. Sending cuts a frame into packets with consecutive
 * sequence numbers. On the receiving side ReceiveRTP widens each 16-bit number to 32 bits, and
 * Receive joins the payloads in that order, holding early packets in a sorted list until the gap
 * before them closes or the wait ends. Create has to succeed first: without a session nothing is
 * sent and ReceiveRTP gives -14. Receive keeps its progress in members, so a later call can finish
 * a frame.
 */
#include "net/Network.h"

#include "core/Clock.h"
#include "core/MediaThread.h"

#include <algorithm>
#include <cstring>

CZEV_Network::~CZEV_Network()
{
    DestroySession();
}

void CZEV_Network::DestroySession()
{
    if (m_sessionCreated) {
        m_sessionCreated = false;
        m_connection.Close();
    }
}

int CZEV_Network::Create(uint32_t localPort, const char* localAddress, bool sender)
{
    if (localPort > 65535) {
        // No session on a truncated port.
        m_errorText = "Invalid local port.";
        return -7;
    }
    if (m_sessionCreated)
        return -26;
    m_connection.SetSocketStackFactory(m_factory);
    const int created = m_connection.Create(localPort, localAddress, sender);
    if (created < 0)
        return created;
    m_connection.DrawSSRC();
    m_nextSequence = m_connection.Random().Random16();
    m_sessionCreated = true;
    // The loopback setting and the factory are read only in Create, so their setters have to be
    // called before it.
    if (m_connection.GetSocketStack())
        m_connection.GetSocketStack()->SetLoopback(m_loopback);
    m_created = true;
    return 0;
}

int CZEV_Network::ReceiveRTP(uint8_t* buffer, uint32_t* length, RTPHeaderData& header, uint32_t timeoutMs)
{
    if (!m_sessionCreated)
        return -14;
    if (m_connection.ReceiveRTPData(buffer, length, header, timeoutMs) < 1)
        return -14;
    if (m_lastSsrc != 0 && m_lastSsrc != header.ssrc) {
        m_sequenceInitialised = false;
        m_cycles = 0;
        m_base = 0;
        m_badSequence = kNoBadSequence;
    }
    m_lastSsrc = header.ssrc;
    const uint32_t s = header.sequenceNumber;
    if (!m_sequenceInitialised) {
        m_sequenceInitialised = true;
        // A stream starting at 0 is placed one cycle up, at 65536. A late 65535 then still has a
        // number below it, and 0 stays free for Receive, which takes an expected number of 0 as
        // none yet.
        if (s == 0)
            m_cycles = 65536;
        m_base = s == 0 ? 65535 : s - 1;
        m_highest = m_base + 1;
        header.extendedSequenceNumber = m_highest;
        return kZEV_Delivered;
    }
    // The extension of RFC 3550 A.1: a step forward of less than kMaxDropout is in order (wrapping
    // when the number went round); one within kMaxMisorder behind is late or doubled and keeps the
    // highest; any other jump is taken only when the packet after it follows (a restarted sender).
    const uint16_t highest = static_cast<uint16_t>(m_highest & 0xFFFF);
    const auto delta = static_cast<uint16_t>(s - highest);
    if (delta < kMaxDropout) {
        // With 65534 as the highest, number 2 is 4 ahead and smaller, so a cycle is added and it
        // becomes 65538.
        if (s < highest)
            m_cycles += 65536;
        m_highest = m_cycles + s;
        header.extendedSequenceNumber = m_highest;
    } else if (delta <= 65536 - kMaxMisorder) {
        // With 100 as the highest, 10000 is refused but 10001 is noted; if 10001 comes, the jump
        // is accepted. The idle value 65537 can never equal a 16-bit number.
        if (s != m_badSequence) {
            m_badSequence = (s + 1) & 0xFFFF;
            return -14;
        }
        m_badSequence = kNoBadSequence;
        if (s < highest)
            m_cycles += 65536;
        m_highest = m_cycles + s;
        header.extendedSequenceNumber = m_highest;
    } else {
        // Late: from the cycle before when its number is above the highest.
        if (s > highest) {
            if (m_cycles == 0)
                return -14; // before the first packet of the stream
            header.extendedSequenceNumber = m_cycles - 65536 + s;
        } else {
            header.extendedSequenceNumber = m_cycles + s;
        }
    }
    return kZEV_Delivered;
}

int CZEV_NetworkSender::SendSpread(const CZEV_Packet& frame, uint64_t frameIntervalMs, CZEV_Event& stop)
{
    const uint32_t size = frame.GetSize();
    // The division rounds down: 3000 bytes at 1088 count as 2 shares, so an interval of 40 ms
    // gives 20 ms a fragment. A payload size of 0 is kept out of the division here and out of the
    // loop below, where the offset would never advance.
    const uint32_t fragments = m_payloadSize == 0 ? 0 : size / m_payloadSize;
    const uint64_t delay = fragments == 0 ? 1 : frameIntervalMs / fragments;
    uint32_t offset = 0;
    while (offset < size && m_payloadSize != 0) {
        if (stop.IsSet())
            return kZEV_ThreadEnd;
        if (!m_sessionCreated)
            return -25;
        const int64_t started = zev::MonotonicMs();
        const uint32_t remaining = size - offset;
        const uint32_t chunk = std::min(remaining, m_payloadSize);
        const uint32_t stamp = offset == 0 ? (frame.timestamp & ~1u) : (frame.timestamp | 1u);
        const int sent = m_connection.SendRTPData(frame.GetData() + offset, chunk, frame.payloadType,
                                                  remaining <= m_payloadSize, NextSequenceNumber(), stamp);
        if (sent < 0)
            return sent;
        offset += chunk;
        // Sleep out the fragment's share of the interval; a stop cuts it short.
        const int64_t due = started + static_cast<int64_t>(delay);
        // The remaining time is worked out again after every wait, so an early wake-up does not
        // shorten the share. A stop only leaves this loop; the check before the next fragment
        // returns kZEV_ThreadEnd, and after the last fragment the result is still 0.
        for (int64_t now = zev::MonotonicMs(); now < due; now = zev::MonotonicMs()) {
            if (stop.Wait(static_cast<uint64_t>(due - now)) == 1)
                break;
        }
    }
    return 0;
}

int CZEV_NetworkSender::Send(const uint8_t* data, uint32_t length, uint32_t timestamp, uint8_t payloadType)
{
    if (m_payloadSize == 0 || length == 0 || !data)
        return 0;
    int result = 0;
    uint32_t offset = 0;
    while (offset < length) {
        const uint32_t remaining = length - offset;
        const uint32_t chunk = std::min(remaining, m_payloadSize);
        const uint32_t stamp = offset == 0 ? (timestamp & ~1u) : (timestamp | 1u);
        const bool marker = remaining <= m_payloadSize;
        // The number is taken even when the fragment cannot be sent, so the receiver sees a gap
        // instead of joining the pieces around it. Unlike SendSpread, this loop goes on after an
        // error and reports the first one.
        const uint16_t sequence = NextSequenceNumber();
        if (!m_sessionCreated) {
            if (result == 0)
                result = -25;
        } else {
            const int sent =
                m_connection.SendRTPData(data + offset, chunk, payloadType, marker, sequence, stamp);
            if (result == 0 && sent < 0)
                result = sent;
        }
        offset += chunk;
    }
    return result;
}

namespace {
uint32_t ClampGroup(uint32_t size)
{
    if (size == 1)
        return 2;
    return size > 24 ? 24 : size;
}
} // namespace

void CZEV_NetworkSender::SetFEC(uint32_t groupSize)
{
    const uint32_t group = ClampGroup(groupSize);
    m_connection.Fec().SetGroupSize(group);
    m_connection.SetFEC(group != 0);
    if (group == 0)
        return;
    // The default 1088 becomes 1076 with packets of 1100, the same pair used when fewer than 24
    // bytes would be left. From 276 to 65511 the packet limit follows the payload, giving 300 to
    // 65535; other sizes leave the limit as it is.
    m_payloadSize = m_payloadSize >= 12 ? m_payloadSize - 12 : 0;
    if (m_payloadSize < 24) {
        m_payloadSize = 1076;
        m_connection.SetMaxPacketSize(1100);
    } else if (m_payloadSize >= 276 && m_payloadSize <= 65511) {
        m_connection.SetMaxPacketSize(m_payloadSize + 24);
    }
}

CZEV_NetworkReceiver::CZEV_NetworkReceiver() = default;

CZEV_NetworkReceiver::~CZEV_NetworkReceiver()
{
    Clear();
}

void CZEV_NetworkReceiver::SetFEC(uint32_t groupSize)
{
    const uint32_t group = ClampGroup(groupSize);
    m_connection.Fec().SetGroupSize(group);
    m_connection.SetFEC(group != 0);
    if (group != 0)
        m_reorderEnabled = true;
}

void CZEV_NetworkReceiver::Clear()
{
    m_reorder.clear();
}

void CZEV_NetworkReceiver::InsertPacket(const RTPHeaderData& header)
{
    const uint32_t e = header.extendedSequenceNumber;
    const uint32_t x = m_expected;
    // A late duplicate of something just delivered. Compared as a distance, so that a stream whose
    // numbers start below 40 drops its duplicates too.
    if (e < x && x - e < 40)
        return;
    // A second copy of a packet already waiting would be delivered twice once the gap before it
    // closes: it is dropped as well.
    for (const auto& queued : m_reorder)
        if (queued->extendedSequenceNumber == e && queued->ssrc == header.ssrc)
            return;
    auto copy = std::make_unique<ZEV_RTPData>(header);
    copy->arrivalTime = zev::MonotonicMs();
    // Inserting before the first larger number keeps the list ascending, so PopPacket needs to
    // look only at the front.
    auto at =
        std::find_if(m_reorder.begin(), m_reorder.end(), [e](const std::unique_ptr<ZEV_RTPData>& queued) {
            return queued->extendedSequenceNumber > e;
        });
    m_reorder.insert(at, std::move(copy));
}

std::unique_ptr<ZEV_RTPData> CZEV_NetworkReceiver::PopPacket()
{
    if (m_reorder.empty())
        return nullptr;
    const auto& head = m_reorder.front();
    // The front packet is held back only while it is not the expected one, the list is below its
    // limit and it has waited less than 100 ms. With 101 expected and 102 queued, 102 is given out
    // once one of these ends, and Receive then counts 101 as lost.
    if (head->extendedSequenceNumber != m_expected && m_reorder.size() < m_reorderLimit &&
        zev::MonotonicMs() - head->arrivalTime < kReorderWaitMs)
        return nullptr;
    std::unique_ptr<ZEV_RTPData> taken = std::move(m_reorder.front());
    m_reorder.pop_front();
    return taken;
}

int CZEV_NetworkReceiver::Receive(CZEV_Packet& frame, uint32_t timeoutMs)
{
    CZEV_AutoLock guard(m_lock);
    uint32_t lossFlag = 0;
    for (;;) {
        RTPHeaderData header;
        // queued must live to the end of the pass: header.payload points into it, and it has
        // already left the list, so clearing the list below does not free it.
        std::unique_ptr<ZEV_RTPData> queued = m_reorderEnabled ? PopPacket() : nullptr;
        if (queued) {
            header.ssrc = queued->ssrc;
            header.timestamp = queued->timestamp;
            header.sequenceNumber = queued->sequenceNumber;
            header.extendedSequenceNumber = queued->extendedSequenceNumber;
            header.payloadType = queued->payloadType;
            header.marker = queued->marker;
            header.payload = queued->payload.get();
            header.paylen = queued->payloadLength;
        } else {
            uint32_t length = static_cast<uint32_t>(m_buffer.size());
            // The timeout applies to each read, so a frame of several packets can take longer than
            // timeoutMs. If a read fails in mid-frame, the bytes gathered so far stay in the
            // caller's frame, and the next call must be given the same one to continue.
            const int read = ReceiveRTP(m_buffer.data(), &length, header, timeoutMs);
            if (read != kZEV_Delivered)
                return read;
            if (m_reorderEnabled && m_expected != 0 && header.ssrc == m_currentSsrc &&
                header.extendedSequenceNumber != m_expected) {
                InsertPacket(header);
                continue;
            }
        }
        if (header.payloadType != frame.payloadType)
            return kZEV_WrongPayloadType;
        // The queued packets carry the old source's numbers, which cannot be compared with the new
        // one's.
        if (header.ssrc != m_currentSsrc) {
            m_resync = true;
            m_currentSsrc = header.ssrc;
            m_reorder.clear();
        }
        ++m_packetsReceived;
        bool starting = m_resync;
        // With 101 expected and 104 arriving, 3 packets are counted as lost; a step backwards
        // counts as 1. m_resync then stays set until a frame start is found, so the same gap is
        // not counted again.
        if (!m_resync && header.extendedSequenceNumber != m_expected) {
            m_resync = true;
            starting = true;
            lossFlag = 1;
            m_packetsLost +=
                m_expected < header.extendedSequenceNumber ? header.extendedSequenceNumber - m_expected : 1;
        }
        if (starting) {
            // A set bit 0 marks a later fragment, whose frame cannot be completed any more. It is
            // refused and m_resync stays set, so the following fragments of that frame are not
            // taken for a start either.
            if (header.payloadType != kZEV_AudioFramePayloadType && (header.timestamp & 1u))
                return kZEV_FrameStartMissing;
            m_expected = header.extendedSequenceNumber;
            m_resync = false;
            m_gathered = 0;
            if (frame.GetData())
                frame.SetSize(0);
        }
        ++m_expected;
        const auto payloadLength = static_cast<uint32_t>(std::max<int32_t>(header.paylen, 0));
        // The sum is formed in 64 bits so that it cannot wrap and pass the test. A frame without a
        // buffer ends here too.
        if (static_cast<uint64_t>(m_gathered) + payloadLength > frame.GetCapacity() || !frame.GetData()) {
            m_resync = true;
            ++m_packetsLost;
            return kZEV_FrameTooLarge;
        }
        if (payloadLength > 0)
            std::memcpy(frame.GetData() + m_gathered, header.payload, payloadLength);
        m_gathered += payloadLength;
        if (!header.marker)
            continue;
        frame.SetSize(m_gathered);
        // This is the last fragment's stamp: a frame sent with 9000 arrives as 9000 in one packet,
        // but as 9001 in several.
        frame.timestamp = header.timestamp;
        frame.extendedSequenceNumber = header.extendedSequenceNumber;
        frame.payloadType = header.payloadType;
        frame.lossFlag = lossFlag;
        // The next frame normally follows in sequence and skips the restart above, so the count
        // has to be cleared here.
        m_gathered = 0;
        return kZEV_Delivered;
    }
}
