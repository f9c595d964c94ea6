// The session-tool commands as a host drives them: settings and the command word through
// SetProperties, reports through the four session-tool callbacks, on session files written by
// hand. The library's objects are linked in, so that the list of runs can be looked at.
#include "core/interface/Library.h"
#include "talvoro.h"

#include "../../net/tests/SessionFileWriter.h"
#include "../../net/tests/WireHelpers.h"
#include "SessionDecode.h"
#include "SessionMediaFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr auto kBound = std::chrono::seconds(30);

// What the callbacks received, as "kind|source|text" lines, in order.
struct Seen
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // Runs whose start callback is held until released (see HoldStarts).
    bool holdStarts = false;
    int startsWaiting = 0;
    int startsToRelease = 0;

    static Seen& Get()
    {
        static Seen* seen = new Seen; // the runs may report until the process ends
        return *seen;
    }
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
        changed.notify_all();
    }
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kBound,
                                [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    // The first line of `source` whose kind is end or error, once there is one.
    std::string Outcome(const std::string& source)
    {
        std::unique_lock<std::mutex> guard(lock);
        std::string found = "<none>";
        changed.wait_for(guard, kBound, [&] {
            for (const std::string& l : lines)
                if (l.rfind("end|" + source + "|", 0) == 0 || l.rfind("error|" + source + "|", 0) == 0) {
                    found = l;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<std::string> Of(const std::string& source)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find("|" + source + "|") != std::string::npos || l == "start|" + source)
                out.push_back(l);
        return out;
    }
    // Called on a run's thread from its start callback: waits (bounded) until released.
    void HeldStart()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!holdStarts)
            return;
        ++startsWaiting;
        changed.notify_all();
        changed.wait_for(guard, kBound, [&] { return startsToRelease > 0; });
        --startsToRelease;
    }
    bool WaitForHeldStarts(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kBound, [&] { return startsWaiting >= count; });
    }
    void Release(int count)
    {
        std::lock_guard<std::mutex> guard(lock);
        startsToRelease += count;
        changed.notify_all();
    }
};

void Register()
{
    SetSessionToolOnStart([](const char* source) {
        Seen::Get().Add(std::string("start|") + source);
        Seen::Get().HeldStart();
    });
    SetSessionToolOnProgress([](const char* source, const char* text) {
        Seen::Get().Add(std::string("progress|") + source + "|" + text);
    });
    SetSessionToolOnEnd([](const char* source, const char* output) {
        Seen::Get().Add(std::string("end|") + source + "|" + output);
    });
    SetSessionToolOnError([](const char* source, const char* text) {
        Seen::Get().Add(std::string("error|") + source + "|" + text);
    });
}

// One configuration packet as the hosts of this project write them: "ZCFG", part index, part
// count 3, the piece's length (16 bits, little-endian) and the piece.
Bytes ConfigurationPacket(uint8_t index, const std::string& piece)
{
    Bytes out(8 + piece.size());
    const uint8_t head[8] = {'Z', 'C', 'F', 'G', index, 3, static_cast<uint8_t>(piece.size()),
                             static_cast<uint8_t>(piece.size() >> 8)};
    std::copy(std::begin(head), std::end(head), out.begin());
    std::copy(piece.begin(), piece.end(), out.begin() + 8);
    return out;
}

// The three configuration records of a text, cut at two places.
std::vector<sessionfile::Rec> Configuration(const std::string& text)
{
    const size_t third = text.size() / 3;
    return {{1, 0, 0, ConfigurationPacket(0, text.substr(0, third))},
            {1, 0, 0, ConfigurationPacket(1, text.substr(third, third))},
            {1, 0, 0, ConfigurationPacket(2, text.substr(2 * third))}};
}

// An RTP packet of one fragment (marker set, even timestamp).
Bytes Rtp(uint16_t sequence, uint32_t timestamp)
{
    return RtpPacket(118, true, sequence, timestamp, 9, {0xAB});
}

