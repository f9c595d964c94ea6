#pragma once
// The destination of the repair and edit commands (fix, cut, nomsg, audiofix): a session file
// written forward through one buffer, private to the user, whose header is rewritten in place at
// the end.
//
// Threading: used by one command run, on its thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IVCFileHeader;

class CZEV_SessionDestination
{
public:
    CZEV_SessionDestination() = default;
    ~CZEV_SessionDestination();
    CZEV_SessionDestination(const CZEV_SessionDestination&) = delete;
    CZEV_SessionDestination& operator=(const CZEV_SessionDestination&) = delete;

    // Creates or truncates `path` with mode 0600 whatever the umask. False when it cannot be
    // opened, or when it is the file `source` names (truncating it would lose the source).
    bool Open(const std::string& path, const std::string& source);
    // Buffered; false once any write has failed (the stream is no longer good).
    bool Write(const void* data, size_t length);
    bool Flush();
    // Flushes, then writes at `offset` without moving the end of the stream.
    bool WriteAt(uint64_t offset, const void* data, size_t length);
    // Flushes and closes; false when anything failed.
    bool Close();
    bool Good() const { return m_good; }
    // After a failure: drops what is buffered and writes the header in its unfinished form
    // (duration 0, index offset 0, end offset all ones) at offset 0, so that readers refuse the
    // copy until it is repaired.
    void MarkUnfinished(const IVCFileHeader& header);

private:
    bool WriteOut(const uint8_t* data, size_t length);

    int m_fd = -1;
    bool m_good = true;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
};
