// The file sender to the file receiver through two seeded relays, one carrying the data and one
// the answers, each dropping, duplicating and reordering 1% of what it carries: the file arrives
// byte for byte (SHA-256), both sides report their end and the sender reports the receiver once.
#include "datacast/FileReceiver.h"
#include "datacast/FileSender.h"

#include "UdpRelay.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex g_lock;
std::condition_variable g_added;
std::vector<std::string> g_events;

void Event(const std::string& line)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_events.push_back(line);
    }
    g_added.notify_all();
}

size_t Count(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<size_t>(std::count(g_events.begin(), g_events.end(), line));
}

bool Seen(const std::string& line, std::chrono::milliseconds within)
{
    std::unique_lock<std::mutex> guard(g_lock);
    return g_added.wait_for(guard, within,
                            [&] { return std::find(g_events.begin(), g_events.end(), line) != g_events.end(); });
}

// A port the part under test binds itself, reserved for this test process.
uint16_t FreePort()
{
    return heldports::ReservePorts();
}

std::string Sha256(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// A file of `size` bytes of a pseudo-random sequence (no two chunks alike).
void MakeFile(const fs::path& path, uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < size;) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const uint64_t length = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
        written += length;
    }
}

class FileTransferRelay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        from = fs::temp_directory_path() / ("zev-relay-from-" + std::to_string(::getpid()) + "-" + name);
        to = fs::temp_directory_path() / ("zev-relay-to-" + std::to_string(::getpid()) + "-" + name);
        for (const fs::path& folder : {from, to}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_events.clear();
        }
        senderEvents.OnEnd.store([](const char* t, const char*) { Event(std::string("s-end ") + t); });
        senderEvents.OnClientEnd.store(
            [](const char* t, const char* c) { Event(std::string("s-client ") + t + " " + c); });
        receiverEvents.OnEnd.store(
            [](const char* t, const char* name) { Event(std::string("r-end ") + t + " " + name); });
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(from, ignored);
        fs::remove_all(to, ignored);
    }

    struct Run
    {
        int64_t id = 0;
        fs::path received;
    };
    // Sends the file through the relays; returns once the receiver has it and the sender has
    // heard of it (and, when `waitForSenderEnd`, after the sender's third pass).
    void Transfer(const fs::path& file, uint32_t bitRate, uint32_t seed, bool waitForSenderEnd,
                  std::chrono::milliseconds bound)
    {
        const uint16_t dataPort = FreePort();
        const uint16_t answerPort = FreePort();
        UdpRelay::Faults faults;
        faults.drop = 0.01;
        faults.duplicate = 0.01;
        faults.reorder = 0.01;
        faults.seed = seed;
        UdpRelay data(dataPort, faults);
        faults.seed = seed + 1;
        UdpRelay answers(answerPort, faults);
        data.Start();
        answers.Start();

        CFileReceiver receiver(&receiverEvents);
        receiver.folder = to.string();
        receiver.receivePort = dataPort;
        receiver.answerPort = answers.Port();
        ASSERT_TRUE(receiver.Init(12));

        CFileSender sender(&senderEvents);
        sender.filePath = file.string();
        sender.bitRate = bitRate;
        sender.destinationAddress = "127.0.0.1";
        sender.sendPort = data.Port();
        sender.answerPort = answerPort;
        sender.Start(3);
        const std::string id = std::to_string(sender.TransferId());
        EXPECT_TRUE(Seen("r-end " + id + " " + file.filename().string(), bound));
        EXPECT_TRUE(Seen("s-client " + id + " 12", bound));
        if (waitForSenderEnd) {
            EXPECT_TRUE(Seen("s-end " + id, bound));
        }
        sender.Stop();
        receiver.Stop();
        data.Stop();
        answers.Stop();
        EXPECT_EQ(Count("s-client " + id + " 12"), 1u);
        EXPECT_EQ(Count("r-end " + id + " " + file.filename().string()), 1u);
        if (fs::file_size(file) > 100000) {
            EXPECT_GT(data.Dropped() * data.Duplicated() * answers.Dropped(), 0u)
                << "a fault was not injected";
        }
        const fs::path received = to / id;
        ASSERT_TRUE(fs::exists(received));
        EXPECT_EQ(fs::file_size(received), fs::file_size(file));
        EXPECT_EQ(Sha256(received), Sha256(file));
    }

    fs::path from;
    fs::path to;
    IDataCastEvents2 senderEvents;
    IDataCastEvents2 receiverEvents;
};

TEST_F(FileTransferRelay, SmallFilesArriveWhole)
{
    uint32_t seed = 11;
    for (const uint64_t size : {0u, 1u, 950u, 951u, 950u * 300 + 7}) {
        SCOPED_TRACE(size);
        const fs::path file = from / ("f" + std::to_string(size) + ".bin");
        MakeFile(file, size);
        Transfer(file, 2000, seed += 2, true, 60s);
    }
}

// A gibibyte at 100 Mbit/s: until the receiver has the file (the sender's later passes are cut
// short then).
TEST_F(FileTransferRelay, AGibibyteArrivesWhole)
{
    const fs::path file = from / "large.bin";
    MakeFile(file, uint64_t{1} << 30);
    // A bound for a machine whose every core is busy: there the receiver's socket overflows
    // more often and the sender needs more of its passes (about 200 s on an idle machine).
    Transfer(file, 100000, 7, false, 1200s);
}

} // namespace