// A finished recording: the configuration, then a second of video on channel 0.
std::vector<sessionfile::Rec> Meeting(const std::string& configuration = "conference_base_port=61000")
{
    std::vector<sessionfile::Rec> records = Configuration(configuration);
    for (uint16_t i = 0; i < 20; ++i)
        records.push_back({0, static_cast<uint32_t>(50 * i), 61015, Rtp(i, 4u * i)});
    return records;
}

// Waits, bounded, for a state that a run's thread sets without reporting it.
bool Eventually(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int32_t Set(const std::string& text)
{
    return SetProperties(text.c_str());
}

class SessionToolRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/sessiontool-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        Register();
        ASSERT_EQ(SetProperties(""), 0); // creates the library's objects
    }
    void TearDown() override
    {
        SetProperties("tl_quit=1");
        fs::remove_all(folder);
    }
    std::string File(const std::string& name, const Bytes& bytes)
    {
        return sessionfile::WriteFile(folder + "/" + name, bytes);
    }
    std::string Finished(const std::string& name, uint32_t duration = 1000)
    {
        return File(name, sessionfile::Build(duration, Meeting()).bytes);
    }
    // Starts `command` on `source` with further settings, and gives its end or error line.
    std::string Run(const std::string& command, const std::string& source, const std::string& settings = "")
    {
        EXPECT_EQ(Set("tl_st_source_file=" + source + settings + "?tl_st_start=" + command), 0);
        return seen.Outcome(source);
    }

    std::string folder;
    Seen& seen = Seen::Get();
    ZEV_Library& lib = ZEV_TheLibrary();
};

const char* const kWords[] = {"convert", "save", "audio", "fix", "cut", "nomsg", "audiofix"};

TEST_F(SessionToolRun, UnknownWordsReportAnErrorAndNeverStart)
{
    const std::string source = Finished("a.ivc");
    for (const char* word : {"Convert", "transcode", "fix ", "audiofixes"}) {
        SCOPED_TRACE(word);
        seen.lines.clear();
        EXPECT_EQ(Run(word, source), "error|" + source + "|Unknown command");
        EXPECT_EQ(seen.Of(source), std::vector<std::string>{"error|" + source + "|Unknown command"});
    }
}

TEST_F(SessionToolRun, TheSourceIsCheckedBeforeTheWordAndBeforeTheStart)
{
    const Bytes finished = sessionfile::Build(1000, Meeting()).bytes;
    Bytes magic = finished;
    magic[3] = 'X';
    Bytes version2 = finished;
    version2[4] = 2;
    Bytes version103 = finished;
    version103[5] = 1; // 0x00000103: only the first byte is compared
    const Bytes unfinished = sessionfile::Build(0, Meeting()).bytes;
    const Bytes tiny(10, 'Z');
    struct Case
    {
        const char* name;
        const Bytes* bytes; // null: no file
        const char* word;
        const char* firstLine; // null: the run ends
    };
    const char* openError = "Source file open error.";
    const char* notSession = "Source file opened isn't a ivc session file.";
    const char* indexError = "Index error. Use Fix command to correct session file and retry.";
    std::vector<Case> cases = {
        {"missing", nullptr, "save", openError},
        {"missing, unknown word", nullptr, "transcode", openError},
        {"magic", &magic, "convert", notSession},
        {"shorter than a header", &tiny, "fix", notSession},
        {"version 2", &version2, "fix", "Invalid file version"},
        {"version 0x00000103", &version103, "save", nullptr},
        {"duration 0, unknown word", &unfinished, "transcode", indexError},
    };
    for (const char* word : kWords)
        cases.push_back({"duration 0", &unfinished, word, std::string(word) == "fix" ? nullptr : indexError});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.word);
        const std::string source = folder + "/s" + std::to_string(n++) + ".ivc";
        if (c.bytes)
            File(fs::path(source).filename(), *c.bytes);
        const std::string outcome = Run(c.word, source);
        if (!c.firstLine) {
            EXPECT_EQ(outcome.rfind("end|" + source + "|", 0), 0u) << outcome;
            continue;
        }
        const std::string prefix =
            "error|" + source + "|" + c.firstLine + "\nSessionTool\nlibtalvoro/src/SessionTool(";
        EXPECT_EQ(outcome.rfind(prefix, 0), 0u) << outcome;
        EXPECT_EQ(outcome.substr(outcome.size() - 14), ")\n0x00000000 \n") << outcome;
        EXPECT_EQ(seen.Of(source).size(), 1u) << "no start, no progress";
    }
}

