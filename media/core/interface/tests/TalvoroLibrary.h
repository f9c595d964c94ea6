#pragma once
// The built libtalvoro.so, loaded with dlopen as a host loads it, and the texts its log and error
// callbacks delivered. The library's objects live for the process, so each test runs in a process
// of its own (ctest runs every case alone).
#include "talvoro.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zev::test {

struct Delivered
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> logs;
    std::vector<std::string> errors;

    // Never destroyed: the library's message thread may still deliver while the process exits.
    static Delivered& Get()
    {
        static Delivered* delivered = new Delivered;
        return *delivered;
    }
    static void OnLog(const char* text, int32_t)
    {
        Delivered& d = Get();
        std::lock_guard<std::mutex> guard(d.lock);
        d.logs.emplace_back(text);
        d.changed.notify_all();
    }
    static void OnError(const char* text)
    {
        Delivered& d = Get();
        std::lock_guard<std::mutex> guard(d.lock);
        d.errors.emplace_back(text);
        d.changed.notify_all();
    }
    // Waits (at most 20 s) until `text` is among the delivered texts of the list.
    bool WaitFor(std::vector<std::string> Delivered::*list, const std::string& text)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] {
            const auto& texts = this->*list;
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    bool WaitForError(const std::string& text) { return WaitFor(&Delivered::errors, text); }
    bool WaitForLog(const std::string& text) { return WaitFor(&Delivered::logs, text); }
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> guard(lock);
        return errors;
    }
};

class TalvoroLibrary
{
public:
    TalvoroLibrary()
    {
        m_handle = dlopen(TALVORO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw std::runtime_error(dlerror());
    }
    // Left loaded: its threads may still run until the process ends.
    ~TalvoroLibrary() = default;

    template <typename F> F Get(const char* name) const
    {
        auto f = reinterpret_cast<F>(dlsym(m_handle, name));
        if (!f)
            throw std::runtime_error(std::string("missing ") + name);
        return f;
    }

    void RegisterTexts() const
    {
        Get<void (*)(ZEV_OnLogFunc)>("SetOnLogFunction")(&Delivered::OnLog);
        Get<void (*)(ZEV_OnErrorFunc)>("SetOnErrorFunction")(&Delivered::OnError);
    }

    int32_t Set(const std::string& text) const
    {
        return Get<int32_t (*)(const char*)>("SetProperties")(text.c_str());
    }
    int32_t GetRaw(char* buffer, int32_t length) const
    {
        return Get<int32_t (*)(char*, int32_t)>("GetProperties")(buffer, length);
    }
    // The query in a buffer of `length` bytes (zero-filled beyond it); the result and the buffer.
    std::pair<int32_t, std::string> Query(const std::string& query, size_t length = 4096) const
    {
        std::string buffer(length, '\0');
        std::copy_n(query.begin(), std::min(query.size(), length), buffer.begin());
        const int32_t result = GetRaw(buffer.data(), static_cast<int32_t>(length));
        return {result, buffer};
    }
    // The text of a successful answer (up to its zero byte).
    std::string Answer(const std::string& query) const
    {
        const auto [result, buffer] = Query(query);
        if (result != 0)
            return "<result " + std::to_string(result) + ">";
        return buffer.substr(0, buffer.find('\0'));
    }

private:
    void* m_handle = nullptr;
};

inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

} // namespace zev::test
