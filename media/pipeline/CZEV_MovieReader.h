#pragma once
// Reads a media file with the codec library: demultiplexes it, decodes its best audio and video
// streams and delivers pictures in the sender's picture format and interleaved 16-bit PCM at the
// sender's rate, one item per ReadFrame.
//
// Threading: the owner sets the output format and calls Open on its thread; afterwards only the
// media-file sender thread uses the reader (ReadFrame, and Close/Open again to rewind). Open and
// Close hold the process-wide codec lock.
#include "core/AVCodecMutex.h"
#include "core/AudioResample.h"
#include "core/ImageResize.h"

#include <cstdint>
#include <memory>
#include <string>

class IMovieReaderEvents;
struct AVFormatContext;
struct AVPacket;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

// ReadFrame's answer at the end of the file.
inline constexpr int32_t kZEV_MovieEndOfFile = static_cast<int32_t>(0x80000E0Fu);

class CZEV_MovieReader
{
public:
    explicit CZEV_MovieReader(IMovieReaderEvents* listener);
    virtual ~CZEV_MovieReader();
    CZEV_MovieReader(const CZEV_MovieReader&) = delete;
    CZEV_MovieReader& operator=(const CZEV_MovieReader&) = delete;

    // 0 when an audio or a video stream can be decoded; -1 with the error text set otherwise.
    int Open(const std::string& path);
    // 1 with one picture (the buffer holds it in the output format, `length` unchanged) or one
    // block of audio (`length` becomes its byte count); 0 when this packet gave nothing;
    // kZEV_MovieEndOfFile at the end; a negative code on failure. `timeMs` is the item's time.
    int32_t ReadFrame(uint8_t* buffer, uint32_t& length, int64_t& timeMs, bool& isPicture);
    // Frees what the last Open made; the reader can be opened again.
    void Close();

    // Set by the owner before Open.
    void SetOutputPicture(uint32_t width, uint32_t height, uint32_t fourcc);
    void SetOutputAudio(uint32_t channels, uint32_t sampleRate);

    bool NoVideo() const { return m_noVideo; }
    bool NoAudio() const { return m_noAudio; }
    int FrameRate() const { return m_frameRate; }
    const std::string& Path() const { return m_path; }
    const std::string& ErrorText() const { return m_errorText; }
    int64_t DurationMs() const { return m_durationMs; }
    uint32_t VideoWidth() const { return m_videoWidth; }
    uint32_t VideoHeight() const { return m_videoHeight; }
    uint32_t VideoFourcc() const { return m_videoFourcc; }
    IMovieReaderEvents* Listener() const { return m_listener; }
    // The audio stream's samples per frame (0 when they vary) and rate.
    int InputFrameSize() const { return m_inFrameSize; }
    int InputSampleRate() const { return m_inSampleRate; }

private:
    int OpenAudio();
    int OpenVideo();
    // Finds and opens the best stream of a kind; the stream index, or a negative code with the
    // error text set.
    int OpenStream(int mediaType, AVCodecContext*& context);
    int32_t DeliverPicture(uint8_t* buffer, uint32_t length, int64_t& timeMs);
    // The decoded picture turned upright by the stream's quarter turns (into m_turned); null
    // when it cannot be.
    const AVFrame* Upright(const AVFrame* frame, bool& fullRange);
    // At the end of the file: the pictures the video decoder still holds, one per call, then the
    // end.
    int32_t DrainVideo(uint8_t* buffer, uint32_t length, int64_t& timeMs, bool& isPicture);
    int32_t DecodeAudio(uint8_t* buffer, uint32_t& length, int64_t& timeMs);

    IMovieReaderEvents* m_listener;
    std::string m_errorText;
    std::string m_path;
    CZEV_AVCodecMutex m_codecLock;
    AVFormatContext* m_format = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_durationMs = 0;

    bool m_noVideo = false;
    int m_videoStream = -1;
    AVCodecContext* m_videoContext = nullptr;
    AVFrame* m_videoFrame = nullptr;
    uint32_t m_videoWidth = 0;
    uint32_t m_videoHeight = 0;
    uint32_t m_videoFourcc = 0;
    // Quarter turns clockwise that the stream's display matrix asks for, 0 to 3.
    int m_quarterTurns = 0;
    AVFrame* m_turned = nullptr;
    AVFrame* m_planar = nullptr; // a picture of another kind, in 8-bit 4:2:0 before it is turned
    SwsContext* m_toPlanar = nullptr;
    int m_frameRate = 0;
    int64_t m_pictureTime = 0;
    bool m_videoDraining = false;
    bool m_videoDrained = false;

    uint32_t m_outWidth = 0;
    uint32_t m_outHeight = 0;
    uint32_t m_outFourcc = 0;
    std::unique_ptr<CZEV_ImageResize> m_converter;

    bool m_noAudio = false;
    int m_audioStream = -1;
    AVCodecContext* m_audioContext = nullptr;
    AVFrame* m_audioFrame = nullptr;
    int m_inSampleFormat = -1;
    int m_inSampleRate = 0;
    int m_inChannels = 0;
    int m_inFrameSize = 0;

    uint32_t m_outChannels = 1;
    uint32_t m_outRate = 48000;
    std::unique_ptr<CZEV_AudioResample> m_resampler;
    double m_audioTime = 0.0;
    double m_audioBlockMs = 0.0;
};
