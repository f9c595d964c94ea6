#include "datacast/FileReceiver.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Message.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

const int32_t CFileReceiver::kLargestPacketCount = ZEV_DataCastPacketCount(kZEV_DataCastLargestFile);

void ZEV_DataCastBits::Assign(int32_t count)
{
    m_count = count;
    m_pages.clear();
}

bool ZEV_DataCastBits::Test(int32_t index) const
{
    const auto page = m_pages.find(index / kPageBits);
    if (page == m_pages.end())
        return false;
    const int32_t bit = index % kPageBits;
    return (page->second[static_cast<size_t>(bit) / 64] >> (bit % 64)) & 1;
}

void ZEV_DataCastBits::Set(int32_t index)
{
    Page& page = m_pages.try_emplace(index / kPageBits).first->second;
    const int32_t bit = index % kPageBits;
    page[static_cast<size_t>(bit) / 64] |= uint64_t{1} << (bit % 64);
}

int32_t ZEV_DataCastBits::Find(int32_t from, int32_t end, bool set) const
{
    for (int32_t at = from; at < end;) {
        const int32_t number = at / kPageBits;
        const auto page = m_pages.lower_bound(number);
        if (page == m_pages.end() || page->first != number) {
            // An absent page is all clear.
            if (!set)
                return at;
            if (page == m_pages.end())
                return end;
            at = page->first * kPageBits;
            continue;
        }
        const int32_t pageEnd = std::min(end, (number + 1) * kPageBits);
        for (; at < pageEnd;) {
            const int32_t bit = at % kPageBits;
            uint64_t word = page->second[static_cast<size_t>(bit) / 64];
            if (!set)
                word = ~word;
            word &= ~uint64_t{0} << (bit % 64);
            if (word != 0) {
                const int32_t found = at - bit % 64 + __builtin_ctzll(word);
                return found < end ? found : end;
            }
            at = at - bit % 64 + 64;
        }
    }
    return end;
}

int32_t ZEV_DataCastBits::FindCyclic(int32_t from, int32_t to, bool set) const
{
    if (from < to)
        return Find(from, to, set);
    if (from == to)
        return to;
    const int32_t found = Find(from, m_count, set);
    return found < m_count ? found : Find(0, to, set);
}

DataCastTransfer::~DataCastTransfer()
{
    CloseFile();
}

void DataCastTransfer::CloseFile()
{
    if (file >= 0)
        ::close(file);
    file = -1;
}

CFileReceiver::CFileReceiver(IDataCastEvents2* events) : m_events(events), m_buffer(kBufferSize, 0) {}

CFileReceiver::~CFileReceiver()
{
    Stop();
    if (m_joined)
        m_dataSocket.LeaveMulticastGroup(destinationAddress.c_str());
    m_dataSocket.Close();
    m_answerSocket.Close();
    m_transfers.clear();
}

std::string CFileReceiver::DefaultFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/Talvoro";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/Talvoro";
    return {};
}

bool CFileReceiver::Init(int32_t userId)
{
    if (IsRunning())
        return true;
    m_userId = userId;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        throw exc_FileReceiver(__LINE__, "Receiver Path doesn't exist. ");
    if (tunnel) {
        if (!m_dataStack)
            tunnel->CreateSocketStack(m_dataStack, ZEV_TunnelAddress{"", receivePort});
        if (!m_answerStack)
            tunnel->CreateSocketStack(m_answerStack, ZEV_TunnelAddress{"", 0});
        if (!m_dataStack || !m_answerStack)
            return false;
        m_dataStack->SetLoopback(false);
        m_receiveEvent = m_dataStack->GetReceiveEvent();
    } else {
        m_answerSocket.Close();
        m_dataSocket.Close();
        if (!m_answerSocket.OpenUDP(nullptr) || !m_dataSocket.OpenUDP(nullptr))
            throw exc_FileReceiver(__LINE__, "Network has not been initialized.");
        m_answerSocket.SetReuseAddress();
        m_dataSocket.SetReuseAddress();
        const bool group = CZEV_NetworkSocket::IsMulticastAddress(destinationAddress.c_str());
        // Linux hands a group's datagrams only to sockets bound to any address (or the group's),
        // never to one bound to a unicast address: for a group the data socket takes any.
        std::string local = localAddress.empty() ? CZEV_NetworkSocket::GetLocalHostAddress() : localAddress;
        if (group)
            local = "0.0.0.0";
        // A port beyond 16 bits would be bound as another one.
        if (receivePort > 65535 || m_dataSocket.Bind(local.empty() ? nullptr : local.c_str(),
                                                     static_cast<uint16_t>(receivePort)) != 0) {
            m_dataSocket.Close();
            throw exc_FileReceiver(__LINE__, "Network has not been initialized.(bind) ");
        }
        // Room for a burst at a high bit rate while a file write waits (best effort).
        m_dataSocket.SetReceiveBufferSize(kSocketBufferSize);
        if (group) {
            if (m_dataSocket.JoinMulticastGroup(destinationAddress.c_str()) != 0)
                throw exc_FileReceiver(__LINE__, "Network has not been initialized.(Join) ");
            m_joined = true;
            m_dataSocket.SetMulticastLoop(false);
        }
    }
    m_stopEvent.Reset();
    return CZEV_MediaThread::Start();
}

