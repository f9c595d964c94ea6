#pragma once
// The audio device's owner: it takes each captured block and gives each block to play.
//
// Threading: OnCapture runs on the device's capture thread, OnRender on its render thread.

#include <cstdint>

class IZEV_AudioDevice
{
public:
    virtual ~IZEV_AudioDevice() = default;
    // `frames` frames in the requested capture format.
    virtual void OnCapture(const int16_t* samples, uint32_t frames) = 0;
    // Fills `frames` frames in the requested render format; true when it did.
    virtual bool OnRender(int16_t* buffer, uint32_t frames) = 0;
};