TEST_F(SessionToolRun, TimeArgumentsAreCheckedFirst)
{
    const std::string wrong = "time argument format(hh:mm:ss) for this option is wrong.";
    struct Case
    {
        const char* start;
        const char* end;
        bool fails;
    };
    const Case cases[] = {
        {"00:00:00", "00:01:30", false}, {"", "00:01:30.5", false}, {"+0:00:00", "", false},
        {"-1:00:00", "", false},         {"1:30:00", "", true},     {"", "00:01:3", true},
        {"00:01", "00:02:00", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end);
        const std::string source = Finished("t" + std::to_string(n++) + ".ivc");
        std::string settings;
        if (*c.start)
            settings += std::string("?tl_st_start_time=") + c.start;
        if (*c.end)
            settings += std::string("?tl_st_end_time=") + c.end;
        const std::string outcome = Run("cut", source, settings);
        const std::string expected = c.fails ? "error|" + source + "|" + wrong + "\n" : "end|" + source + "|";
        EXPECT_EQ(outcome.rfind(expected, 0), 0u) << outcome;
    }
    // Before the source is looked at: a missing file with a bad time reports the time.
    const std::string missing = folder + "/missing.ivc";
    EXPECT_EQ(Run("save", missing, "?tl_st_start_time=1:00:00").rfind("error|" + missing + "|" + wrong, 0),
              0u);
}

TEST_F(SessionToolRun, EachWordEndsWithItsDefaultDestination)
{
    struct Case
    {
        const char* word;
        const char* name;
        const char* settings;
        const char* destination; // below the folder
    };
    const Case cases[] = {
        {"convert", "a.ivc", "", "a.mp4"},
        {"save", "b.ivc", "?tl_st_destination_file_format=webm", "b.webm"},
        {"audio", "c.ivc", "", "c.mp4"},
        {"fix", "d.ivc", "", "d.ivc_fix"},
        {"cut", "e.ivc", "", "e.ivc_cut"},
        {"nomsg", "f.ivc", "", "f.ivc_nomsg"},
        {"audiofix", "g.ivc", "", "g.ivc_audiofix"},
        {"convert", "noextension", "", "noextension.mp4"},
        {"fix", "noextension2", "", "noextension2.ivc_fix"},
        // Backslashes are characters of the name: the outputs lie beside their sources.
        {"convert", "D:\\rec\\m1.ivc", "", "D:\\rec\\m1.mp4"},
        {"cut", "D:\\rec\\m2.ivc", "", "D:\\rec\\m2.ivc_cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Finished(c.name);
        EXPECT_EQ(Run(c.word, source, c.settings), "end|" + source + "|" + folder + "/" + c.destination);
    }
    // A given destination is written as given, except by audio, which names its output itself.
    const std::string given = Finished("h.ivc");
    EXPECT_EQ(Run("save", given, "?tl_st_destination_file=" + folder + "/x.mkv"),
              "end|" + given + "|" + folder + "/x.mkv");
    const std::string audio = Finished("i.ivc");
    EXPECT_EQ(Run("audio", audio, "?tl_st_destination_file=/out/y.mkv"),
              "end|" + audio + "|" + folder + "/i.mp4");
}

TEST_F(SessionToolRun, ARunUnderASecondReportsOnlyItsFinalHundred)
{
    for (const char* word : kWords) {
        SCOPED_TRACE(word);
        const std::string source = Finished(std::string(word) + ".ivc");
        ASSERT_EQ(Run(word, source).rfind("end|", 0), 0u);
        const std::vector<std::string> lines = seen.Of(source);
        const std::string progress = "progress|" + source + "|100";
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "start|" + source);
        EXPECT_EQ(lines[1], progress);
        EXPECT_EQ(lines[2], progress);
    }
}

