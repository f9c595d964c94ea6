#include "media/SessionWriter.h"

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Record
{
    int type;
    uint32_t time;
    uint32_t tag;
    std::string data;
};

uint64_t Le(const std::string& bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

class ZevSessionWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("zev-writer-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        file = (folder / "session.zses").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Bytes() const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<Record> Records() const
    {
        const std::string bytes = Bytes();
        std::vector<Record> records;
        for (size_t at = 32; at + 13 <= bytes.size();) {
            const auto length = static_cast<size_t>(Le(bytes, at + 9, 4));
            records.push_back({static_cast<uint8_t>(bytes[at]), static_cast<uint32_t>(Le(bytes, at + 1, 4)),
                               static_cast<uint32_t>(Le(bytes, at + 5, 4)), bytes.substr(at + 13, length)});
            at += 13 + length;
        }
        return records;
    }

    std::filesystem::path folder;
    std::string file;
};

TEST_F(ZevSessionWriter, StatesFollowOpenRecordAndClose)
{
    for (const bool queueing : {false, true}) {
        CZEV_IVCSaver writer(queueing);
        EXPECT_EQ(writer.GetState(), CZEV_IVCSaver::Closed);
        EXPECT_EQ(writer.Open(""), 0);
        EXPECT_EQ(writer.Open((folder / "missing" / "x.zses").string()), 0);
        EXPECT_EQ(writer.GetState(), CZEV_IVCSaver::Closed);
        const uint8_t header[] = {'h', 'd'};
        writer.SetExternalHeader(header, 2);
        ASSERT_EQ(writer.Open(file), 1);
        EXPECT_EQ(writer.GetState(), CZEV_IVCSaver::Ready);
        writer.StartRecording();
        EXPECT_EQ(writer.GetState(), CZEV_IVCSaver::Recording);
        const uint8_t packet[] = {1, 2, 3};
        {
            CZEV_AutoLock guard(writer.Lock());
            writer.AddPacket(0, 6000, 3, packet);
            writer.AddPacket(0, 6000, 0, packet); // empty: dropped
        }
        zev::AdvanceClockForTest(12000); // three index slots
        {
            CZEV_AutoLock guard(writer.Lock());
            writer.AddPacket(1, 77, 3, packet);
            EXPECT_EQ(writer.Close(), 1);
        }
        EXPECT_EQ(writer.GetState(), CZEV_IVCSaver::Closed);
        const std::string bytes = Bytes();
        EXPECT_EQ(bytes.substr(0, 4), "ZSES");
        EXPECT_GE(Le(bytes, 8, 4), 12000u); // duration
        EXPECT_EQ(Le(bytes, 24, 8), bytes.size());
        const auto records = Records();
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0].type, 2);
        EXPECT_EQ(records[0].data, "hd");
        EXPECT_EQ(records[1].tag, 6000u);
        EXPECT_EQ(records[2].type, 1);
        EXPECT_GE(records[2].time, 12000u);
        EXPECT_EQ(records[3].type, 3);
        EXPECT_EQ(Le(bytes, 16, 8), bytes.size() - 13 - records[3].data.size()); // index offset
        // Slot 0 points at the first packet record; slot 2 at the record written after 12 s.
        ASSERT_EQ(records[3].data.size(), 3u * 8);
        EXPECT_EQ(Le(records[3].data, 0, 8), 32u + 13 + 2);
        EXPECT_EQ(Le(records[3].data, 16, 8), 32u + 13 + 2 + 13 + 3);
    }
}

TEST_F(ZevSessionWriter, TheQueueHoldsAtMost500Records)
{
    CZEV_IVCSaver writer(true);
    ASSERT_EQ(writer.Open(file), 1);
    writer.Stop(); // hold the writer's thread so that the queue fills
    writer.StartRecording();
    const uint8_t packet[] = {9};
    {
        CZEV_AutoLock guard(writer.Lock());
        for (int i = 0; i < 600; ++i)
            writer.AddPacket(0, 1, 1, packet);
    }
    EXPECT_EQ(writer.QueuedCount(), CZEV_IVCSaver::kQueueCap);
    {
        CZEV_AutoLock guard(writer.Lock());
        EXPECT_EQ(writer.Close(), 1);
    }
    // Header, external header, 500 packets, index.
    EXPECT_EQ(Records().size(), 502u);
}

TEST_F(ZevSessionWriter, FilesArePrivateWhateverTheUmask)
{
    const mode_t old = ::umask(022);
    {
        std::ofstream(file) << "older";
        std::filesystem::permissions(file, std::filesystem::perms::all);
        CZEV_IVCSaver writer(false);
        ASSERT_EQ(writer.Open(file), 1);
        CZEV_AutoLock guard(writer.Lock());
        writer.Close();
    }
    ::umask(old);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Bytes().substr(0, 4), "ZSES"); // truncated, not appended to
}

} // namespace
