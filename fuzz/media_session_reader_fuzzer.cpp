// Session files as the player reads them: header, external header, index and then the records
// until the first damaged one. Every damaged file ends with its reason and nothing read past
// what the file holds.
#include "net/SessionReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int file = ::memfd_create("session", MFD_CLOEXEC);
    if (file < 0)
        return 0;
    if (size > 0 && ::write(file, data, size) != static_cast<ssize_t>(size)) {
        ::close(file);
        return 0;
    }
    CZEV_SessionReader reader;
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (reader.Open(path)) {
        check(reader.lastError.empty());
        check(reader.OpenFile(path));
        check(reader.ReadHeader());
        IVCRecordHeader record;
        int records = 0;
        while (reader.ReadPacket(record)) {
            check(record.length > 0 && static_cast<size_t>(record.length) <= size);
            check(++records <= static_cast<int>(size / 17 + 1));
        }
        check(!reader.lastError.empty());
        reader.CloseFile();
    } else if (size > 0) {
        check(!reader.lastError.empty());
    }
    ::close(file);
    return 0;
}