bool CFileReceiver::Stop()
{
    if (IsRunning()) {
        m_stopEvent.Set();
        if (m_receiveEvent)
            m_receiveEvent->Set();
        CZEV_MediaThread::Stop();
    }
    if (tunnel) {
        if (m_dataStack)
            tunnel->ReleaseSocketStack(m_dataStack);
        if (m_answerStack)
            tunnel->ReleaseSocketStack(m_answerStack);
    }
    m_dataStack.reset();
    m_answerStack.reset();
    m_receiveEvent.reset();
    CloseAll();
    return true;
}

void CFileReceiver::CloseAll()
{
    for (auto& [id, transfer] : m_transfers)
        transfer->CloseFile();
}

int CFileReceiver::Step()
{
    int received = 0;
    DataCastSource source;
    if (tunnel) {
        if (!m_receiveEvent)
            return kZEV_ThreadEnd;
        if (m_receiveEvent->Wait(kReceiveMs) == 1 && m_dataStack) {
            ZEV_TunnelAddress from;
            received =
                m_dataStack->ReceiveFrom(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), from);
            source = {from.address, from.port};
        }
    } else {
        uint16_t fromPort = 0;
        received = m_dataSocket.ReceiveFrom(source.address, fromPort, m_buffer.data(),
                                            static_cast<uint32_t>(m_buffer.size()), kReceiveMs);
        source.port = fromPort;
    }
    if (m_stopEvent.IsSet())
        return kZEV_ThreadEnd;
    if (received > 0) {
        m_length = received;
        if (Acceptable(m_buffer.data(), static_cast<size_t>(received)))
            Offer(source);
    }
    const int64_t now = zev::MonotonicMs();
    if (now - m_lastSweep > kSweepPeriodMs) {
        m_lastSweep = now;
        Sweep(now);
    }
    return 0;
}

bool CFileReceiver::Take(const uint8_t* datagram, size_t length, const DataCastSource& source)
{
    if (length == 0 || length > m_buffer.size())
        return false;
    std::memcpy(m_buffer.data(), datagram, length);
    m_length = static_cast<int32_t>(length);
    if (!Acceptable(m_buffer.data(), length))
        return false;
    Offer(source);
    return true;
}

void CFileReceiver::Offer(const DataCastSource& source)
{
    if (!SourceAgrees(source)) {
        if (m_mismatched++ == 0 && errors)
            errors->PostLogString("Datacast: datagrams whose header names another sender than " +
                                  source.address + " are dropped");
        return;
    }
    if (DataCastTransfer* transfer = GetTransfer(source))
        ProcessPacket(*transfer);
}

bool CFileReceiver::SourceAgrees(const DataCastSource& source) const
{
    // Through a tunnel the header's address plays no part; without a source (the fuzz target's
    // way in) there is nothing to compare.
    if (tunnel || source.address.empty())
        return true;
    in_addr from{};
    if (::inet_pton(AF_INET, source.address.c_str(), &from) != 1)
        return false;
    return std::memcmp(&from.s_addr, m_buffer.data() + 24, 4) == 0;
}

