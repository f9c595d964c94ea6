/*
 * Builds a set of small movie files once per test process by running the ffmpeg tool in a fresh
 * temporary folder, and hands their paths to the tests. The first call of Movies() does the work
 * through Make(), later calls reuse the result, and the folder is deleted when the process exits.
 * The other functions let a test fetch a reference picture from the same tool and measure how far
 * decoded bytes are from it.
 */
#include "MovieFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace movietest {

namespace {

struct FolderRemover
{
    std::string path;
    ~FolderRemover()
    {
        if (!path.empty()) {
            std::error_code ignored;
            // The error_code overload reports a failed removal without throwing, which would end
            // the process from inside a destructor.
            fs::remove_all(path, ignored);
        }
    }
};

// Keeps the shell from splitting or expanding a path. The path itself must not contain a single
// quote.
std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// With -y an existing output is overwritten without a prompt, which ToolPicture() needs when it
// reuses a file name.
const std::string kTool = "ffmpeg -nostdin -v error -y ";

bool Make(MovieFiles& files)
{
    // mkdtemp writes the unique suffix into this array, so it must be writable.
    char pattern[] = "/tmp/movie-fixtures-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return false;
    files.folder = made;
    // Static, so it lives until process exit. The path is set before any tool runs, so a half-made
    // folder is removed too.
    static FolderRemover remover;
    remover.path = files.folder;
    auto at = [&](const char* name) { return files.folder + "/" + name; };
    files.audioVideo = at("av.mp4");
    files.videoOnly = at("video.mp4");
    files.audioOnly = at("audio.mp4");
    files.mp3 = at("song.mp3");
    files.mp3Upper = at("song.MP3");
    files.noStreams = at("subtitles.mkv");
    files.unknownCodec = at("unknown.avi");
    files.highRate = at("fast.mp4");
    files.shortVideo = at("short.mp4");
    files.jump = at("jump.mp4");
    files.wideChroma = at("wide.mp4");
    files.reordered = at("reordered.mp4");
    // k = 0, 1, 2 gives rotated-90, rotated-180 and rotated-270.
    for (int k = 0; k < 3; ++k)
        files.rotated[k] = at(("rotated-" + std::to_string(90 * (k + 1)) + ".mp4").c_str());

    const std::string pictures = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 ";
    const std::string sine = "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -ac 2 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
    const std::string xvid = at("xvid.avi");
    const std::string subtitles = at("subtitles.srt");
    {
        // The inner scope closes the stream, so the text is on disk before ffmpeg reads it.
        std::ofstream srt(subtitles);
        srt << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    }
    // The chain stops at the first failing command, and order matters: song.mp3 must exist before
    // it is copied. In the jump movie, pictures from number 10 on are shifted by 60 seconds:
    // picture 9 is at 0.36 s and picture 10 at 60.4 s.
    const bool ok =
        Run(kTool + pictures + "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 " + h264 +
            "-c:a aac -ac 2 -shortest " + Quote(files.audioVideo)) &&
        Run(kTool + pictures + h264 + Quote(files.videoOnly)) &&
        Run(kTool + sine + "-c:a aac " + Quote(files.audioOnly)) &&
        Run(kTool +
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
            "-f lavfi -i testsrc=size=64x48:rate=1:duration=1 -map 0 -map 1 -c:a libmp3lame "
            "-c:v mjpeg -pix_fmt yuvj420p -frames:v 1 -disposition:v attached_pic -id3v2_version 3 " +
            Quote(files.mp3)) &&
        Run("cp " + Quote(files.mp3) + " " + Quote(files.mp3Upper)) &&
        Run(kTool + "-i " + Quote(subtitles) + " " + Quote(files.noStreams)) &&
        Run(kTool + "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 -vtag XVID " +
            Quote(xvid)) &&
        Run(kTool + "-f lavfi -i testsrc=size=64x48:rate=1000:duration=0.3 " + h264 +
            Quote(files.highRate)) &&
        Run(kTool + "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 " + h264 +
            Quote(files.shortVideo)) &&
        Run(kTool +
            "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -vf \"setpts='if(gte(N,10),PTS+60/TB,PTS)'\" "
            "-fps_mode passthrough " +
            h264 + Quote(files.jump)) &&
        Run(kTool + "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 " + sine +
            "-c:v libx264 -preset ultrafast -pix_fmt yuv444p -c:a aac -shortest " +
            Quote(files.wideChroma)) &&
        Run(kTool +
            "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v libx264 -preset medium -bf 3 "
            "-pix_fmt yuv420p " +
            Quote(files.reordered));
    if (!ok)
        return false;
    // Needs the finished video-only movie: its stream is copied without encoding, and just the
    // rotate tag differs.
    for (int k = 0; k < 3; ++k)
        if (!Run(kTool + "-i " + Quote(files.videoOnly) + " -c copy -metadata:s:v:0 rotate=" +
                 std::to_string(90 * (k + 1)) + " " + Quote(files.rotated[k])))
            return false;
    // The AVI's video fourcc is renamed in its stream header and its picture header, so that no
    // decoder is found for it.
    std::vector<uint8_t> avi = ReadAll(xvid);
    int renamed = 0;
    // Adding 4 to i, not subtracting it from the size, keeps the bound right for files under four
    // bytes.
    for (size_t i = 0; i + 4 <= avi.size(); ++i) {
        if (std::memcmp(&avi[i], "XVID", 4) == 0) {
            std::memcpy(&avi[i], "ZZZZ", 4);
            ++renamed;
        }
    }
    std::ofstream out(files.unknownCodec, std::ios::binary);
    out.write(reinterpret_cast<const char*>(avi.data()), static_cast<std::streamsize>(avi.size()));
    // Exactly two matches are required; an unreadable AVI yields zero and fails here.
    return renamed == 2 && out.good();
}

} // namespace

// A failure is not retried: each call then reports it again and still returns the paths, whose
// files may be absent.
const MovieFiles& Movies()
{
    static MovieFiles files;
    static bool made = false;
    static std::once_flag once;
    std::call_once(once, [] { made = Make(files); });
    EXPECT_TRUE(made) << "the ffmpeg tool could not make the fixtures in " << files.folder;
    return files;
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// A file that can't be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the first picture as raw bytes, or nothing if the tool fails. The output name ignores
// the source file, so a later call with the same format and flip overwrites it.
std::vector<uint8_t> ToolPicture(const std::string& file, const std::string& pixelFormat, bool flip)
{
    const std::string out = Movies().folder + "/picture-" + pixelFormat + (flip ? "-flip" : "") + ".raw";
    if (!Run(kTool + "-i " + Quote(file) + " -frames:v 1 " + (flip ? "-vf vflip " : "") + "-pix_fmt " +
             pixelFormat + " -f rawvideo " + Quote(out)))
        return {};
    return ReadAll(out);
}

double MeanDifference(const uint8_t* a, const uint8_t* b, size_t length)
{
    // Comparing nothing counts as a huge difference, so it can't pass as a match.
    if (length == 0)
        return 1e9;
    double sum = 0.0;
    for (size_t i = 0; i < length; ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(length);
}

uint32_t Fourcc(const char* name)
{
    uint32_t code = 0;
    // Copies the characters in memory order: on a little-endian machine "I420" becomes 0x30323449.
    // The name needs at least four characters.
    std::memcpy(&code, name, 4);
    return code;
}

} // namespace movietest
