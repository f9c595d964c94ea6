#pragma once
// A private sound server for one test: its own folder (runtime, state, configuration, socket),
// started from a script of our own and ended with the test, also when the test process dies.
// No Qt: the daemon is forked directly, and pactl is run the same way for modules.

#include <string>
#include <vector>

class PulseServer
{
public:
    // A microphone "mic" (sine tone, float32 mono 48 kHz) and a speaker "speaker" (null sink,
    // s16 stereo 44.1 kHz, readable through "speaker.monitor").
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    // As libpulse takes it.
    std::string Address() const { return "unix:" + m_folder + "/native"; }
    const std::string& Folder() const { return m_folder; }
    static constexpr double kSineFrequency = 440.0;

    // pactl against this server; its exit code (-1 when it did not run in time) and output.
    int Pactl(const std::vector<std::string>& arguments, std::string* output = nullptr);
    // The module's index, or -1.
    int LoadModule(const std::string& name, const std::string& arguments);
    bool UnloadModule(int index);
    // Whether the server lists a source of that name.
    bool HasSource(const std::string& name);
    // The index of the first loaded module whose arguments contain `part`, or -1.
    int ModuleIndexOf(const std::string& part);
    // The first percentage pactl shows for `arguments` (for example a sink's volume), or -1.
    int Percent(const std::vector<std::string>& arguments);

private:
    std::string m_folder;
    int m_pid = -1;
    bool m_ready = false;
    std::string m_error;
};

// A folder of its own under the temporary folder, removed with its contents at destruction.
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
