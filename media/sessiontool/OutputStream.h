#pragma once
// The media-file writer of the conversion commands: a container picked from the destination's
// name (or a format name), at most one video and one audio stream, each with the container's
// default encoder, frames encoded and written interleaved. Every failing step answers false or a
// failure and leaves its text in the caller's string; the command raises exc_SessionTool with it.
//
// Threading: one command's thread owns its output and its stream records; FFmpeg's own state is
// per object, so several runs may write at once.

#include "core/AudioResample.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

// The result of a failed audio write.
inline constexpr int32_t kZEV_WriteFailed = static_cast<int32_t>(0x80004005u);

struct OutputStream
{
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr; // owned
    AVPacket* packet = nullptr;        // owned
    int64_t nextPts = 0;               // samples for audio, frames for video
    int32_t frameDuration = 0;         // milliseconds per encoded frame
    AVFrame* frame = nullptr;          // the encoder's input, owned
    AVFrame* spareFrame = nullptr;     // audio: mono 16-bit at the input rate, filled by the caller
    std::unique_ptr<CZEV_AudioResample> resampler;
    float rateRatio = 1.0f; // output rate / input rate

    // Samples of one encoder frame (audio), 0 before OpenAudio.
    int FrameSize() const;
    // The encoder's sample rate (audio).
    int SampleRate() const;
};

// Codec ids are FFmpeg's AVCodecID values.
bool AddAudioStream(OutputStream& out, AVFormatContext* context, int codecId, int64_t bitRate, int inputRate,
                    std::string& error);
bool OpenAudio(OutputStream& out, int inputRate, int samplesPerPacket);
// `input` (or none, which only drains what the resampler holds) goes through the resampler; every
// whole encoder frame is encoded and written. 0, or kZEV_WriteFailed with the text set.
int32_t WriteAudioFrame(AVFormatContext* context, OutputStream& out, AVFrame* input, std::string& error);

bool AddVideoStream(OutputStream& out, AVFormatContext* context, int codecId, int width, int height,
                    int frameRate, int64_t bitRate, std::string& error);
bool OpenVideo(OutputStream& out);
// 1 when the encoder takes more, 0 when it has ended (after a null frame, which drains it), a
// failure (negative) with the text set, empty when only taking a packet out failed.
int32_t WriteVideoFrame(AVFormatContext* context, OutputStream& out, AVFrame* frame, std::string& error);
// A writable frame of the pixel format and size, 32-byte aligned planes; YUV 4:2:0 comes black.
AVFrame* AllocPicture(int pixelFormat, int width, int height);

void CloseStream(OutputStream& out);

// One output file: the format context with its two stream records, closed as the commands close
// it, also on the way out of a failed run (the destructor).
class ZEV_MediaFileOutput
{
public:
    ZEV_MediaFileOutput() = default;
    ~ZEV_MediaFileOutput();
    ZEV_MediaFileOutput(const ZEV_MediaFileOutput&) = delete;
    ZEV_MediaFileOutput& operator=(const ZEV_MediaFileOutput&) = delete;

    // The container for a destination's file name, the MPEG program stream when FFmpeg knows none.
    bool OpenForFile(const std::string& destination, std::string& error);
    // The container of a short format name, "mp3" when FFmpeg knows none.
    bool OpenForFormat(const std::string& name, std::string& error);
    // The container's default codecs (AV_CODEC_ID_NONE, 0, when it has none).
    int DefaultVideoCodec() const;
    int DefaultAudioCodec() const;
    // The first of the container's file extensions, empty when it lists none.
    std::string FirstExtension() const;
    // After the streams: opens the destination when the container needs a file and writes the
    // container header; false with the text set.
    bool Begin(const std::string& destination, std::string& error);
    bool Begun() const { return m_headerWritten; }
    // Drains the encoders, writes the trailer when the header was written, closes the file and
    // frees everything; harmless when called again.
    void Close();

    AVFormatContext* context = nullptr;
    OutputStream video;
    OutputStream audio;

private:
    bool Allocate(const void* format, std::string& error);

    bool m_fileOpened = false;
    bool m_headerWritten = false;
};

// Closes an output as Save, Audio and Convert do at their end.
void CloseOutput(ZEV_MediaFileOutput& output);
