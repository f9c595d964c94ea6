// sessionconv as a process over the real library: sessions written by hand and a meeting that two
// tlmedia processes recorded through the tunnel peer, converted to AAC in MP4 beside them, each
// output read by ffprobe and decoded by ffmpeg; a session with foreign configuration fails.
#include "SessionconvRun.h"

#include "../../../media/net/tests/SessionFileReader.h"
#include "../../../media/sessiontool/tests/SessionDecode.h"
#include "../../../media/sessiontool/tests/SessionMediaFixture.h"
#include "../../tlmedia/tests/RecordedMeeting.h"
#include "../../tlmedia/tests/TlmediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sessionconvtest::Outcome;
using namespace sessionmedia;

Outcome Convert(const fs::path& input, const fs::path& scratch)
{
    return sessionconvtest::RunProgram(SESSIONCONV_PATH, {"-i", input.string()}, {}, scratch / "stdout.txt");
}

std::string Command(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

struct Streams
{
    std::vector<std::string> kinds; // codec_type of each stream
    std::string codec;              // of the first
    double duration = 0;            // of the first, in seconds
};

Streams Probe(const fs::path& file)
{
    const std::string out =
        Command("ffprobe -v error -show_entries stream=codec_type,codec_name,duration -of "
                "default=noprint_wrappers=1 '" +
                file.string() + "' 2>/dev/null");
    Streams streams;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_type")
            streams.kinds.push_back(value);
        else if (key == "codec_name" && streams.codec.empty())
            streams.codec = value;
        else if (key == "duration" && streams.duration == 0)
            streams.duration = std::atof(value.c_str());
    }
    return streams;
}

// Mono 48 kHz samples of a file's audio, through ffmpeg.
std::vector<int16_t> Decoded(const fs::path& file, const fs::path& raw)
{
    Command("ffmpeg -nostdin -v error -y -i '" + file.string() + "' -f s16le -ac 1 -ar 48000 '" +
            raw.string() + "' </dev/null 2>&1");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
    return samples;
}

// The best one-second stretch in which both tones sound together, and a stray pitch's share there.
void BothTones(const std::vector<int16_t>& samples, double& both, double& stray)
{
    both = 0;
    stray = 1;
    for (size_t at = 0; at + 48000 <= samples.size(); at += 24000) {
        const std::vector<int16_t> second(samples.begin() + static_cast<long>(at),
                                          samples.begin() + static_cast<long>(at + 48000));
        const double share =
            std::min(tlmediatest::ToneShare(second, 600, 48000), tlmediatest::ToneShare(second, 900, 48000));
        if (share > both) {
            both = share;
            stray = tlmediatest::ToneShare(second, 1500, 48000);
        }
    }
}

// The converted file beside the session: one AAC stream of the session's length with both tones.
void ExpectConverted(const Outcome& run, const fs::path& session, const fs::path& scratch)
{
    const std::string name = "\"" + session.filename().string() + "\"";
    EXPECT_EQ(run.exitCode, 0) << run.All();
    EXPECT_GE(run.Index("[Ended] " + name), 0) << run.All();
    EXPECT_GT(run.Index("[Ended] " + name), run.Index("[Started] " + name)) << run.All();
    EXPECT_TRUE(run.HasPrefix("[Progress] " + name + " : ")) << run.All();
    EXPECT_FALSE(run.HasPrefix("Received ")) << run.All();

    const fs::path mp4 = fs::path(session).replace_extension(".mp4");
    ASSERT_TRUE(fs::exists(mp4)) << run.All();
    const Streams streams = Probe(mp4);
    EXPECT_EQ(streams.kinds, std::vector<std::string>{"audio"});
    EXPECT_EQ(streams.codec, "aac");
    const double length = sessionfile::Read(session.string()).duration / 1000.0;
    EXPECT_NEAR(streams.duration, length, 0.3);

    const std::vector<int16_t> samples = Decoded(mp4, scratch / "decoded.raw");
    double both = 0, stray = 1;
    BothTones(samples, both, stray);
    EXPECT_GT(both, 0.2) << "stray " << stray;
    EXPECT_LT(stray, both / 10) << "both " << both;
}

// Two channels of Opus at 600 and 900 Hz for three seconds.
Session TwoTones(double seconds)
{
    Session s(Configuration(2, 5, 6, 160, 120, 10));
    const std::vector<Bytes> a = AudioPayloads(5, 64, Sine(48000, seconds, 600, 6000));
    const std::vector<Bytes> b = AudioPayloads(5, 64, Sine(48000, seconds, 900, 6000));
    for (uint32_t k = 0; k < a.size(); ++k) {
        s.Audio(0, 80 * k, a[k]);
        s.Audio(1, 80 * k + 10, b[k]);
    }
    return s;
}

void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SessionconvConversion, AHandMadeOpusSessionBecomesAnAacFileBesideIt)
{
    sessionconvtest::TempFolder folder;
    const fs::path session = folder.path / "tones.ivc";
    Write(session, TwoTones(3.0).Build(3000));
    const Outcome run = Convert(session, folder.path);
    ExpectConverted(run, session, folder.path);
}