bool CFileReceiver::Acceptable(const uint8_t* datagram, size_t length)
{
    if (length < kZEV_DataCastHeaderSize)
        return false;
    const DataCastPacketHeader header = DataCastPacketHeader::Decode(datagram);
    if (header.chunkSize != kZEV_DataCastChunkSize || header.packetCount < 1 ||
        header.packetCount > static_cast<uint32_t>(kLargestPacketCount) ||
        header.packetIndex >= header.packetCount)
        return false;
    // Only the name packet may carry more than one chunk.
    const bool namePacket = header.packetIndex + 1 == header.packetCount;
    return namePacket || length - kZEV_DataCastHeaderSize <= kZEV_DataCastChunkSize;
}

void CFileReceiver::Sweep(int64_t now)
{
    for (auto at = m_transfers.begin(); at != m_transfers.end();) {
        DataCastTransfer& transfer = *at->second;
        const int64_t idle = now - transfer.lastActivity;
        const bool complete = transfer.Complete();
        // Finished and failed records only answer (or stay silent) for a minute; an abandoned
        // one is kept a while longer in case its sender goes on.
        if (idle >= (complete || transfer.failed ? kIdleCloseMs : kAbandonMs)) {
            if (complete && !transfer.failed)
                RememberEnded(transfer.transferId);
            at = m_transfers.erase(at);
            continue;
        }
        ++at;
        if (transfer.failed)
            continue;
        if (idle > kIdleDescriptorMs && transfer.FileOpen())
            transfer.CloseFile(); // left on disk, opened again if the transfer goes on
        if (idle <= kIdleAnswerMs || idle >= kIdleCloseMs)
            continue;
        if (complete)
            SendClientEnd(transfer);
        else
            SendMissingRange(transfer, 0, transfer.packetCount - 1);
    }
}

void CFileReceiver::RememberEnded(int64_t transferId)
{
    if (!m_ended.insert(transferId).second)
        return;
    m_endedOrder.push_back(transferId);
    if (m_endedOrder.size() > kEndedRemembered) {
        m_ended.erase(m_endedOrder.front());
        m_endedOrder.pop_front();
    }
}

bool CFileReceiver::Admissible(const DataCastSource& source, int64_t now) const
{
    const int32_t limit = std::max(1, maxOpenTransfers);
    const int32_t share = std::max(1, (limit + 1) / 2);
    int32_t open = 0;
    int32_t mine = 0;
    for (const auto& [id, transfer] : m_transfers) {
        if (transfer->failed || transfer->Complete() || now - transfer->lastActivity >= kIdleCloseMs)
            continue;
        ++open;
        mine += transfer->source.address == source.address;
    }
    return open < limit && mine < share;
}

DataCastTransfer* CFileReceiver::GetTransfer(const DataCastSource& source)
{
    const DataCastPacketHeader header = DataCastPacketHeader::Decode(m_buffer.data());
    const auto count = static_cast<int32_t>(header.packetCount);
    const std::string id = std::to_string(header.transferId);
    const int64_t now = zev::MonotonicMs();
    const auto found = m_transfers.find(header.transferId);
    Open how = m_ended.count(header.transferId) != 0 ? Open::New : Open::Empty;
    if (found != m_transfers.end()) {
        DataCastTransfer& existing = *found->second;
        if (!(existing.source == source)) {
            if (existing.foreignDatagrams++ == 0 && errors)
                errors->PostLogString("Datacast: transfer " + id + " takes datagrams from " +
                                      existing.source.address + ":" + std::to_string(existing.source.port) +
                                      " only; those from " + source.address + ":" +
                                      std::to_string(source.port) + " are dropped");
            return nullptr;
        }
        if (existing.packetCount == count)
            return &existing;
        // A finished transfer's file was reported to the host: it is never emptied.
        if (existing.Complete() && !existing.failed)
            how = Open::New;
    } else if (!Admissible(source, now)) {
        if (m_refused++ == 0 && errors)
            errors->PostLogString("Datacast: the open transfers are at their limit (" +
                                  std::to_string(maxOpenTransfers) +
                                  ", half of them for one sender); new ones are dropped until some end");
        return nullptr;
    }
    auto transfer = std::make_unique<DataCastTransfer>();
    transfer->receivedBits.Assign(count);
    transfer->packetCount = count;
    transfer->transferId = header.transferId;
    transfer->filePath = folder + "/" + id;
    transfer->source = source;
    transfer->lastActivity = now;
    std::memcpy(&transfer->senderAddress, header.senderAddress, 4);
    // A new transfer of a finished identifier starts only when its file can be made; any other
    // starts (OnStart) before its file is opened.
    bool opened = how == Open::New && OpenFile(*transfer, how);
    if (how == Open::New && !opened && errno == EEXIST)
        return nullptr; // the finished transfer's file is still there
    if (found != m_transfers.end())
        m_transfers.erase(found); // its file is closed; what was written stays
    Call(&IDataCastEvents2::OnStart, id, "OnStart Event");
    if (how != Open::New)
        opened = OpenFile(*transfer, how);
    if (opened)
        transfer->fileCreated = true;
    else
        Fail(*transfer);
    m_ended.erase(header.transferId);
    DataCastTransfer& made = *transfer;
    m_transfers[header.transferId] = std::move(transfer);
    return &made;
}

