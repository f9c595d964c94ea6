// One audio sender period through the codec wrappers beside the bare libraries doing the same
// work: Opus (four opus_encode and the repacketizer; opus_decode), GSM (four gsm_encode), and our
// ADPCM beside libavcodec's G.726 (little-endian) encoder over the same 640 samples.
#include "codecs/CZEV_AudioDecoder.h"
#include "codecs/CZEV_AudioEncoder.h"

#include <benchmark/benchmark.h>
#include <gsm.h>
#include <opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Runs one 80 ms period per iteration through a codec wrapper and, in a paired benchmark, through
// the plain library. Both sides of a pair get the same input: a two-tone signal peaking below 8000
// for the encoders, or one prepared Opus packet for the decoders. Codec objects are created before
// the loop and keep their state between iterations, so the timings cover steady running and not
// setup. The period is 3840 samples at 48 kHz for Opus and 640 at 8 kHz for the others.
std::vector<int16_t> Tone(uint32_t sampleRate, uint32_t count)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        samples[i] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 1100 * t));
    }
    return samples;
}

void BM_OpusEncode(benchmark::State& state)
{
    const std::vector<int16_t> pcm = Tone(48000, 3840);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS, 32);
    std::vector<uint8_t> out(8000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.Encode(pcm.data(), 3840, out.data(), 8000));
    }
}

void BM_BareOpusEncode(benchmark::State& state)
{
    const std::vector<int16_t> pcm = Tone(48000, 3840);
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(32000));
    OpusRepacketizer* repacketizer = opus_repacketizer_create();
    // The repacketizer keeps pointers to the packets and does not copy them. Each frame therefore
    // needs its own slot, left untouched until opus_repacketizer_out has run.
    uint8_t slots[4][960];
    std::vector<uint8_t> out(8000);
    for (auto _ : state) {
        // Drops the previous period's frames. Without it they would pile up until the 120 ms limit
        // of an Opus packet made further additions fail.
        opus_repacketizer_init(repacketizer);
        for (int frame = 0; frame < 4; ++frame) {
            // Each call takes 960 samples, or 20 ms, so four calls cover the period; the last one
            // starts at sample 2880.
            const opus_int32 bytes = opus_encode(encoder, pcm.data() + frame * 960, 960, slots[frame], 960);
            // Errors are negative, and a one-byte packet is just the header byte with no coded
            // audio, so neither is added.
            if (bytes > 1) {
                opus_repacketizer_cat(repacketizer, slots[frame], bytes);
            }
        }
        benchmark::DoNotOptimize(opus_repacketizer_out(repacketizer, out.data(), 8000));
    }
    opus_repacketizer_destroy(repacketizer);
    opus_encoder_destroy(encoder);
}

// Encodes two periods in a row and returns the second, so the packet comes from an encoder that
// already has signal history.
std::vector<uint8_t> OpusPeriod()
{
    const std::vector<int16_t> pcm = Tone(48000, 3840 * 2);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS, 32);
    std::vector<uint8_t> out(8000);
    encoder.Encode(pcm.data(), 3840, out.data(), 8000);
    // Encode runs before the resize takes effect, so it still writes into all 8000 bytes; the
    // vector is then cut to the returned length.
    out.resize(encoder.Encode(pcm.data() + 3840, 3840, out.data(), 8000));
    return out;
}

void BM_OpusDecode(benchmark::State& state)
{
    const std::vector<uint8_t> packet = OpusPeriod();
    CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS, 32);
    std::vector<int16_t> out(3840);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            decoder.Decode(packet.data(), static_cast<uint32_t>(packet.size()), out.data(), 3840));
    }
}

void BM_BareOpusDecode(benchmark::State& state)
{
    const std::vector<uint8_t> packet = OpusPeriod();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::vector<int16_t> out(3840);
    for (auto _ : state) {
        // 3840 is the room in samples for the whole period, and the final 0 asks for normal
        // decoding without error correction data.
        benchmark::DoNotOptimize(
            opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), out.data(), 3840, 0));
    }
    opus_decoder_destroy(decoder);
}

void BM_GsmEncode(benchmark::State& state)
{
    const std::vector<int16_t> pcm = Tone(8000, 640);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_GSM, 13);
    // Four GSM frames of 160 samples give 33 bytes each, 132 in all.
    std::vector<uint8_t> out(132);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.Encode(pcm.data(), 640, out.data(), 132));
    }
}

void BM_BareGsmEncode(benchmark::State& state)
{
    std::vector<int16_t> pcm = Tone(8000, 640);
    gsm encoder = gsm_create();
    std::vector<uint8_t> out(132);
    for (auto _ : state) {
        for (int frame = 0; frame < 4; ++frame) {
            // Frame 3, for example, reads samples 480 to 639 and writes bytes 99 to 131.
            gsm_encode(encoder, pcm.data() + frame * 160, out.data() + frame * 33);
        }
        benchmark::DoNotOptimize(out.data());
    }
    gsm_destroy(encoder);
}

void BM_AdpcmEncode(benchmark::State& state)
{
    const std::vector<int16_t> pcm = Tone(8000, 640);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_G72X, 32);
    // 32 kbit/s at 8 kHz is 4 bits per sample, so 640 samples fill 320 bytes.
    std::vector<uint8_t> out(320);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.Encode(pcm.data(), 640, out.data(), 320));
    }
}

// libavcodec's encoder takes the period as one frame of 640 samples and answers one packet.
void BM_LibavcodecG726Encode(benchmark::State& state)
{
    const std::vector<int16_t> pcm = Tone(8000, 640);
    const AVCodec* codec = avcodec_find_encoder_by_name("g726le");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    // The encoder derives its code size from bit rate over sample rate, here 4 bits, so both must
    // be set before avcodec_open2.
    context->bit_rate = 32000;
    av_channel_layout_default(&context->ch_layout, 1);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("adpcm_g726le did not open");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    // Sample count, format and layout have to be in place before av_frame_get_buffer, which works
    // out the allocation from them.
    frame->nb_samples = 640;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        // The encoder may still hold a reference to the buffer from the last send. This makes sure
        // the copy below does not write into shared data.
        av_frame_make_writable(frame);
        std::memcpy(frame->data[0], pcm.data(), 640 * sizeof(int16_t));
        avcodec_send_frame(context, frame);
        // Reading until no packet is left clears the encoder's output, so it can accept the next
        // frame.
        while (avcodec_receive_packet(context, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

} // namespace

BENCHMARK(BM_OpusEncode)->Name("audio_opus_period_encode:ours");
BENCHMARK(BM_BareOpusEncode)->Name("audio_opus_period_encode:reference");
BENCHMARK(BM_OpusDecode)->Name("audio_opus_period_decode:ours");
BENCHMARK(BM_BareOpusDecode)->Name("audio_opus_period_decode:reference");
BENCHMARK(BM_GsmEncode)->Name("audio_gsm_period_encode:ours");
BENCHMARK(BM_BareGsmEncode)->Name("audio_gsm_period_encode:reference");
BENCHMARK(BM_AdpcmEncode)->Name("audio_adpcm32_period_encode:ours");
BENCHMARK(BM_LibavcodecG726Encode)->Name("audio_adpcm32_period_encode:reference");

BENCHMARK_MAIN();