TEST_F(SessionToolRun, DamagedFilesEndWithAnErrorOrAtTheLastWholeRecord)
{
    auto withRecord = [](const Bytes& record) {
        sessionfile::Built built = sessionfile::Build(1000, Meeting());
        built.bytes.insert(built.bytes.begin() + static_cast<std::ptrdiff_t>(built.indexAt), record.begin(),
                           record.end());
        return built.bytes;
    };
    auto record = [](uint32_t type, int32_t length, const Bytes& data) {
        Bytes out;
        sessionfile::PutRecord(out, type, 500, 61015, data);
        sessionfile::SetLe(out, 12, static_cast<uint32_t>(length), 4);
        return out;
    };
    Bytes truncated = sessionfile::Build(1000, Meeting()).bytes;
    truncated.resize(truncated.size() - 100);
    std::vector<sessionfile::Rec> foreign(3, {1, 0, 0, {1, 2, 3}});
    for (uint16_t i = 0; i < 3; ++i)
        foreign.push_back({0, 10u * i, 61015, Rtp(i, 2u * i)});
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* error; // null: the run ends
    };
    const Case cases[] = {
        {"cut in a record", truncated, nullptr},
        {"type 7", withRecord(record(7, 1, {1})), "Packet read not valid"},
        {"type 4", withRecord(record(4, 1, {1})), "Packet FILE not yet implemented."},
        {"negative length", withRecord(record(0, -5, {})), "Packet read not valid"},
        {"length of 2 GiB", withRecord(record(0, 0x7FFFFFFF, {})), "Packet read not valid"},
        {"garbage RTP", withRecord(record(0, 3, {0xFF, 0, 1})), nullptr},
        {"foreign external packets", sessionfile::Build(1000, foreign).bytes,
         "Invalid property from conference configuration"},
        {"audio codec 7", sessionfile::Build(1000, Meeting("audio_codec_idx=7")).bytes,
         "Invalid audio_codec_idx property from conference configuration"},
        {"a width of 7681", sessionfile::Build(1000, Meeting("r_image_width=7681")).bytes,
         "Invalid r_image_width property from conference configuration"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = File("d" + std::to_string(n++) + ".ivc", c.bytes);
        const std::string outcome = Run("save", source);
        const std::string expected =
            c.error ? "error|" + source + "|" + c.error + "\n" : "end|" + source + "|";
        EXPECT_EQ(outcome.rfind(expected, 0), 0u) << outcome;
    }
}

TEST_F(SessionToolRun, ARecordingLeavesTheMeetingsConfigurationAlone)
{
    CZEV_Configuration& meeting = lib.endpoint->Configuration();
    const int32_t basePort = meeting.GetIntValue("conference_base_port");
    const int32_t width = meeting.GetIntValue("r_image_width");
    const std::string source =
        File("c.ivc", sessionfile::Build(1000, Meeting("conference_base_port=61000?r_image_width=640"
                                                       "?t_crypto_context=1 00112233445566778899aabbccddeeff "
                                                       "0011223344556677 8"))
                          .bytes);
    EXPECT_EQ(Run("convert", source).rfind("end|", 0), 0u);
    EXPECT_EQ(meeting.GetIntValue("conference_base_port"), basePort);
    EXPECT_EQ(meeting.GetIntValue("r_image_width"), width);
}

