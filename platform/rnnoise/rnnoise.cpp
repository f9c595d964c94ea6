#include "rnnoise.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {
constexpr int kFrameSize = 480;
constexpr int kSampleRate = 48000;
} // namespace

struct DenoiseState
{
    SpeexPreprocessState* preprocessor = nullptr;
    spx_int16_t frame[kFrameSize] = {};
};

int rnnoise_get_frame_size(void)
{
    return kFrameSize;
}

DenoiseState* rnnoise_create(RNNModel*)
{
    auto* state = new (std::nothrow) DenoiseState;
    if (!state)
        return nullptr;
    state->preprocessor = speex_preprocess_state_init(kFrameSize, kSampleRate);
    if (!state->preprocessor) {
        delete state;
        return nullptr;
    }
    int on = 1;
    int off = 0;
    speex_preprocess_ctl(state->preprocessor, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state->preprocessor, SPEEX_PREPROCESS_SET_VAD, &on);
    speex_preprocess_ctl(state->preprocessor, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state->preprocessor, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    return state;
}

void rnnoise_destroy(DenoiseState* st)
{
    if (!st)
        return;
    speex_preprocess_state_destroy(st->preprocessor);
    delete st;
}

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in)
{
    if (!st || !out || !in)
        return 0.0f;
    // The callers pass samples scaled to [-1, 1]; the suppressor works on 16-bit samples.
    for (int i = 0; i < kFrameSize; ++i) {
        const float scaled = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
        st->frame[i] = static_cast<spx_int16_t>(std::lround(scaled));
    }
    const int voice = speex_preprocess_run(st->preprocessor, st->frame);
    for (int i = 0; i < kFrameSize; ++i)
        out[i] = static_cast<float>(st->frame[i]) / 32768.0f;
    return voice ? 1.0f : 0.0f;
}
