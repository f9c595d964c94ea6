// Datagrams as the datacast file receiver takes them: the input is a sequence of datagrams, each
// a 16-bit little-endian length and its bytes. Malformed ones must not reach a record; the records
// stay consistent, and every file is the decimal identifier of a transfer in the receive folder.
#include "datacast/FileReceiver.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

std::filesystem::path Folder()
{
    return std::filesystem::temp_directory_path() / ("zev-datacast-fuzz-" + std::to_string(::getpid()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::error_code error;
    std::filesystem::create_directories(Folder(), error);
    {
        CFileReceiver receiver(nullptr);
        receiver.folder = Folder().string();
        for (size_t at = 0; at + 2 <= size;) {
            const size_t length = std::min<size_t>(size - at - 2, data[at] | size_t{data[at + 1]} << 8);
            const uint8_t* datagram = data + at + 2;
            const bool acceptable = CFileReceiver::Acceptable(datagram, length);
            check(receiver.Take(datagram, length) == (acceptable && length > 0));
            at += 2 + length;
        }
        for (const auto& [id, transfer] : receiver.Transfers()) {
            check(transfer->transferId == id);
            check(transfer->packetCount >= 1 && transfer->packetCount <= CFileReceiver::kLargestPacketCount);
            check(transfer->receivedCount >= 0 && transfer->receivedCount <= transfer->packetCount);
            check(transfer->fileName.size() <= CFileReceiver::kLongestName);
            check(transfer->receivedCount < transfer->packetCount || !transfer->FileOpen());
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
        const std::string name = entry.path().filename().string();
        // A record replaced by a new packet count leaves its file: still a decimal identifier.
        check(!name.empty() && name.find_first_not_of("-0123456789") == std::string::npos);
    }
    // Nothing stays behind: the folder goes with each input.
    std::filesystem::remove_all(Folder(), error);
    return 0;
}