TEST_F(SessionToolRun, AStopDuringARunStillEndsIt)
{
    const std::string source = Finished("long.ivc");
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.holdStarts = true;
    }
    ASSERT_EQ(Set("tl_st_source_file=" + source + "?tl_st_start=convert"), 0);
    ASSERT_TRUE(seen.WaitForHeldStarts(1));
    // The run waits in its start callback; the stop sets its flag, then joins it, so the start is
    // released from beside the stop.
    std::thread release([&] {
        CSessionToolThread* run = lib.sessionTools.front().get();
        EXPECT_TRUE(Eventually([&] { return run->Tool().StopRequested(); }));
        seen.Release(1);
    });
    ASSERT_EQ(Set("tl_st_stop=" + source), 0);
    release.join();
    EXPECT_TRUE(lib.sessionTools.empty());
    const std::vector<std::string> lines = seen.Of(source);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end|" + source + "|" + folder + "/long.mp4");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "progress|" + source + "|100"), 2);
}

TEST_F(SessionToolRun, TwoRunsAtOnceOnTwoSources)
{
    const std::string first = Finished("first.ivc");
    const std::string second = Finished("second.ivc");
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.holdStarts = true;
    }
    ASSERT_EQ(Set("tl_st_source_file=" + first + "?tl_st_start=save?tl_st_source_file=" + second +
                  "?tl_st_start=fix"),
              0);
    // Both have started before either goes on: they run side by side.
    ASSERT_TRUE(seen.WaitForHeldStarts(2));
    seen.Release(2);
    EXPECT_EQ(seen.Outcome(first), "end|" + first + "|" + folder + "/first.mp4");
    EXPECT_EQ(seen.Outcome(second), "end|" + second + "|" + folder + "/second.ivc_fix");
    // Finished runs that no stop named leave the list at the next start. A run is finished just
    // after its last report.
    ASSERT_EQ(lib.sessionTools.size(), 2u);
    ASSERT_TRUE(Eventually(
        [&] { return lib.sessionTools.front()->Finished() && lib.sessionTools.back()->Finished(); }));
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.holdStarts = false;
    }
    const std::string third = Finished("third.ivc");
    EXPECT_EQ(Run("fix", third).rfind("end|", 0), 0u);
    EXPECT_EQ(lib.sessionTools.size(), 1u);
}

TEST_F(SessionToolRun, SettingsAreTakenOnceAndTheChannelIsKept)
{
    const std::string source = Finished("a.ivc");
    const std::string target = (std::filesystem::path(source).parent_path() / "a.webm").string();
    ASSERT_EQ(Set("tl_st_source_file=" + source + "?tl_st_destination_file=" + target +
                  "?tl_st_destination_file_format=webm?tl_st_start_time=00:00:01?tl_st_end_time=00:00:09"
                  "?tl_st_layout=3?tl_st_channel=4?tl_st_start=convert"),
              0);
    EXPECT_EQ(seen.Outcome(source), "end|" + source + "|" + target);
    {
        CZEV_AutoLock lock(lib.sessionToolLock);
        ASSERT_EQ(lib.sessionTools.size(), 1u);
        const CSessionToolThread& run = *lib.sessionTools.front();
        EXPECT_EQ(run.Command(), "convert");
        EXPECT_EQ(run.destination, target);
        EXPECT_EQ(run.format, "webm");
        EXPECT_EQ(run.startTime, "00:00:01");
        EXPECT_EQ(run.endTime, "00:00:09");
        EXPECT_EQ(run.layout, 3);
        EXPECT_EQ(run.channel, 4);
    }
    EXPECT_TRUE(lib.state.stSourceFile.empty());
    EXPECT_TRUE(lib.state.stDestinationFile.empty());
    EXPECT_TRUE(lib.state.stStartTime.empty());
    EXPECT_TRUE(lib.state.stEndTime.empty());
    EXPECT_EQ(lib.state.stDestinationFormat, "mp4");
    EXPECT_EQ(lib.state.stLayout, 0);
    EXPECT_EQ(lib.state.stChannel, 4);

    // The next start without a source checks an empty path.
    ASSERT_EQ(Set("tl_st_start=cut"), 0);
    EXPECT_EQ(seen.Outcome("").rfind("error||Source file open error.\n", 0), 0u);
    EXPECT_EQ(lib.sessionTools.back()->channel, 4);
    EXPECT_EQ(lib.sessionTools.back()->format, "mp4");
}

