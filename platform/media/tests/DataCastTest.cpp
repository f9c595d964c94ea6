// The file sender and receiver stand-ins over loopback UDP: a file sent whole, the refusals with
// their texts, and a peer's name kept inside the receiving folder.
#include "media/DataCast.h"

#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::mutex g_lock;
std::vector<std::string> g_seen;

void Add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back(line);
}

bool Has(const std::string& line)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (std::find(g_seen.begin(), g_seen.end(), line) != g_seen.end())
                return true;
        }
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Register(IDataCastEvents2& events, const char* side)
{
    if (std::string(side) == "sender") {
        events.OnStart.store(
            [](const char* t, const char* x) { Add(std::string("s-start ") + t + " " + x); });
        events.OnProgress.store(
            [](const char* t, const char* x) { Add(std::string("s-progress ") + t + " " + x); });
        events.OnEnd.store([](const char* t, const char* x) { Add(std::string("s-end ") + t + " " + x); });
        events.OnClientEnd.store(
            [](const char* t, const char* x) { Add(std::string("s-client ") + t + " " + x); });
    } else {
        events.OnStart.store(
            [](const char* t, const char* x) { Add(std::string("r-start ") + t + " " + x); });
        events.OnProgress.store(
            [](const char* t, const char* x) { Add(std::string("r-progress ") + t + " " + x); });
        events.OnEnd.store([](const char* t, const char* x) { Add(std::string("r-end ") + t + " " + x); });
    }
}

uint16_t FreeUdpPort()
{
    CZEV_NetworkSocket probe;
    probe.OpenUDP("127.0.0.1");
    probe.Bind("127.0.0.1", 0);
    std::string address;
    uint16_t port = 0;
    probe.GetLocalEndpoint(address, port);
    return port;
}

struct Folder
{
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "datacast-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
};

std::string Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const base_exception& e) {
        return e.GetMessageText() ? e.GetMessageText() : "";
    }
    return "(nothing thrown)";
}

} // namespace

// The receiver's own protocol, fed by hand: three chunks of one file, each acknowledged.
TEST(DataCast, AFileIsReceivedWholeAndWrittenPrivately)
{
    Folder to;
    std::vector<uint8_t> content(3000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7);
    const mode_t old = umask(022);
    IDataCastEvents2 receiverEvents;
    Register(receiverEvents, "receiver");
    CFileReceiver receiver(&receiverEvents);
    receiver.receiveFolder = to.path.string();
    receiver.receivePort = FreeUdpPort();
    receiver.sendPort = FreeUdpPort();
    receiver.Init(42);
    CZEV_NetworkSocket peer;
    ASSERT_TRUE(peer.OpenUDP("127.0.0.1"));
    ASSERT_EQ(peer.Bind("127.0.0.1", receiver.sendPort), 0);
    const std::string name = "report.bin";
    for (uint32_t sequence = 0, offset = 0; offset < content.size(); ++sequence) {
        const uint32_t length = std::min<uint32_t>(1024, static_cast<uint32_t>(content.size()) - offset);
        std::vector<uint8_t> chunk = {'Z', 'D', 'C', '1', 7, 0, 0, 0, static_cast<uint8_t>(sequence), 0, 0, 0,
                                      0xB8, 0x0B, 0, 0, static_cast<uint8_t>(name.size()), 0};
        chunk.insert(chunk.end(), name.begin(), name.end());
        chunk.insert(chunk.end(), content.begin() + offset, content.begin() + offset + length);
        peer.SendTo("127.0.0.1", receiver.receivePort, chunk.data(), static_cast<uint32_t>(chunk.size()));
        uint8_t answer[16];
        std::string from;
        uint16_t port = 0;
        ASSERT_EQ(peer.ReceiveFrom(from, port, answer, sizeof answer, 10000), 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 4), "ZDCA");
        EXPECT_EQ(answer[4], sequence);
        offset += length;
    }
    EXPECT_TRUE(Has("r-start 42 report.bin"));
    EXPECT_TRUE(Has("r-end 42 report.bin"));
    umask(old);

    std::ifstream in(to.path / "report.bin", std::ios::binary);
    const std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), content);
    struct stat info
    {
    };
    ASSERT_EQ(stat((to.path / "report.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DataCast, RefusalsCarryTheirTexts)
{
    Folder folder;
    CFileReceiver noFolder(nullptr);
    noFolder.receiveFolder = (folder.path / "missing").string();
    noFolder.receivePort = FreeUdpPort();
    noFolder.sendPort = FreeUdpPort();
    EXPECT_EQ(Thrown([&] { noFolder.Init(1); }), "Receiver Path doesn't exist. ");
    CFileReceiver noNetwork(nullptr);
    noNetwork.receiveFolder = folder.path.string();
    EXPECT_EQ(Thrown([&] { noNetwork.Init(1); }), "Network has not been initialized. ");
}

TEST(DataCast, APeersNameIsKeptInsideTheReceivingFolder)
{
    Folder root;
    const fs::path inbox = root.path / "inbox";
    fs::create_directory(inbox);
    CFileReceiver receiver(nullptr);
    receiver.receiveFolder = inbox.string();
    receiver.receivePort = FreeUdpPort();
    receiver.sendPort = FreeUdpPort();
    receiver.Init(1);
    // A chunk written by hand: the whole 2-byte file named "../escaped".
    const std::string name = "../escaped";
    std::vector<uint8_t> chunk = {
        'Z', 'D', 'C', '1', 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, static_cast<uint8_t>(name.size()), 0};
    chunk.insert(chunk.end(), name.begin(), name.end());
    chunk.push_back('o');
    chunk.push_back('k');
    CZEV_NetworkSocket peer;
    ASSERT_TRUE(peer.OpenUDP("127.0.0.1"));
    ASSERT_EQ(peer.Bind("127.0.0.1", receiver.sendPort), 0);
    peer.SendTo("127.0.0.1", receiver.receivePort, chunk.data(), static_cast<uint32_t>(chunk.size()));
    uint8_t answer[16];
    std::string from;
    uint16_t port = 0;
    ASSERT_EQ(peer.ReceiveFrom(from, port, answer, sizeof answer, 10000), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 4), "ZDCA");
    EXPECT_TRUE(fs::exists(inbox / "escaped"));
    EXPECT_FALSE(fs::exists(root.path / "escaped"));
}
