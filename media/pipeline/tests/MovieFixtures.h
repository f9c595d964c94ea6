#pragma once
// Media files made once per test process with the ffmpeg command-line tool, in a private
// temporary folder that is removed at exit, and helpers around the reader's and the tool's output.
#include <cstdint>
#include <string>
#include <vector>

namespace movietest {

struct MovieFiles
{
    std::string folder;
    std::string audioVideo; // testsrc 320x240 at 25/s, 2 s, H.264, with a 1000 Hz sine (AAC, 44.1 kHz stereo)
    std::string videoOnly;  // the same pictures without sound
    std::string audioOnly;  // the sine alone (AAC in MP4)
    std::string mp3;        // a 440 Hz MP3 with a cover picture, named ".mp3"
    std::string mp3Upper;   // the same bytes named ".MP3"
    std::string noStreams;  // a subtitle stream only
    std::string unknownCodec; // an AVI whose video fourcc no decoder knows
    std::string highRate;     // 64x48 pictures at 1000/s
    std::string shortVideo;   // 0.4 s of pictures at 25/s
    std::string jump;         // pictures at 25/s whose time stamps jump 60 s after the 10th
    std::string wideChroma;   // pictures in 4:4:4 (no format of ours) with the sine
    std::string reordered;    // 50 pictures at 25/s with B-frames, which the decoder holds back
    // The video-only pictures with a display matrix that turns them by 90, 180 and 270 degrees
    // (a phone's portrait video is stored so, on its side).
    std::string rotated[3];
};

// Makes the files on first use; a failure to make one fails the calling test.
const MovieFiles& Movies();

// Runs a shell command; true when it exited with 0.
bool Run(const std::string& command);
std::vector<uint8_t> ReadAll(const std::string& path);
// The first picture of a file as the tool converts it to `pixelFormat` at the file's size,
// optionally turned upside down.
std::vector<uint8_t> ToolPicture(const std::string& file, const std::string& pixelFormat, bool flip);
// Mean absolute difference of two byte ranges of equal length (a large value for unequal ones).
double MeanDifference(const uint8_t* a, const uint8_t* b, size_t length);
uint32_t Fourcc(const char* name);

} // namespace movietest
