#include "media/DataCast.h"

#include "core/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

template <typename Func, typename... Args> void Report(const std::atomic<Func>& slot, Args... args)
{
    if (const Func callback = slot.load())
        callback(args...);
}

std::string Percent(uint64_t done, uint64_t total)
{
    return std::to_string(total == 0 ? 100 : done * 100 / total);
}

} // namespace

CFileReceiver::CFileReceiver(IDataCastEvents2* events) : m_events(events) {}

CFileReceiver::~CFileReceiver()
{
    CZEV_MediaThread::Stop();
    if (m_out)
        std::fclose(m_out);
}

void CFileReceiver::Init(uint32_t userId)
{
    std::error_code error;
    if (receiveFolder.empty() || !std::filesystem::is_directory(receiveFolder, error))
        throw exc_FileReceiver(__LINE__, "Receiver Path doesn't exist. ");
    if (receivePort == 0 || sendPort == 0 || !m_socket.OpenUDP(address.c_str()) ||
        m_socket.Bind(address.c_str(), receivePort) != 0)
        throw exc_FileReceiver(__LINE__, "Network has not been initialized. ");
    m_transfer = std::to_string(userId);
    CZEV_MediaThread::Start();
}

void CFileReceiver::Finish()
{
    if (m_out)
        std::fclose(m_out);
    m_out = nullptr;
    if (m_events)
        Report(m_events->OnEnd, m_transfer.c_str(), m_name.c_str());
    // m_expected stays past the last chunk, so that a repeated last chunk is acknowledged again.
}

int CFileReceiver::Step()
{
    uint8_t buffer[2048];
    std::string from;
    uint16_t fromPort = 0;
    const int got = m_socket.ReceiveFrom(from, fromPort, buffer, sizeof buffer, 100);
    if (got < 18 || std::memcmp(buffer, "ZDC1", 4) != 0)
        return 0;
    const uint32_t sequence = Get32(buffer + 8);
    const uint32_t size = Get32(buffer + 12);
    const size_t nameLength = static_cast<size_t>(buffer[16]) | static_cast<size_t>(buffer[17]) << 8;
    if (18 + nameLength > static_cast<size_t>(got))
        return 0;
    auto acknowledge = [&] {
        std::vector<uint8_t> answer = {'Z', 'D', 'C', 'A'};
        Put32(answer, sequence);
        m_socket.SendTo(from.c_str(), sendPort, answer.data(), static_cast<uint32_t>(answer.size()));
    };
    if (sequence + 1 == m_expected) { // our acknowledgement was lost: the chunk came again
        acknowledge();
        return 0;
    }
    if (sequence == 0 && !m_out) { // a new file
        m_expected = 0;
        m_written = 0;
    }
    if (sequence != m_expected)
        return 0;
    const uint8_t* data = buffer + 18 + nameLength;
    const size_t dataLength = static_cast<size_t>(got) - 18 - nameLength;
    if (sequence == 0) {
        // Only the last path component of the peer's name is used, inside our folder.
        const std::string announced(reinterpret_cast<const char*>(buffer + 18), nameLength);
        const std::string name = std::filesystem::path(announced).filename().string();
        if (name.empty() || name == "." || name == ".." || announced.find('\0') != std::string::npos)
            return 0;
        const std::string path = (std::filesystem::path(receiveFolder) / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        ::fchmod(fd, 0600);
        m_out = ::fdopen(fd, "wb");
        if (!m_out) {
            ::close(fd);
            return 0;
        }
        m_name = name;
        m_size = size;
        if (m_events)
            Report(m_events->OnStart, m_transfer.c_str(), m_name.c_str());
    }
    if (!m_out || m_written + dataLength > m_size)
        return 0;
    std::fwrite(data, 1, dataLength, m_out);
    m_written += dataLength;
    ++m_expected;
    acknowledge();
    if (m_events)
        Report(m_events->OnProgress, m_transfer.c_str(), Percent(m_written, m_size).c_str());
    if (m_written == m_size)
        Finish();
    return 0;
}
