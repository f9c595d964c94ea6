// Recordings through the session tool's repair and edit commands. The first byte chooses the
// command (fix, cut, nomsg, audiofix), whether the recording was closed, and cut's range; the
// rest is the record stream after the file header. A command that ends gives a finished file
// whose header and index describe it; one that fails leaves the unfinished header.
#include "core/Exceptions.h"
#include "sessiontool/SessionTool.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string TempPath(const char* what)
{
    return "/tmp/talvoro-fuzz-repair-" + std::to_string(::getpid()) + "-" + what + ".ivc";
}

void RemoveFiles()
{
    std::remove(TempPath("source").c_str());
    std::remove(TempPath("copy").c_str());
}

void PutLe(std::string& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t Le(const std::string& bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const bool registered = std::atexit(RemoveFiles) == 0;
    (void)registered;
    const std::string source = TempPath("source");
    const std::string copy = TempPath("copy");
    const bool closed = data[0] & 4;
    std::string bytes = "ZEVS";
    PutLe(bytes, 3, 4);
    PutLe(bytes, closed ? 60000 : 0, 4);
    PutLe(bytes, 0, 4);
    PutLe(bytes, 0, 8);
    PutLe(bytes, closed ? 0 : ~0ull, 8);
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    CZEV_SessionTool tool(nullptr);
    bool ended = true;
    try {
        switch (data[0] & 3) {
        case 0:
            tool.Fix(source, copy);
            break;
        case 1:
            tool.Cut(source, (data[0] >> 3 & 3) * 1000,
                     (data[0] & 0x20) ? 2000 : CZEV_SessionTool::kCutToTheEnd, copy);
            break;
        case 2:
            tool.NoMsg(source, copy, "6");
            break;
        default:
            tool.AudioFix(source, copy);
            break;
        }
    } catch (const exc_SessionTool& e) {
        ended = false;
        // Only a refused source leaves no copy.
        if (std::string(e.GetMessageText()).rfind("Index error.", 0) == 0)
            return 0;
    }
    std::ifstream in(copy, std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(out.size() >= 32 && out.compare(0, 4, "ZEVS") == 0);
    const uint64_t duration = Le(out, 8, 4);
    const uint64_t indexOffset = Le(out, 16, 8);
    const uint64_t endOffset = Le(out, 24, 8);
    if (!ended) {
        Check(duration == 0 && indexOffset == 0 && endOffset == ~0ull);
        return 0;
    }
    // A finished copy: the index record last, each entry a position inside the records.
    const uint64_t slots = duration / 5000 + 1 < 17280 ? duration / 5000 + 1 : 17280;
    Check(endOffset == out.size() && indexOffset >= 48 && indexOffset + 16 + 8 * slots == endOffset);
    Check(Le(out, indexOffset, 4) == 3 && Le(out, indexOffset + 12, 4) == 8 * slots);
    Check(Le(out, 32, 4) == 2);
    for (uint64_t k = 0; k < slots; ++k) {
        const uint64_t entry = Le(out, indexOffset + 16 + 8 * k, 8);
        Check(entry >= 48 && entry <= indexOffset);
    }
    return 0;
}