bool CFileReceiver::OpenFile(DataCastTransfer& transfer, Open how)
{
    // The name is a decimal identifier, so only its last component could be a link: it is not
    // followed, and nothing but a regular file of one link is written (a hard link could name a
    // file elsewhere). Nothing is emptied before that is known. O_NONBLOCK keeps a FIFO planted
    // under the name from blocking the open.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (how == Open::New)
        flags |= O_EXCL;
    const int fd = ::open(transfer.filePath.c_str(), flags, 0600);
    if (fd < 0)
        return false;
    struct stat status = {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
    // The mode is only applied to a new file, and through the umask: set it whatever both say.
    if (!regular || (how == Open::Empty && ::ftruncate(fd, 0) != 0) || ::fchmod(fd, 0600) != 0) {
        const int error = regular ? errno : EPERM;
        ::close(fd);
        errno = error;
        return false;
    }
    transfer.file = fd;
    return true;
}

void CFileReceiver::Fail(DataCastTransfer& transfer)
{
    if (transfer.failed)
        return;
    transfer.failed = true;
    transfer.CloseFile();
    if (errors)
        errors->PostErrorString("Receiving file error: " + transfer.filePath);
}

void CFileReceiver::ProcessPacket(DataCastTransfer& transfer)
{
    if (!transfer.fileCreated || transfer.failed || transfer.receivedCount == transfer.packetCount)
        return;
    const int64_t now = zev::MonotonicMs();
    transfer.lastActivity = now;
    const DataCastPacketHeader header = DataCastPacketHeader::Decode(m_buffer.data());
    const auto i = static_cast<int32_t>(header.packetIndex);
    const int32_t n = transfer.packetCount;
    transfer.highestIndex = std::max(transfer.highestIndex, i);
    const std::string id = std::to_string(transfer.transferId);
    const uint8_t* payload = m_buffer.data() + kZEV_DataCastHeaderSize;
    const size_t length = static_cast<size_t>(m_length) - kZEV_DataCastHeaderSize;
    if (!transfer.receivedBits.Test(i)) {
        if (i == n - 1) {
            const size_t cut =
                std::min({length, kLongestName,
                          static_cast<size_t>(std::find(payload, payload + length, 0) - payload)});
            transfer.fileName.assign(reinterpret_cast<const char*>(payload), cut);
        } else {
            // Closed after a long silence: the transfer goes on in the same file.
            if (!transfer.FileOpen() && !OpenFile(transfer, Open::Existing)) {
                Fail(transfer);
                return;
            }
            const auto offset = static_cast<off_t>(static_cast<int64_t>(i) * header.chunkSize);
            const ssize_t written = ::pwrite(transfer.file, payload, length, offset);
            if (written < 0 || static_cast<size_t>(written) != length) {
                Fail(transfer);
                return;
            }
        }
        transfer.receivedBits.Set(i);
        ++transfer.receivedCount;
        if (now - m_lastProgress >= kProgressPeriodMs) {
            const auto percent =
                static_cast<int32_t>(std::min<int64_t>(100, int64_t{transfer.receivedCount} * 100 / n));
            if (percent != transfer.lastPercentage) {
                Call(&IDataCastEvents2::OnProgress, id, std::to_string(percent));
                transfer.lastPercentage = percent;
                m_lastProgress = now;
            }
        }
    }
    if (transfer.receivedCount == n) {
        // The client end tells the sender the file is here: only once it was closed cleanly.
        const int file = transfer.file;
        transfer.file = -1;
        if (file >= 0 && ::close(file) != 0) {
            Fail(transfer);
            return;
        }
        // Its bits are no longer needed: every one is set.
        transfer.receivedBits.Release();
        SendClientEnd(transfer);
        Call(&IDataCastEvents2::OnProgress, id, "100");
        Call(&IDataCastEvents2::OnEnd, id, transfer.fileName);
    } else if (transfer.lastIndex != -1 && transfer.lastIndex != i - 1) {
        SendMissingRange(transfer, transfer.lastIndex, i, true);
    }
    transfer.lastIndex = i;
}

void CFileReceiver::SendMissingRange(DataCastTransfer& transfer, int32_t from, int32_t to, bool onTheWay)
{
    const int32_t n = transfer.packetCount;
    if (from < 0 || from >= n || to < 0 || to >= n)
        return;
    // Past the packets that are in, then along the run that is missing, stopping before `to`.
    int32_t first = transfer.receivedBits.FindCyclic(from, to, false);
    // The packets beyond the highest index taken are still on their way (a datagram overtaken by
    // the next one arrives after it): asking for them would have the whole rest of the file sent
    // again. The walk goes on from packet 0 instead.
    if (onTheWay && first != to && first > transfer.highestIndex)
        first = to < from ? transfer.receivedBits.FindCyclic(0, to, false) : to;
    int32_t last = first;
    if (first != to) {
        const int32_t end = transfer.receivedBits.FindCyclic(first, to, true);
        last = end == 0 ? n - 1 : end - 1;
    }
    DataCastAnswer answer;
    answer.answerKind = ZEV_DATACAST_MISSING_RANGE;
    answer.transferId = transfer.transferId;
    answer.firstMissing = static_cast<uint32_t>(first);
    answer.lastMissing = static_cast<uint32_t>(last);
    uint8_t wire[kZEV_DataCastAnswerSize];
    answer.Encode(wire);
    SendAnswer(transfer, wire);
}

void CFileReceiver::SendClientEnd(const DataCastTransfer& transfer)
{
    DataCastAnswer answer;
    answer.answerKind = ZEV_DATACAST_CLIENT_END;
    answer.transferId = transfer.transferId;
    answer.clientId = m_userId;
    uint8_t wire[kZEV_DataCastAnswerSize];
    answer.Encode(wire);
    SendAnswer(transfer, wire);
}

void CFileReceiver::SendAnswer(const DataCastTransfer& transfer, const uint8_t* answer)
{
    // Send errors are not reported: the sweep answers again. Answers go where the transfer's
    // datagrams came from (which its header had to agree with), never to an address a header
    // alone names.
    if (!tunnel) {
        if (transfer.source.address.empty())
            return; // taken without a source (the fuzz target's way in)
        m_answerSocket.SendTo(transfer.source.address.c_str(), static_cast<uint16_t>(answerPort), answer,
                              static_cast<uint32_t>(kZEV_DataCastAnswerSize));
    } else if (m_answerStack) {
        m_answerStack->SendTo(answer, static_cast<uint32_t>(kZEV_DataCastAnswerSize),
                              ZEV_TunnelAddress{"", static_cast<uint16_t>(answerPort)});
    }
}

void CFileReceiver::Call(std::atomic<ZEV_DataCastOnProgressFunc> IDataCastEvents2::*slot,
                         const std::string& id, const std::string& text)
{
    CZEV_AutoLock guard(m_receiverLock);
    if (m_events)
        if (const auto callback = (m_events->*slot).load())
            callback(id.c_str(), text.c_str());
}