TEST_F(SessionToolRun, AStopNamesTheFirstRunOnThatSourceOnly)
{
    const std::string same = Finished("same.ivc");
    const std::string other = Finished("other.ivc");
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.holdStarts = true;
    }
    ASSERT_EQ(Set("tl_st_source_file=" + same + "?tl_st_start=convert?tl_st_source_file=" + same +
                  "?tl_st_start=save?tl_st_source_file=" + other + "?tl_st_start=audio"),
              0);
    ASSERT_TRUE(seen.WaitForHeldStarts(3));
    ASSERT_EQ(lib.sessionTools.size(), 3u);
    seen.Release(3); // the stops below join whichever run they name
    EXPECT_EQ(Set("tl_st_stop=" + folder + "/unused.ivc"), 0);
    EXPECT_EQ(lib.sessionTools.size(), 3u);
    EXPECT_EQ(Set("tl_st_stop=" + same.substr(0, same.size() - 1)), 0); // a prefix is not the path
    EXPECT_EQ(lib.sessionTools.size(), 3u);
    EXPECT_EQ(Set("tl_st_stop=" + same), 0);
    ASSERT_EQ(lib.sessionTools.size(), 2u);
    EXPECT_EQ(lib.sessionTools.front()->Command(), "save");
    // tl_quit stops the rest.
    ASSERT_EQ(Set("tl_quit=1"), 0);
    EXPECT_TRUE(lib.sessionTools.empty());
}

// ---- Names, layouts and gaps ----

// A path travels as one value whatever it holds: '?' is written "%3F" and '%' "%25", which the
// library undoes; a '%' that starts neither stays as it is.
TEST_F(SessionToolRun, APathValueCarriesQuestionMarksAndCannotAddCommands)
{
    auto escaped = [](const std::string& path) {
        std::string out;
        for (char c : path)
            out += c == '?' ? std::string("%3F") : c == '%' ? std::string("%25") : std::string(1, c);
        return out;
    };
    const struct
    {
        const char* name;
        bool escape;
    } cases[] = {
        {"a?tl_st_start=cut?b.ivc", true},
        {"50%3F=half.ivc", true},
        {"100%.ivc", false},
        {"line\nbreak \xff\xfe.ivc", true},
    };
    for (const auto& c : cases) {
        const std::string source = Finished(c.name);
        const std::string value = c.escape ? escaped(source) : source;
        ASSERT_EQ(Set("tl_st_source_file=" + value + "?tl_st_start=fix"), 0) << c.name;
        EXPECT_EQ(seen.Outcome(source), "end|" + source + "|" + source + "_fix") << c.name;
        EXPECT_TRUE(fs::exists(source + "_fix")) << c.name;
        ASSERT_TRUE(Eventually([&] {
            CZEV_AutoLock lock(lib.sessionToolLock);
            return std::all_of(lib.sessionTools.begin(), lib.sessionTools.end(),
                               [](const auto& run) { return run->Finished(); });
        }));
    }
    // Nothing but the four copies: no name started a command of its own.
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        copies += entry.path().string().size() > 4 &&
                  entry.path().string().compare(entry.path().string().size() - 4, 4, "_fix") == 0;
    EXPECT_EQ(copies, 4u);
    std::lock_guard<std::mutex> guard(seen.lock);
    for (const std::string& line : seen.lines)
        EXPECT_EQ(line.find("_cut"), std::string::npos) << line;
}

