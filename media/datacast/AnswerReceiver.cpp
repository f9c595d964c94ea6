/*
 * Turns the receivers' answers into work for the sending thread. Step decodes them on the object's
 * own thread: a missing range goes into m_flags through Mark, a client end into m_clients and on
 * to the host's callback. The sender takes marked packets out again, one at a time, with TakeFlag
 * or TakeNext. SetTransfer has to come first, because until it gives a packet count every missing
 * range is refused.
 */
#include "datacast/AnswerReceiver.h"

#include "core/Exceptions.h"
#include "datacast/DataCast.h"

#include <algorithm>
#include <iterator>

CAnswerReceiver::CAnswerReceiver(const std::string& localAddress, uint32_t port,
                                 std::shared_ptr<IZEV_SocketStackFactory> tunnel)
    : m_buffer(kBufferSize, 0), m_tunnel(std::move(tunnel))
{
    if (m_tunnel) {
        m_tunnel->CreateSocketStack(m_stack, ZEV_TunnelAddress{"", static_cast<uint16_t>(port)});
        if (!m_stack)
            throw exc_FileSenderAns(__LINE__, "Tunnel has not been initialized.");
        m_stack->SetLoopback(false);
        m_receiveEvent = m_stack->GetReceiveEvent();
    } else {
        if (!m_socket.OpenUDP(nullptr))
            throw exc_FileSender(__LINE__, "Network has not been initialized. ");
        m_socket.SetReuseAddress();
        if (m_socket.Bind(localAddress.empty() ? nullptr : localAddress.c_str(), static_cast<uint16_t>(port)) != 0) {
            m_socket.Close();
            throw exc_FileSender(__LINE__, "Network has not been initialized.(bind) ");
        }
    }
    m_transferId = 0;
    // Started last, since Step uses the stack or socket opened above as soon as the thread runs.
    CZEV_MediaThread::Start();
}

CAnswerReceiver::~CAnswerReceiver()
{
    Stop();
    m_stack.reset();
    m_receiveEvent.reset();
    m_tunnel.reset();
    m_socket.Close();
}

bool CAnswerReceiver::Stop()
{
    // Read before the thread is stopped, because the release further down still needs to know
    // whether it was running.
    const bool onStack = IsRunning() && m_stack;
    if (onStack) {
        RequestStop();
        if (m_receiveEvent)
            m_receiveEvent->Set();
    }
    CZEV_MediaThread::Stop();
    // Released once the thread has ended: the release empties the stack's queue, which clears its
    // event, and a thread not yet back from its wait would miss the set and wait out its turn.
    if (onStack && m_tunnel)
        m_tunnel->ReleaseSocketStack(m_stack);
    return true;
}

void CAnswerReceiver::SetEvents(IDataCastEvents2* events)
{
    // Step holds this lock during OnClientEnd, so the record is not exchanged in the middle of a
    // call.
    CZEV_AutoLock guard(m_eventLock);
    m_events = events;
}

void CAnswerReceiver::SetTransfer(int32_t packetCount, int64_t transferId)
{
    // Changed in one hold of the lock, so Step never checks a range against the new count and the
    // old identifier. Late answers to the previous transfer then fail the identifier check.
    CZEV_AutoLock guard(m_flagLock);
    m_flags.clear();
    m_packetCount = packetCount;
    m_transferId = transferId;
    m_clients.clear();
}

void CAnswerReceiver::ClearFlags()
{
    CZEV_AutoLock guard(m_flagLock);
    m_flags.clear();
}

// The caller holds m_flagLock. Ranges that overlap or touch are merged, so a gap always remains
// between two entries: with 2-4 and 8-9 stored, marking 5-7 leaves the single entry 2-9. Step
// keeps last below the packet count, so last + 1 cannot overflow.
void CAnswerReceiver::Mark(int32_t first, int32_t last)
{
    auto at = m_flags.upper_bound(first);
    if (at != m_flags.begin()) {
        const auto before = std::prev(at);
        if (before->second + 1 >= first) {
            first = before->first;
            last = std::max(last, before->second);
            at = m_flags.erase(before);
        }
    }
    while (at != m_flags.end() && at->first <= last + 1) {
        last = std::max(last, at->second);
        at = m_flags.erase(at);
    }
    m_flags.emplace(first, last);
}

