#include "datacast/FileSender.h"

#include "core/Clock.h"
#include "core/Exceptions.h"

#include <arpa/inet.h>

#include <cassert>
#include <cstring>

CFileSender::CFileSender(IDataCastEvents2* events) : m_events(events), m_buffer(65536, 0) {}

CFileSender::~CFileSender()
{
    Stop();
}

void CFileSender::Close()
{
    if (m_stack && tunnel)
        tunnel->ReleaseSocketStack(m_stack);
    m_stack.reset();
    m_socket.Close();
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CFileSender::Stop()
{
    CZEV_MediaThread::Stop();
    if (m_answers) {
        m_answers->Stop();
        m_answers.reset();
    }
    Close();
    return true;
}

void CFileSender::Start(int32_t userId)
{
    Stop();
    // Checked first: a rate of 0 would divide by zero when pacing, a port outside 1 to 65535
    // would send to another one.
    if (bitRate == 0)
        throw exc_FileSender(__LINE__, "Invalid bit rate. ");
    if (sendPort < 1 || sendPort > 65535 || answerPort < 1 || answerPort > 65535)
        throw exc_FileSender(__LINE__, "Invalid port. ");
    m_file = std::fopen(filePath.c_str(), "rb");
    if (!m_file)
        throw exc_FileSender(__LINE__, "This file couldn't be opened or doesn't exist.");
    const long size = std::fseek(m_file, 0, SEEK_END) == 0 ? std::ftell(m_file) : -1;
    if (size < 0) {
        Close();
        throw exc_FileSender(__LINE__, "This file was not correctly opened.");
    }
    // The numbering is 32-bit: a larger file would give negative offsets and counts.
    if (static_cast<unsigned long>(size) > kZEV_DataCastLargestFile) {
        Close();
        throw exc_FileSender(__LINE__, "This file is too large for a transfer. ");
    }
    m_fileSize = static_cast<uint32_t>(size);
    m_packetCount = ZEV_DataCastPacketCount(m_fileSize);

    if (tunnel) {
        tunnel->CreateSocketStack(m_stack, ZEV_TunnelAddress{"", 0});
        // Without a stack nothing would go out while the passes and the end report ran.
        if (!m_stack) {
            Close();
            throw exc_FileSender(__LINE__, "Tunnel has not been initialized.");
        }
    } else {
        m_socket.Close();
        if (!m_socket.OpenUDP(nullptr)) {
            Close();
            throw exc_FileSender(__LINE__, "Network has not been initialized. ");
        }
        m_socket.SetReuseAddress();
        if (!CZEV_NetworkSocket::IsValidAddress(destinationAddress.c_str())) {
            Close();
            throw exc_FileSender(__LINE__, "Network has not been initialized.(destination ip) ");
        }
        if (localAddress.empty())
            localAddress = CZEV_NetworkSocket::GetLocalHostAddress();
        // The datagrams leave from the address their header names: receivers take a transfer
        // only from where its header says it comes, and answer there.
        in_addr own{};
        const bool bindOwn = ::inet_pton(AF_INET, localAddress.c_str(), &own) == 1 && own.s_addr != 0;
        const bool group = CZEV_NetworkSocket::IsMulticastAddress(destinationAddress.c_str());
        if (bindOwn || group) {
            if (m_socket.Bind(bindOwn ? localAddress.c_str() : "0.0.0.0", 0) != 0) {
                Close();
                throw exc_FileSender(__LINE__, "Network has not been initialized.(bind) ");
            }
        }
        if (group) {
            if (m_socket.SetMulticastInterface("0.0.0.0") != 0) {
                Close();
                throw exc_FileSender(__LINE__, "Network has not been initialized.(NIC) ");
            }
        }
    }
    if (localAddress.empty())
        localAddress = CZEV_NetworkSocket::GetLocalHostAddress();
    if (!m_answers) {
        try {
            m_answers = std::make_unique<CAnswerReceiver>(localAddress, answerPort, tunnel);
        } catch (...) {
            Close();
            throw;
        }
    }
    m_answers->SetEvents(m_events);
    m_transferId = ZEV_DataCastTransferId(userId, zev::MonotonicMs());
    m_answers->SetTransfer(m_packetCount, m_transferId);
    in_addr local{};
    if (localAddress.empty() || ::inet_pton(AF_INET, localAddress.c_str(), &local) != 1 || local.s_addr == 0) {
        Stop();
        throw exc_FileSender(__LINE__, "Local ip has not been initialized. ");
    }
    m_header = DataCastPacketHeader();
    m_header.packetCount = static_cast<uint32_t>(m_packetCount);
    m_header.chunkSize = kZEV_DataCastChunkSize;
    m_header.transferId = m_transferId;
    std::memcpy(m_header.senderAddress, &local.s_addr, 4); // network order: first octet first
    CZEV_MediaThread::Start();
}

void CFileSender::BuildPacket(int32_t index)
{
    m_header.packetIndex = static_cast<uint32_t>(index);
    m_header.Encode(m_buffer.data());
    uint8_t* payload = m_buffer.data() + kZEV_DataCastHeaderSize;
    if (index >= 0 && index < m_packetCount - 1) {
        const uint32_t wanted = ZEV_DataCastChunkLength(index, m_packetCount, m_fileSize);
        size_t got = 0;
        if (std::fseek(m_file, static_cast<long>(index) * kZEV_DataCastChunkSize, SEEK_SET) == 0)
            got = std::fread(payload, 1, wanted, m_file);
        m_packetLength = static_cast<uint32_t>(kZEV_DataCastHeaderSize + got);
        return;
    }
    const std::string name = ZEV_DataCastFileName(filePath);
    const size_t length = std::min(name.size(), m_buffer.size() - kZEV_DataCastHeaderSize);
    std::memcpy(payload, name.data(), length);
    m_packetLength = static_cast<uint32_t>(kZEV_DataCastHeaderSize + length);
}

void CFileSender::SendPacket()
{
    // Send errors are not reported: the packet counts as sent, and the passes go on.
    if (m_stack)
        m_stack->SendTo(m_buffer.data(), m_packetLength, ZEV_TunnelAddress{"", static_cast<uint16_t>(sendPort)});
    else
        m_socket.SendTo(destinationAddress.c_str(), static_cast<uint16_t>(sendPort), m_buffer.data(), m_packetLength);
}

int CFileSender::Step()
{
    const int32_t n = m_packetCount;
    assert(n > 0 && "npck > 0");
    const std::string transfer = std::to_string(m_transferId);
    if (m_answers)
        m_answers->ClearFlags();
    int64_t progressTime = zev::MonotonicMs();
    int64_t paceTime = progressTime;
    int paceCounter = 5;
    uint64_t byteCount = 0;
    bool carried = false;
    int32_t next = 0;
    int32_t cursor = 0;
    int32_t lastPercent = 0;
    for (int32_t pass = 0; pass < 3; ++pass) {
        for (int32_t k = 0; k < n; ++k) {
            if (StopRequested())
                return kZEV_ThreadEnd;
            int32_t chosen = -1;
            if (pass > 0 && m_answers) {
                // The first packet asked for again from the resend cursor to the end.
                const int32_t asked = m_answers->TakeNext(cursor);
                if (asked >= 0) {
                    chosen = asked;
                    cursor = asked + 1 == n ? 0 : asked + 1;
                }
            }
            if (chosen < 0) {
                chosen = next;
                next = next + 1 == n ? 0 : next + 1;
                cursor = 0;
            }
            BuildPacket(chosen);
            SendPacket();

            byteCount += m_packetLength;
            if (paceCounter != 0) {
                --paceCounter;
            } else {
                const auto due = static_cast<uint32_t>(byteCount * 8 / bitRate);
                // Six packets due in less than a millisecond (above about 47 Mbit/s): the bytes
                // and the start of the span carry over, so that the rate is still kept. A span
                // that carried keeps the bytes its whole milliseconds did not cover.
                if (due == 0) {
                    carried = true;
                } else {
                    const auto elapsed = static_cast<uint32_t>(zev::MonotonicMs() - paceTime);
                    const uint32_t wait = due - elapsed;
                    if (wait >= 1 && wait <= kLongestPaceWaitMs)
                        CZEV_Time::Sleep(wait);
                    paceTime = zev::MonotonicMs();
                    byteCount = carried ? byteCount - static_cast<uint64_t>(due) * bitRate / 8 : 0;
                    carried = carried && byteCount != 0;
                }
                paceCounter = 5;
            }

            const int64_t now = zev::MonotonicMs();
            if (now - progressTime >= kProgressPeriodMs) {
                int32_t percent = static_cast<int32_t>((static_cast<int64_t>(n) * pass + k) * 100 / (3 * static_cast<int64_t>(n)));
                if (percent > 100)
                    percent = 100;
                lastPercent = percent;
                CZEV_AutoLock guard(m_senderLock);
                if (m_events)
                    if (const auto onProgress = m_events->OnProgress.load())
                        onProgress(transfer.c_str(), std::to_string(percent).c_str());
                progressTime = now;
            }
        }
    }
    {
        CZEV_AutoLock guard(m_senderLock);
        if (m_events) {
            if (const auto onProgress = m_events->OnProgress.load(); onProgress && lastPercent != 100)
                onProgress(transfer.c_str(), "100");
            if (const auto onEnd = m_events->OnEnd.load())
                onEnd(transfer.c_str(), filePath.c_str());
        }
    }
    // A receiver that completed with the last packets answers now, or, when that answer was lost,
    // from its next sweep (5 to 10 s later): the listener stays that long for their client ends.
    const int64_t until = zev::MonotonicMs() + kAnswerLingerMs;
    while (m_answers && !StopRequested() && zev::MonotonicMs() < until)
        CZEV_Time::Sleep(kLingerStepMs);
    if (m_answers)
        m_answers->Stop();
    m_socket.Close();
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    return kZEV_ThreadEnd;
}