// A backslash is a character of a name here: the output lies beside its source even when the
// name reads as a way out of its folder.
TEST_F(SessionToolRun, TheOutputLiesBesideASourceWhoseNameHoldsBackslashes)
{
    fs::create_directories(folder + "/deep/in/a");
    const std::string source = sessionfile::WriteFile(folder + "/deep/in/a\\..\\..\\x.ivc",
                                                      sessionfile::Build(1000, Meeting()).bytes);
    EXPECT_EQ(Run("fix", source), "end|" + source + "|" + source + "_fix");
    EXPECT_TRUE(fs::exists(source + "_fix"));
    EXPECT_FALSE(fs::exists(folder + "/deep/x.ivc_fix"));
    EXPECT_FALSE(fs::exists(folder + "/x.ivc_fix"));
}

TEST_F(SessionToolRun, ANegativeLayoutIsRefusedByName)
{
    const std::string source = Finished("layout.ivc");
    const std::string outcome = Run("convert", source, "?tl_st_layout=-1");
    EXPECT_EQ(outcome.rfind("error|" + source + "|layout index error. See help for available layouts\n", 0),
              0u)
        << outcome;
}

// Opus packets of one channel at 0 and 80 ms, then one far later.
std::vector<sessionfile::Rec> FarPacket(uint32_t farTime)
{
    using namespace sessionmedia;
    Session s(sessionmedia::Configuration(1, 5, 6, 160, 120, 10));
    const std::vector<Bytes> tone = AudioPayloads(5, 64, Sine(48000, 0.24, 700, 8000));
    s.Audio(0, 0, tone[0]);
    s.Audio(0, 80, tone[1]);
    s.Audio(0, farTime, tone[2]);
    return s.Records();
}

// A packet timed far past the session's end asked for, beyond its header's duration: the gap is
// filled with silence only up to the duration.
TEST_F(SessionToolRun, SilenceOfAGapStopsAtTheSessionsDuration)
{
    const std::string source = File("gap.ivc", sessionfile::Build(3000, FarPacket(300000000)).bytes);
    EXPECT_EQ(Run("audio", source, "?tl_st_end_time=99:59:59"), "end|" + source + "|" + folder + "/gap.mp4");
    const sessiondecode::Decoded decoded = sessiondecode::Decode(folder + "/gap.mp4");
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.audioStreams, 1);
    EXPECT_EQ(decoded.sampleRate, 48000);
    EXPECT_GT(decoded.AudioSeconds(), 0.1);
    EXPECT_LT(decoded.AudioSeconds(), 3.5);
}

// A session whose header does claim the gap: the silence runs, but a stop ends it at once and
// the file written so far is whole.
TEST_F(SessionToolRun, AStopEndsTheSilenceOfAHugeGap)
{
    const std::string source =
        File("huge.ivc", sessionfile::Build(4000000000u, FarPacket(4000000000u)).bytes);
    const std::string output = folder + "/huge.mp4";
    ASSERT_EQ(Set("tl_st_source_file=" + source + "?tl_st_start=audio"), 0);
    ASSERT_TRUE(Eventually([&] {
        std::error_code ignored;
        return fs::file_size(output, ignored) > 64 * 1024 && !ignored;
    }));
    std::atomic<bool> returned{false};
    std::thread stop([&] {
        Set("tl_st_stop=" + source);
        returned = true;
    });
    const bool stopped = Eventually([&] { return returned.load(); });
    if (!stopped)
        stop.detach(); // the run never looks at its stop flag: nothing can end it
    else
        stop.join();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(seen.Outcome(source), "end|" + source + "|" + output);
    const sessiondecode::Decoded decoded = sessiondecode::Decode(output);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.audioStreams, 1);
    EXPECT_GT(decoded.AudioSeconds(), 1.0);
}

} // namespace
