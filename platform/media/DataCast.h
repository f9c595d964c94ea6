#pragma once
// The file receiver ("datacast") in place of the file-transfer subsystem's, over a small
// stop-and-wait protocol of our own on UDP (the sender of that protocol is gone: the real sender,
// media/datacast, speaks the datacast protocol): it writes the chunks to a file of the announced
// name in its folder and acknowledges them to the sender's address on its send port.
//
// Chunk: "ZDC1", u32 user id, u32 sequence, u32 file size, u16 name length, name, data (at most
// 1024 bytes); acknowledgement: "ZDCA", u32 sequence. Little-endian. The last chunk is the one that
// completes the size (an empty file is one empty chunk). The received name is reduced to its last
// path component; a name that is empty, "." or ".." is refused, and files are created 0600.
//
// Threading: the owner sets the fields and calls Start/Init and Stop on its thread; each side's
// own thread reports through the host's callback record (null slots skipped).
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "net/NetworkSocket.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class IZEV_SocketStackFactory;

class CFileReceiver : public CZEV_MediaThread
{
public:
    explicit CFileReceiver(IDataCastEvents2* events);
    ~CFileReceiver() override;

    std::string receiveFolder;
    std::string address = "127.0.0.1";
    uint16_t sendPort = 0;
    uint16_t receivePort = 0;
    std::shared_ptr<IZEV_SocketStackFactory> tunnel; // kept; the stand-in speaks UDP only

    // Throws exc_FileReceiver with "Receiver Path doesn't exist. " or "Network has not been
    // initialized. ".
    void Init(uint32_t userId);
    int Step() override;

private:
    void Finish();

    IDataCastEvents2* m_events;
    CZEV_NetworkSocket m_socket;
    std::FILE* m_out = nullptr;
    std::string m_name;
    std::string m_transfer;
    uint32_t m_expected = 0;
    uint64_t m_written = 0;
    uint32_t m_size = 0;
};
