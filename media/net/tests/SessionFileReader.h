#pragma once
// The tests' own reader of session files, written from the file layout (a 32-byte header, records
// of a 16-byte header and their data, the index record last) and kept apart from the library's
// code, so that the writer is not checked only against itself.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sessionfile {

inline uint64_t Le(const std::string& bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

struct Record
{
    uint32_t type = 0;
    uint32_t time = 0;
    uint32_t tag = 0;
    int32_t length = 0;
    uint64_t offset = 0; // of the record header
    std::string data;
};

struct File
{
    std::string bytes;
    std::string magic;
    uint32_t version = 0;
    uint32_t duration = 0;
    uint32_t reserved = 0;
    uint64_t indexOffset = 0;
    uint64_t endOffset = 0;
    std::vector<Record> records; // every whole record after the header, the index included
    std::vector<uint64_t> index; // the entries of a last record of type 3
    bool cutShort = false;       // bytes after the last whole record

    bool Finished() const
    {
        return duration != 0 || (indexOffset != 0 && endOffset != 0xFFFFFFFFFFFFFFFFull);
    }
    size_t Count(uint32_t type, const std::string& data) const
    {
        size_t count = 0;
        for (const Record& r : records)
            count += r.type == type && r.data == data;
        return count;
    }
    // The media records (types 0 and 1) in file order.
    std::vector<Record> Packets() const
    {
        std::vector<Record> packets;
        for (const Record& r : records)
            if (r.type <= 1)
                packets.push_back(r);
        return packets;
    }
};

inline File Parse(std::string bytes)
{
    File file;
    file.bytes = std::move(bytes);
    const std::string& b = file.bytes;
    if (b.size() < 32)
        return file;
    file.magic = b.substr(0, 4);
    file.version = static_cast<uint32_t>(Le(b, 4, 4));
    file.duration = static_cast<uint32_t>(Le(b, 8, 4));
    file.reserved = static_cast<uint32_t>(Le(b, 12, 4));
    file.indexOffset = Le(b, 16, 8);
    file.endOffset = Le(b, 24, 8);
    size_t at = 32;
    while (at + 16 <= b.size()) {
        Record r;
        r.offset = at;
        r.type = static_cast<uint32_t>(Le(b, at, 4));
        r.time = static_cast<uint32_t>(Le(b, at + 4, 4));
        r.tag = static_cast<uint32_t>(Le(b, at + 8, 4));
        r.length = static_cast<int32_t>(static_cast<uint32_t>(Le(b, at + 12, 4)));
        if (r.length < 0 || static_cast<size_t>(r.length) > b.size() - at - 16)
            break;
        r.data = b.substr(at + 16, static_cast<size_t>(r.length));
        at += 16 + static_cast<size_t>(r.length);
        file.records.push_back(r);
    }
    file.cutShort = at != b.size();
    if (!file.records.empty() && file.records.back().type == 3)
        for (size_t i = 0; i + 8 <= file.records.back().data.size(); i += 8)
            file.index.push_back(Le(file.records.back().data, i, 8));
    return file;
}

inline File Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

} // namespace sessionfile
