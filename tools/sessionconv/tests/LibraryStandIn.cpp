// A stand-in for the media library's session-tool exports, loaded by sessionconv in place of the
// real library (same file name, found first through LD_LIBRARY_PATH). It writes every command it
// is given to the file named by SESSIONCONV_STANDIN_LOG and answers each "tl_st_start" from a
// thread of its own, as the library does, with start, progress and end; SESSIONCONV_STANDIN_FAULTS
// ("name=fault;...", by the source's file name) makes a run misbehave:
//   progress-first  a progress report before the start
//   end-unknown     an end and an error for a source nobody asked for, in the middle of the run
//   error           an error report in place of the end
//   end-only        an end and nothing before it
#include "talvoro.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct StandIn
{
    std::mutex lock;
    ZEV_SessionToolOnStartFunc onStart = nullptr;
    ZEV_SessionToolOnEndFunc onEnd = nullptr;
    ZEV_SessionToolOnProgressFunc onProgress = nullptr;
    ZEV_SessionToolOnErrorFunc onError = nullptr;
    std::string source;
    bool running = false;
    std::vector<std::thread> runs;

    ~StandIn()
    {
        for (std::thread& run : runs)
            if (run.joinable())
                run.join();
    }
};

StandIn& State()
{
    static StandIn state;
    return state;
}

void Log(const std::string& line)
{
    const char* path = std::getenv("SESSIONCONV_STANDIN_LOG");
    if (!path)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string FaultOf(const std::string& source)
{
    const char* faults = std::getenv("SESSIONCONV_STANDIN_FAULTS");
    if (!faults)
        return {};
    const std::string name = source.substr(source.find_last_of('/') + 1);
    const std::string all = std::string(";") + faults + ";";
    const size_t at = all.find(";" + name + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 2;
    return all.substr(from, all.find(';', from) - from);
}

// What a conversion leaves: a tenth of a second of silence that any media reader opens.
void WriteOutput(const std::string& path)
{
    const uint32_t rate = 8000, bytes = rate / 10 * 2;
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string wav = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + std::string{1, 0, 1, 0} + u32(rate) +
                      u32(rate * 2) + std::string{2, 0, 16, 0} + "data" + u32(bytes) +
                      std::string(bytes, '\0');
    std::ofstream(path, std::ios::binary) << wav;
}

void Run(std::string source)
{
    StandIn& s = State();
    const std::string fault = FaultOf(source);
    const std::string output = source.substr(0, source.find_last_of('.')) + ".mp4";
    if (fault != "error")
        WriteOutput(output);
    if (fault == "end-only") {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            s.running = false;
            Log("done " + source);
        }
        s.onEnd(source.c_str(), output.c_str());
        return;
    }
    if (fault == "progress-first")
        s.onProgress(source.c_str(), "5");
    s.onStart(source.c_str());
    s.onProgress(source.c_str(), "50");
    if (fault == "end-unknown") {
        s.onEnd("/nowhere/unknown.ivc", "/nowhere/unknown.mp4");
        s.onError("/nowhere/unknown.ivc", "Not ours");
    }
    s.onProgress(source.c_str(), "100");
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.running = false;
        Log("done " + source);
    }
    if (fault == "error")
        s.onError(source.c_str(), "Stand-in conversion failed");
    else
        s.onEnd(source.c_str(), output.c_str());
}

} // namespace

extern "C" {

TALVORO_API int32_t SetProperties(const char* text)
{
    StandIn& s = State();
    const std::string command = text ? text : "";
    std::lock_guard<std::mutex> guard(s.lock);
    Log(command);
    const std::string sourceKey = "tl_st_source_file=";
    const std::string startKey = "tl_st_start=";
    if (command.rfind(sourceKey, 0) == 0)
        s.source = command.substr(sourceKey.size());
    if (command.rfind(startKey, 0) == 0) {
        if (s.running)
            Log("overlap " + s.source);
        s.running = true;
        s.runs.emplace_back(Run, s.source);
    }
    return 0;
}

TALVORO_API void SetSessionToolOnStart(ZEV_SessionToolOnStartFunc callback)
{
    State().onStart = callback;
}
TALVORO_API void SetSessionToolOnEnd(ZEV_SessionToolOnEndFunc callback)
{
    State().onEnd = callback;
}
TALVORO_API void SetSessionToolOnProgress(ZEV_SessionToolOnProgressFunc callback)
{
    State().onProgress = callback;
}
TALVORO_API void SetSessionToolOnError(ZEV_SessionToolOnErrorFunc callback)
{
    State().onError = callback;
}

} // extern "C"