void CAnswerReceiver::Unmark(std::map<int32_t, int32_t>::iterator range, int32_t index)
{
    // The bounds are copied because the erase invalidates the iterator. Taking 5 out of 3-7 leaves
    // 3-4 and 6-7; taking 3 leaves only 4-7.
    const int32_t first = range->first;
    const int32_t last = range->second;
    m_flags.erase(range);
    if (first < index)
        m_flags.emplace(first, index - 1);
    if (index < last)
        m_flags.emplace(index + 1, last);
}

bool CAnswerReceiver::TakeFlag(int32_t index)
{
    CZEV_AutoLock guard(m_flagLock);
    // The entry before the upper bound is the last one starting at or before index, and as entries
    // are disjoint, no other can hold it.
    auto at = m_flags.upper_bound(index);
    if (at == m_flags.begin())
        return false;
    --at;
    if (at->second < index)
        return false;
    Unmark(at, index);
    return true;
}

int32_t CAnswerReceiver::TakeNext(int32_t from)
{
    CZEV_AutoLock guard(m_flagLock);
    auto at = m_flags.upper_bound(from);
    // With 2-4 and 8-9 stored, a search from 3 returns 3 itself, while one from 5 falls in the gap
    // and returns 8. The search does not wrap to packet 0.
    if (at != m_flags.begin() && std::prev(at)->second >= from) {
        Unmark(std::prev(at), from);
        return from;
    }
    if (at == m_flags.end())
        return -1;
    const int32_t index = at->first;
    Unmark(at, index);
    return index;
}

size_t CAnswerReceiver::ClientCount()
{
    CZEV_AutoLock guard(m_flagLock);
    return m_clients.size();
}

int CAnswerReceiver::Step()
{
    int received = 0;
    if (m_stack) {
        if (!m_receiveEvent)
            return kZEV_ThreadEnd;
        if (m_receiveEvent->Wait(kReceiveMs) != 1)
            return 0;
        ZEV_TunnelAddress from;
        received = m_stack->ReceiveFrom(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), from);
    } else {
        std::string from;
        uint16_t fromPort = 0;
        received = m_socket.ReceiveFrom(from, fromPort, m_buffer.data(), static_cast<uint32_t>(m_buffer.size()),
                                        kReceiveMs);
    }
    // A shorter answer would be read from whatever an earlier one left in the buffer.
    if (received < static_cast<int>(kZEV_DataCastAnswerSize))
        return 0;
    const DataCastAnswer answer = DataCastAnswer::Decode(m_buffer.data());
    switch (DataCastAnswer::KindOf(m_buffer.data())) {
    case ZEV_DATACAST_MISSING_RANGE: {
        CZEV_AutoLock guard(m_flagLock);
        // A wire value of 2^31 or more turns negative here and is refused by the checks below.
        const auto first = static_cast<int32_t>(answer.firstMissing);
        const auto last = static_cast<int32_t>(answer.lastMissing);
        const int32_t n = m_packetCount;
        if (answer.transferId != m_transferId || first < 0 || first >= n || last < 0 || last >= n)
            return 0;
        // A range may wrap from the last packet to 0.
        if (first <= last) {
            Mark(first, last);
        } else {
            // With 10 packets, a range from 8 to 1 marks 8-9 and 0-1.
            Mark(first, n - 1);
            Mark(0, last);
        }
        return 0;
    }
    case ZEV_DATACAST_CLIENT_END: {
        bool report = false;
        {
            CZEV_AutoLock guard(m_flagLock);
            // Receivers repeat their client end, so emplace keeps an existing entry and its
            // reported state.
            bool& reported = m_clients.emplace(answer.clientId, false).first->second;
            if (answer.transferId == m_transferId && !reported) {
                reported = true;
                report = true;
            }
        }
        // Called after the flag lock is released, so a slow callback does not hold up the sender's
        // TakeFlag or TakeNext.
        if (report) {
            CZEV_AutoLock guard(m_eventLock);
            if (m_events)
                if (const auto onClientEnd = m_events->OnClientEnd.load())
                    onClientEnd(std::to_string(answer.transferId).c_str(), std::to_string(answer.clientId).c_str());
        }
        return 0;
    }
    default:
        return 0;
    }
}