TEST(SessionconvConversion, ATlmediaRecordingBecomesAnAacFileBesideIt)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const tlmediameeting::RecordedMeeting meeting = tlmediameeting::RecordMeeting(peer);
    ASSERT_FALSE(meeting.folder.empty());
    sessionconvtest::TempFolder scratch;
    const Outcome run = Convert(meeting.session, scratch.path);
    const std::string recorder = meeting.recorder.All();
    [&] {
        ASSERT_EQ(meeting.recorder.status, 0) << recorder;
        ASSERT_EQ(meeting.other.status, 0) << meeting.other.All();
        ExpectConverted(run, meeting.session, scratch.path);
    }();
    std::error_code ignored;
    fs::remove_all(meeting.folder, ignored);
}

// A session whose configuration packets are not the meeting's fails with the configuration error;
// the next file of the folder is converted all the same, and the exit code says one failed.
TEST(SessionconvConversion, ForeignConfigurationFailsAndTheNextFileIsConverted)
{
    sessionconvtest::TempFolder folder;
    const fs::path sessions = folder.path / "sessions";
    fs::create_directories(sessions);
    Session foreign = TwoTones(1.0);
    for (size_t i = 0; i < 3; ++i)
        foreign.Records()[i] = {1, 0, 0, {1, 2, 3}};
    const fs::path bad = sessions / "a-foreign.ivc";
    Write(bad, foreign.Build(1000));
    const fs::path good = sessions / "b-tones.ivc";
    Write(good, TwoTones(3.0).Build(3000));

    const Outcome run = Convert(sessions, folder.path);
    EXPECT_EQ(run.exitCode, 2) << run.All();
    const long critical = run.Index("Received components operation error: " + bad.string() +
                                    " Invalid property from conference configuration");
    const long error = run.Index("[Error] \"a-foreign.ivc\" Status: 101");
    EXPECT_GE(critical, 0) << run.All();
    EXPECT_GT(error, critical) << run.All();
    EXPECT_GT(run.Index("[Started] \"b-tones.ivc\""), error) << run.All();
    EXPECT_GT(run.Index("[Ended] \"b-tones.ivc\""), error) << run.All();
    EXPECT_FALSE(fs::exists(fs::path(bad).replace_extension(".mp4")));
    EXPECT_EQ(Probe(fs::path(good).replace_extension(".mp4")).codec, "aac");
}

// Every file of a folder converts whatever its name holds: characters of the command language,
// a line break, bytes that are not UTF-8. Each output lies beside its session and holds both
// voices.
TEST(SessionconvConversion, NamesWithCommandCharactersAndForeignBytesConvertLikeAnyOther)
{
    sessionconvtest::TempFolder folder;
    const fs::path sessions = folder.path / "sessions";
    fs::create_directories(sessions);
    const std::vector<std::string> names = {"a?tl_st_start=fix.ivc", "b=c.ivc", "d\ne.ivc", "f\xff\xfe.ivc",
                                            "g%3F.ivc"};
    for (const std::string& name : names)
        Write(sessions / name, TwoTones(2.0).Build(2000));
    const Outcome run = Convert(sessions, folder.path);
    EXPECT_EQ(run.exitCode, 0) << run.All();
    EXPECT_FALSE(run.HasPrefix("Received ")) << run.All();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path mp4 = fs::path(sessions / name).replace_extension(".mp4");
        const sessiondecode::Decoded decoded = sessiondecode::Decode(mp4);
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.audioCodec, "aac");
        EXPECT_NEAR(decoded.AudioSeconds(), 2.0, 0.3);
        EXPECT_GT(sessiondecode::WindowsWithBoth(decoded, 600, 900), 10);
    }
    // Nothing else was written: no name ran a command of its own.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(sessions))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2 * names.size());
}

// A run that wrote no media is a failure named with its file, and an output much shorter than
// its session is said on standard error while the exit code stays 0.
TEST(SessionconvConversion, NoMediaWrittenFailsAndAShortOutputIsReported)
{
    sessionconvtest::TempFolder folder;
    struct Case
    {
        const char* name;
        Bytes bytes;
        int exitCode;
        const char* line; // a line of standard error that starts so
    };
    Session video(Configuration(1, 5, 6, 160, 120, 10));
    const std::vector<Bytes> pictures = ColourPayloads(6, 160, 120, 200, 10, std::vector<int>(10, 3));
    for (uint32_t f = 0; f < pictures.size(); ++f)
        video.Video(0, 100 * f, VideoType(6), pictures[f]);
    Session cut = TwoTones(3.0);
    cut.Records().resize(3 + cut.Records().size() / 3 - 1);
    const Case cases[] = {
        {"header-only.ivc", sessionfile::Build(1000, {}).bytes, 2, "Error: no stream was written for"},
        {"configuration-only.ivc", Session(Configuration(1, 5, 6, 160, 120, 10)).Build(1000), 2,
         "Error: no stream was written for"},
        {"video-only.ivc", video.Build(1000), 2, "Error: no stream was written for"},
        {"cut.ivc", cut.Build(3000), 0, "Warning:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path session = folder.path / c.name;
        Write(session, c.bytes);
        const Outcome run = Convert(session, folder.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.All();
        EXPECT_TRUE(run.HasPrefix(c.line + std::string(" ") + session.string())) << run.All();
        if (c.exitCode == 0) {
            const sessiondecode::Decoded decoded =
                sessiondecode::Decode(fs::path(session).replace_extension(".mp4"));
            EXPECT_EQ(decoded.error, "");
            EXPECT_GT(decoded.AudioSeconds(), 0.3);
            EXPECT_LT(decoded.AudioSeconds(), 1.5);
        } else {
            EXPECT_TRUE(run.Has("[Error] \"" + std::string(c.name) + "\" Status: 101")) << run.All();
        }
    }
}

} // namespace
