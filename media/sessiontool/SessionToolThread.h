#pragma once
// One session-tool command run: the thread that takes the command word and the settings given
// with it, checks the source, picks the default destination and runs the command once, reporting
// through the library's session-tool callbacks.
//
// Threading: the creator sets the fields and the source before Start, on its own thread; Stop and
// the destructor come from that thread too (never from a callback of the run). Everything else
// happens on the run's thread, which ends after its one Step.

#include "core/MediaThread.h"
#include "sessiontool/SessionTool.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class base_exception;

class CSessionToolThread : public CZEV_MediaThread
{
public:
    CSessionToolThread(std::string command, const ZEV_SessionToolEvents* callbacks);
    ~CSessionToolThread() override;

    // Runs the whole command and returns kZEV_ThreadEnd.
    int Step() override;
    // Sets the tool's stop flag (the command ends before its next record and reports its end),
    // then stops the thread.
    bool Stop() override;

    // The source of the run; fixes the tool's source name as well.
    void SetSource(const std::string& path);
    const std::string& Command() const { return m_command; }
    const CZEV_SessionTool& Tool() const { return *m_tool; }
    CZEV_SessionTool& Tool() { return *m_tool; }
    // True once the run has reported its end or error (or ended before starting its work).
    bool Finished() const { return m_finished.load(); }

    std::string destination;
    std::string format = "mp4";
    std::string startTime;
    std::string endTime;
    int32_t layout = 0;
    int32_t channel = 1;

private:
    void Run();

    std::unique_ptr<CZEV_SessionTool> m_tool;
    const std::string m_command;
    std::string m_source;
    std::atomic<bool> m_finished{false};
};

// The destination a command writes when none was given, or empty for a word that is no command.
std::string ZEV_SessionToolDefaultDestination(const std::string& command, const std::string& source,
                                              const std::string& format);
// The error callback's text for an exception of the library: message, name, file(line), code with
// its system text, each on its line, at most 1023 UTF-16 units.
std::string ZEV_SessionToolErrorText(const base_exception& e);
