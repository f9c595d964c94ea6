#include <rnnoise.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// White noise at 48000 Hz, frame after frame: once the suppressor has learnt the noise, what comes
// out is much weaker than what went in.
TEST(RnnoiseStandIn, LowersStationaryNoiseOfFullScaleFloatFrames)
{
    ASSERT_EQ(rnnoise_get_frame_size(), 480);
    DenoiseState* state = rnnoise_create(nullptr);
    ASSERT_NE(state, nullptr);
    uint32_t seed = 7;
    double in = 0, out = 0;
    std::vector<float> frame(480);
    for (int f = 0; f < 300; ++f) {
        double frameIn = 0;
        for (float& sample : frame) {
            seed = seed * 1103515245u + 12345u;
            sample = 0.05f * (static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f);
            frameIn += static_cast<double>(sample) * sample;
        }
        rnnoise_process_frame(state, frame.data(), frame.data());
        if (f >= 200) {
            in += frameIn;
            for (float sample : frame)
                out += static_cast<double>(sample) * sample;
        }
    }
    rnnoise_destroy(state);
    EXPECT_LT(out, in * 0.25);
}

TEST(RnnoiseStandIn, ClampsItsInputAndKeepsTheScale)
{
    DenoiseState* state = rnnoise_create(nullptr);
    std::vector<float> frame(480, 4.0f); // out of range: taken as full scale
    rnnoise_process_frame(state, frame.data(), frame.data());
    for (float sample : frame) {
        EXPECT_LE(sample, 1.0f);
        EXPECT_GE(sample, -1.0f);
    }
    rnnoise_destroy(state);
    rnnoise_destroy(nullptr);
}
