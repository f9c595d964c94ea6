#pragma once
// rnnoise's C interface: one 10 ms frame of 480 float samples at 48000 Hz at a time.
//
// Threading: a state is used by one thread at a time.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

int rnnoise_get_frame_size(void);
// A state for the built-in model (a null model) or null when it cannot be made.
DenoiseState* rnnoise_create(RNNModel* model);
void rnnoise_destroy(DenoiseState* st);
// Denoises one frame from `in` into `out` (which may be `in`); answers the voice probability.
float rnnoise_process_frame(DenoiseState* st, float* out, const float* in);

#ifdef __cplusplus
}
#endif
