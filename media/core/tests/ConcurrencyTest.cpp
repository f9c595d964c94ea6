// Interleavings of the core's shared objects; also run under ThreadSanitizer.
#include "core/AudioResample.h"
#include "core/Configuration.h"
#include "core/Message.h"
#include "core/MessageThread.h"
#include "core/Packet.h"
#include "core/Results.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Guards the vector behind g_delivered, which the message thread appends to while the posting
// threads and the test body read its size.
std::mutex g_lock;
// OnLog gets no context argument, so it finds its target through this global. It does not check
// for null: the pointer must be set before the message thread starts and cleared after that thread
// has stopped.
std::vector<std::string>* g_delivered = nullptr;

void OnLog(const char* text, int32_t)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_delivered->emplace_back(text);
}

size_t DeliveredCount()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_delivered->size();
}

// Four threads post numbered texts while the message thread hands them to OnLog. A count and a
// per-poster sequence check on what arrived then expose a lost, doubled or reordered text.
TEST(ZevCoreConcurrency, PostingWhileTheMessageThreadTakesLosesNothingWithinTheBound)
{
    std::vector<std::string> delivered;
    g_delivered = &delivered;
    auto queue = std::make_shared<CZEV_Message>();
    std::atomic<ZEV_OnLogFunc> log{&OnLog};
    std::atomic<ZEV_OnErrorFunc> error{nullptr};
    std::atomic<bool> quit{false};
    {
        CZEV_MessageThread thread(queue, queue.get(), {&log, &error, &quit});
        ASSERT_TRUE(thread.Start());
        constexpr int kThreads = 4;
        constexpr int kPerThread = 300;
        std::atomic<int> posted{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // At most a few texts in flight: the 51-entry bound never drops one here.
                    while (static_cast<int>(DeliveredCount()) + 40 < posted.load())
                        std::this_thread::yield();
                    queue->PostLog((std::to_string(t) + ":" + std::to_string(i)).c_str(), 1);
                    ++posted;
                    // Errors interleave on the same thread's step.
                    if (i % 50 == 0)
                        queue->PostError("tick");
                }
            });
        for (auto& poster : posters)
            poster.join();
        // Bounds this wait, so a lost text shows up as a failed size check after 60 seconds and
        // not as a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (DeliveredCount() < static_cast<size_t>(kThreads * kPerThread) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(thread.Stop());
    }
    g_delivered = nullptr;
    // Read without g_lock, which relies on the message thread having been stopped and destroyed
    // with the scope above.
    ASSERT_EQ(delivered.size(), 4u * 300u);
    std::map<int, int> last;
    for (const std::string& text : delivered) {
        const int t = std::stoi(text.substr(0, text.find(':')));
        const int i = std::stoi(text.substr(text.find(':') + 1));
        const auto found = last.find(t);
        // Texts of different posters may mix freely, but each poster's own numbers must start at 0
        // and rise by one: after "2:0" the next text of poster 2 has to be "2:1".
        EXPECT_EQ(i, found == last.end() ? 0 : found->second + 1) << text;
        last[t] = i;
    }
}

TEST(ZevCoreConcurrency, SetValueWhileComponentsRead)
{
    CZEV_Configuration config;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> badReads{0};
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done) {
                const int32_t rate = config.GetInt(zev::cfg::video_bitrate);
                // 350 is the default and the writers alternate between 350 and 900, so another
                // number would be a torn or misplaced read. The address below is checked the same
                // way against its default and the two writers' values.
                if (rate != 350 && rate != 900)
                    ++badReads;
                const std::string address = config.GetText(zev::cfg::s_dest_address);
                if (address != "127.0.0.1" && address != "224.76.12.19" && address != "127.0.0.2")
                    ++badReads;
                if (config.GetIntValue("r_local_port 3") <= 0)
                    ++badReads;
                std::ostringstream report;
                config.Dump(report);
                (void)config.GetCryptoContext();
                (void)config.GetExtraPorts();
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // With w = 1 and i = 3 this sets the bitrate to 900, the address ending in 2, port
                // 60503 for channel 3 and extra port 3, four items in one call.
                const std::string items = std::string("video_bitrate=") + (i % 2 ? "900" : "350") +
                                          "?s_dest_address=127.0.0." + std::to_string(1 + w) +
                                          "?r_local_port=3 6050" + std::to_string(i % 10) +
                                          "?t_add_ext_port=" + std::to_string(i % 7);
                EXPECT_EQ(config.SetValue(items.c_str()), ZEV_S_OK);
                EXPECT_EQ(config.SetValue("t_crypto_context=1 aabb ccdd 0"), ZEV_CRYPTO_CONTEXT_SET);
            }
        });
    for (auto& writer : writers)
        writer.join();
    // Set after the writers are joined, so the readers keep going for as long as values are being
    // changed.
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(badReads.load(), 0);
}

