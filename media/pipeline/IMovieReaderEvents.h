#pragma once
// What the media-file sender thread tells its owner: decoded pictures and audio blocks in the
// sender's formats, the end of the file, a failure, and whether to start the file again.
//
// Threading: every operation is called on the media-file sender thread; an implementation takes
// its own locks.
#include <cstdint>

class IMovieReaderEvents
{
public:
    virtual ~IMovieReaderEvents() = default;
    virtual void OnVideoFrame(const uint8_t* data, uint32_t length) = 0;
    // Interleaved 16-bit samples; `length` counts bytes.
    virtual void OnAudioSamples(const int16_t* samples, uint32_t length) = 0;
    virtual void OnEnd() = 0;
    virtual void OnError(const char* text) = 0;
    virtual bool IsLoopEnabled() = 0;
};
