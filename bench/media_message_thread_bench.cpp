// 100,000 log texts posted from 4 threads and handed to the host's log callback by the message
// thread, beside the plainest queue that does the same: a mutex-guarded std::deque, a condition
// variable and one consumer thread calling the same callback. Both sides keep at most 40 texts
// in flight, so the message queue's 51-entry bound drops nothing and every text is delivered.
#include "core/Message.h"
#include "core/MessageThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kTexts = 100000;
constexpr int kPerThread = kTexts / kThreads;
constexpr int kInFlight = 40;

std::atomic<int> g_delivered{0};
std::atomic<size_t> g_bytes{0};

void OnLog(const char* text, int32_t)
{
    g_bytes.fetch_add(std::char_traits<char>::length(text), std::memory_order_relaxed);
    g_delivered.fetch_add(1, std::memory_order_release);
}

// Posts every text through `post` from 4 threads and waits until all were delivered.
template <typename Post> void PostAll(Post&& post)
{
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            const std::string prefix = "[201] Audio sender " + std::to_string(t) + " : frame ";
            for (int i = 0; i < kPerThread; ++i) {
                while (posted.load(std::memory_order_relaxed) - g_delivered.load(std::memory_order_acquire) >=
                       kInFlight)
                    std::this_thread::yield();
                posted.fetch_add(1, std::memory_order_relaxed);
                post((prefix + std::to_string(i)).c_str());
            }
        });
    for (auto& poster : posters)
        poster.join();
    while (g_delivered.load(std::memory_order_acquire) < kTexts)
        std::this_thread::yield();
}

void BM_MessageThread(benchmark::State& state)
{
    auto queue = std::make_shared<CZEV_Message>();
    std::atomic<ZEV_OnLogFunc> log{&OnLog};
    std::atomic<ZEV_OnErrorFunc> error{nullptr};
    std::atomic<bool> quit{false};
    CZEV_MessageThread thread(queue, queue.get(), {&log, &error, &quit});
    thread.Start();
    for (auto _ : state) {
        g_delivered = 0;
        PostAll([&](const char* text) { queue->PostLog(text, 2); });
    }
    thread.Stop();
    state.SetItemsProcessed(state.iterations() * kTexts);
}

// The reference: the same flow through a bare queue.
class PlainQueue
{
public:
    PlainQueue()
        : m_consumer([this] {
              std::unique_lock<std::mutex> lock(m_lock);
              for (;;) {
                  m_wake.wait(lock, [this] { return m_stop || !m_texts.empty(); });
                  if (m_texts.empty())
                      return;
                  std::string text = std::move(m_texts.front());
                  m_texts.pop_front();
                  lock.unlock();
                  OnLog(text.c_str(), 2);
                  lock.lock();
              }
          })
    {
    }
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_consumer.join();
    }
    void Post(const char* text)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_texts.emplace_back(text);
        }
        m_wake.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::string> m_texts;
    bool m_stop = false;
    std::thread m_consumer;
};

void BM_PlainQueue(benchmark::State& state)
{
    PlainQueue queue;
    for (auto _ : state) {
        g_delivered = 0;
        PostAll([&](const char* text) { queue.Post(text); });
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

} // namespace

BENCHMARK(BM_MessageThread)
    ->Name("message_thread_100k_logs:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainQueue)
    ->Name("message_thread_100k_logs:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
