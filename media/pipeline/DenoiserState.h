#pragma once
// The process-wide denoiser states of the audio send step: made by the first period that needs
// one, kept until the connection whose sender made them stops.
//
// Threading: used only by the one audio sender thread; destroyed after that sender was stopped.
#include <cstdint>
#include <memory>

struct DenoiseState;
struct SpeexPreprocessState_;

struct ZEV_DenoiserStates
{
    const void* owner = nullptr; // the connection whose sender made them
    DenoiseState* rnnoise = nullptr;
    std::unique_ptr<float[]> rnnoiseFrame;
    uint32_t rnnoiseFrameSize = 0;
    uint32_t denoiseSampleRate = 0;
    SpeexPreprocessState_* speexdsp = nullptr;
    uint32_t speexdspFrameSize = 0;
};

ZEV_DenoiserStates& ZEV_GetDenoiserStates();
// Destroys both states when `owner` made them (or nobody did).
void ZEV_DestroyDenoiserStates(const void* owner);

// One denoised sample of [-1, 1] back to 16 bits: floor(x * 32768), clamped to the 16-bit range.
int16_t ZEV_DenoisedToPcm(float value);
