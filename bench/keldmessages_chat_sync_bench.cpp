// Decoding a chat-synchronisation reply of 100000 short delivery records, beside a plain
// decoder of the same body that keeps each record as a small struct. Each side reports its
// time and its peak heap use while decoding (counted by this program's operator new), and both
// report the body's size, so that the memory figure reads against the text it came from.
#include "keldmessages/ChatSync.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Live and peak heap bytes of this program, as operator new sees them.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* block)
{
    const std::size_t now = live_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                            malloc_usable_size(block);
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* counted_allocation(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_allocation(block);
    return block;
}

void counted_release(void* block) noexcept
{
    if (block != nullptr) {
        live_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

// Peak heap bytes above the level at which it was started.
class peak_meter
{
public:
    peak_meter() : start_(live_bytes.load()) { peak_bytes.store(start_); }
    std::size_t peak() const { return peak_bytes.load() - start_; }

private:
    std::size_t start_;
};

constexpr int record_count = 100000;
const std::string level_1 = "\xA7";

// The reply body written out by hand from the format: "ChatList%" and the records joined by
// "~", each its eight values joined by the byte 0xA7 (sn, source, destination, tag, three ISO
// times, flags).
std::string reply_body()
{
    std::string body = "ChatList%";
    for (int i = 0; i < record_count; ++i) {
        if (i != 0) {
            body += '~';
        }
        body += std::to_string(1000 + i) + level_1 + "17" + level_1 + "42" + level_1 + "t" +
                std::to_string(i % 100) + level_1 + "2024-05-06 07:08:09.123Z" + level_1 +
                "2024-05-06 07:08:10.456Z" + level_1 + "1970-01-01 00:00:00.000Z" + level_1 + "3";
    }
    return body;
}

void report(benchmark::State& state, std::size_t peak, std::size_t body_size)
{
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["body_bytes"] = static_cast<double>(body_size);
    state.counters["peak_per_record_bytes"] = static_cast<double>(peak) / record_count;
    state.SetItemsProcessed(state.iterations() * record_count);
}

void BM_ReplyDecode(benchmark::State& state)
{
    const std::string body = reply_body();
    std::size_t peak = 0;
    for (auto _ : state) {
        const peak_meter meter;
        TMessageKELD_CHAT_SYNC_REPLY reply(body);
        if (reply.ChatList.get().size() != record_count) {
            state.SkipWithError("records lost");
        }
        benchmark::DoNotOptimize(reply.ChatList.get().data());
        peak = meter.peak();
    }
    report(state, peak, body.size());
}

// The reference: the same body split by hand into plain structs.
struct plain_record
{
    int sn;
    int src_id;
    int dst_id;
    std::string tag;
    std::string time_send;
    std::string time_deliv;
    std::string time_read;
    int msg_flag;
};

std::vector<plain_record> plain_decode(std::string_view body)
{
    std::vector<plain_record> records;
    std::string_view list = body.substr(body.find('%') + 1);
    while (!list.empty()) {
        const std::size_t end = list.find('~');
        std::string_view text = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        std::string_view values[8];
        for (std::string_view& value : values) {
            const std::size_t at = text.find('\xA7');
            value = text.substr(0, at);
            text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
        }
        const auto number = [](std::string_view value) {
            return static_cast<int>(std::strtol(std::string(value).c_str(), nullptr, 10));
        };
        records.push_back({number(values[0]), number(values[1]), number(values[2]), std::string(values[3]),
                           std::string(values[4]), std::string(values[5]), std::string(values[6]),
                           number(values[7])});
    }
    return records;
}

void BM_PlainDecode(benchmark::State& state)
{
    const std::string body = reply_body();
    std::size_t peak = 0;
    for (auto _ : state) {
        const peak_meter meter;
        std::vector<plain_record> records = plain_decode(body);
        if (records.size() != record_count) {
            state.SkipWithError("records lost");
        }
        benchmark::DoNotOptimize(records.data());
        peak = meter.peak();
    }
    report(state, peak, body.size());
}

} // namespace

void* operator new(std::size_t size)
{
    return counted_allocation(size);
}
void* operator new[](std::size_t size)
{
    return counted_allocation(size);
}
void operator delete(void* block) noexcept
{
    counted_release(block);
}
void operator delete[](void* block) noexcept
{
    counted_release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    counted_release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    counted_release(block);
}

BENCHMARK(BM_ReplyDecode)->Name("chat_sync_reply_decode_100k:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecode)->Name("chat_sync_reply_decode_100k:reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