TEST(ZevCoreConcurrency, RingPushedAndPoppedOnTwoThreads)
{
    // Entries carry their number in the tag and in their bytes; what is popped is whole and in
    // order, and the ring drops only the oldest.
    CZEV_CircularBuffer ring(8);
    constexpr uint64_t kEntries = 20000;
    std::atomic<bool> pushing{true};
    std::thread pusher([&] {
        std::vector<uint8_t> entry(256);
        for (uint64_t i = 1; i <= kEntries; ++i) {
            // Lengths run from 16 (i = 200) to 215 (i = 199), which fits the 256-byte buffers on
            // both sides. The reader recomputes the length from the tag.
            const size_t length = 16 + i % 200;
            std::fill(entry.begin(), entry.begin() + static_cast<long>(length), static_cast<uint8_t>(i));
            ring.Push(entry.data(), static_cast<uint32_t>(length), i);
        }
        pushing = false;
    });
    uint64_t last = 0;
    int bad = 0;
    std::vector<uint8_t> out(256);
    // The flag is read before the ring: it falls after the last push, so seeing it false and then
    // an empty ring means nothing more can come.
    while (pushing || !ring.IsEmpty()) {
        // In and out: the room in the buffer before the call, the entry's size after it, so it is
        // reset on each round.
        uint32_t length = static_cast<uint32_t>(out.size());
        uint64_t tag = 0;
        if (ring.Pop(out.data(), length, tag) != 1)
            continue;
        // Gaps between tags are allowed, since a full ring drops entries; a tag that repeats or
        // goes back is not.
        if (tag <= last || length != 16 + tag % 200)
            ++bad;
        for (uint32_t b = 0; b < length; ++b)
            bad += out[b] != static_cast<uint8_t>(tag);
        last = tag;
    }
    pusher.join();
    EXPECT_EQ(bad, 0);
    // The newest entry is not the one dropped, so the last tag popped must be the last one pushed.
    EXPECT_EQ(last, kEntries);
}

TEST(ZevCoreConcurrency, ResamplerFedAndReadOnTwoThreads)
{
    // Same rate and format: the converter passes samples through, so the reader must see the
    // feeder's ramp unbroken, whatever the interleaving.
    CZEV_AudioResample resampler;
    ASSERT_EQ(resampler.Init(1, 16000, AV_SAMPLE_FMT_S16, 1, 16000, AV_SAMPLE_FMT_S16), 1);
    constexpr int kBlock = 160;
    constexpr int kBlocks = 3000;
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::vector<int16_t> block(kBlock);
        int16_t next = 0;
        for (int b = 0; b < kBlocks; ++b) {
            // The ramp covers 480000 samples and wraps around the 16-bit range many times; the
            // reader's counter wraps the same way, so the comparison still holds.
            for (auto& sample : block)
                sample = next++;
            const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(block.data())};
            // A refused block is offered again unchanged, which keeps the ramp free of gaps and
            // repeats.
            while (!resampler.Convert(planes, kBlock))
                std::this_thread::yield(); // full: wait for the reader
        }
        feeding = false;
    });
    std::vector<int16_t> out(kBlock);
    int16_t expected = 0;
    int read = 0;
    int bad = 0;
    while (read < kBlocks) {
        if (resampler.Read(reinterpret_cast<uint8_t*>(out.data()), sizeof(int16_t) * kBlock, kBlock) !=
            kBlock) {
            // Leaves the loop when the feeder is finished and less than one block (320 bytes) is
            // held. Missing samples then fail the block count below and do not spin forever.
            if (!feeding && resampler.GetHeldBytes() < sizeof(int16_t) * kBlock)
                break;
            std::this_thread::yield();
            continue;
        }
        for (int16_t sample : out)
            bad += sample != expected++;
        ++read;
    }
    feeder.join();
    EXPECT_EQ(read, kBlocks);
    EXPECT_EQ(bad, 0);
}

} // namespace
