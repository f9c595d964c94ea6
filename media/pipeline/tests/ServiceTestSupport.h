#pragma once
// Helpers of the screen-flow and endpoint-service tests: settings, the message queues, waiting
// for a condition, fourcc codes, temporary folders and a plain loopback UDP socket.
#include "net/NetworkSocket.h"
#include "core/tests/TestWaits.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {

inline uint32_t Fourcc(const char* name)
{
    uint32_t code = 0;
    std::memcpy(&code, name, 4);
    return code;
}

inline void Set(CZEV_TLEndPoint& endpoint, const std::string& items)
{
    ASSERT_EQ(endpoint.SetProperty(items.c_str()), 0) << items;
}

// Every queued error text (with its "ERROR : " prefix), or every queued log text.
inline std::vector<std::string> Drain(CZEV_TLEndPoint& endpoint, bool errors)
{
    std::vector<std::string> texts;
    std::string text;
    while (errors ? endpoint.Messages().GetError(text) : endpoint.Messages().GetLog(text))
        texts.push_back(text);
    return texts;
}

using mediatest::Eventually;

struct Folder
{
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "endpoint-services-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// A UDP socket bound to an ephemeral port of 127.0.0.1.
struct Listener
{
    CZEV_NetworkSocket socket;
    uint16_t port = 0;
    Listener()
    {
        socket.OpenUDP("127.0.0.1");
        socket.Bind("127.0.0.1", 0);
        std::string address;
        socket.GetLocalEndpoint(address, port);
    }
    // The length of the next datagram within `ms`, its bytes into `out`; 0 or less for none.
    int Receive(std::vector<uint8_t>& out, uint64_t ms)
    {
        out.assign(2048, 0);
        std::string from;
        uint16_t fromPort = 0;
        const int got = socket.ReceiveFrom(from, fromPort, out.data(), static_cast<uint32_t>(out.size()), ms);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return got;
    }
};

} // namespace servicetest
