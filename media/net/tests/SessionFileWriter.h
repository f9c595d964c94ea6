#pragma once
// Session files written by hand from the file layout, for the player's tests: the 32-byte header,
// the external header record, the records as given, and the index record (one file offset per
// 5 s slot up to the duration) that a closed recording ends with. Each piece can be damaged
// afterwards through the offsets kept here.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace sessionfile {

struct Rec
{
    uint32_t type = 0;
    uint32_t time = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> data;
};

inline void PutLe(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void SetLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutRecord(std::vector<uint8_t>& out, uint32_t type, uint32_t time, uint32_t tag,
                      const std::vector<uint8_t>& data)
{
    PutLe(out, type, 4);
    PutLe(out, time, 4);
    PutLe(out, tag, 4);
    PutLe(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
}

struct Built
{
    std::vector<uint8_t> bytes;
    size_t externalAt = 32; // the external header record
    size_t indexAt = 0;     // the index record
};

// A finished file of `durationMs` holding `records` in order.
inline Built Build(uint32_t durationMs, const std::vector<Rec>& records,
                   const std::vector<uint8_t>& externalData = {})
{
    Built built;
    std::vector<uint8_t>& out = built.bytes;
    out = {'Z', 'E', 'V', 'S'};
    PutLe(out, 3, 4);
    PutLe(out, durationMs, 4);
    out.resize(32, 0);
    PutRecord(out, 2, 0, 0xFFFFFFFFu, externalData);
    std::vector<uint64_t> starts;
    for (const Rec& r : records) {
        starts.push_back(out.size());
        PutRecord(out, r.type, r.time, r.tag, r.data);
    }
    built.indexAt = out.size();
    const uint32_t slots = std::min<uint32_t>(durationMs / 5000 + 1, 17280);
    std::vector<uint8_t> index;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint64_t offset = built.indexAt;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].time >= static_cast<uint64_t>(slot) * 5000) {
                offset = starts[i];
                break;
            }
        PutLe(index, offset, 8);
    }
    PutRecord(out, 3, durationMs, 0xFFFFFFFFu, index);
    SetLe(out, 16, built.indexAt, 8);
    SetLe(out, 24, out.size(), 8);
    return built;
}

inline std::string WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace sessionfile
