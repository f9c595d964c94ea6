// One loudspeaker request of 10 ms through the endpoint: 20 received channels taken from their
// receivers' rings, voice activity measured per channel (speexdsp) and mixed with the gain and
// clamps; beside the same takes, preprocessor calls, sums, gain and clamps done bare on arrays.
// The receivers' rings are refilled with decoded Opus outside the timed part.
#include "core/Packet.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 20;
constexpr uint32_t kRequest = 480; // 10 ms at 48 kHz
constexpr uint32_t kCodecFrame = 960;
constexpr int kPacketsPerFill = 3; // 60 ms: six requests per refill

// Each channel has its own pitch, from 200 Hz for channel 0 to 770 Hz for channel 19, over a weak
// tone near 13 kHz that all share. One sample peaks at 6000 + 800 = 6800 and so fits int16_t,
// while twenty channels can add up to as much as 136000, which brings the mix's clamps into play.
std::vector<int16_t> Voice(uint32_t count, int channel)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * (200 + 30 * channel) * i / 48000.0) +
                                 800 * std::sin(i * 1.7));
    return samples;
}

// An even port base of 127.0.0.1 with room for the receivers of 20 channels (4 ports each).
uint16_t FreeBase()
{
    // Binding to port 0 lets the kernel pick a free UDP port, and getsockname reads the number
    // back. The socket is closed before the port is handed out, since a receiver could not bind it
    // otherwise.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        // Clearing the lowest bit makes the base even, so 40001 becomes 40000. The upper limit of
        // 65447 keeps the last channel's four ports, base + 76 to base + 79, inside the 16-bit
        // range.
        const uint16_t port = ntohs(address.sin_port) & ~1u;
        if (port > 1024 && port < 65535 - 4 * kChannels - 8)
            return port;
    }
    return 0;
}

void NoLevels(const int32_t*) {}

// One 20 ms Opus payload of each channel's voice.
std::array<CZEV_Packet, kChannels> Payloads()
{
    std::array<CZEV_Packet, kChannels> packets;
    // A single encoder runs through the channels in order, so its state carries over from one
    // voice to the next. Index 6 has to agree with audio_codec_idx in the endpoint's properties
    // and with the reference's decoders.
    CZEV_AudioEncoder encoder(6, 32);
    for (int c = 0; c < kChannels; ++c) {
        const std::vector<int16_t> voice = Voice(kCodecFrame, c);
        CZEV_Packet& packet = packets[static_cast<size_t>(c)];
        // The first SetSize makes room for the encoder's output; the second cuts the packet to the
        // length Encode returned.
        packet.SetSize(4000);
        packet.SetSize(encoder.Encode(voice.data(), kCodecFrame, packet.GetData(), 4000));
    }
    return packets;
}

void BM_OutputMix_Ours(benchmark::State& state)
{
    CZEV_TLEndPoint endpoint;
    const uint16_t base = FreeBase();
    std::string items = "audio_codec_idx=6?conference_channels=20?r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_port=1";
    // Channels are numbered from 1 in the properties and their ports lie 4 apart: with a base of
    // 40000 the entries run from "1 40000" to "20 40076". AudioReceiverThread is called with
    // indexes from 0.
    for (int c = 1; c <= kChannels; ++c)
        items += "?r_local_port=" + std::to_string(c) + " " + std::to_string(base + 4 * (c - 1));
    endpoint.SetProperty(items.c_str());
    endpoint.StartAudioReceivers();
    CZEV_TLEndPoint::ReceiverVadSlot slot{&NoLevels};
    endpoint.SetAudioReceiverVadSlot(&slot);

    std::array<CZEV_Packet, kChannels> packets = Payloads();
    // Packets go straight into the receiver threads' handler, so the refill does not wait on a
    // socket. Each channel gets its one payload three times, 2880 samples in all.
    auto refill = [&] {
        for (int c = 0; c < kChannels; ++c)
            for (int p = 0; p < kPacketsPerFill; ++p)
                endpoint.AudioReceiverThread(c)->OnAudioPacket(packets[static_cast<size_t>(c)]);
    };
    std::vector<int16_t> out(kRequest);
    std::array<uint64_t, kChannels> positions{};
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            refill();
            bool filled = true;
            // A ring that came up short would make the requests look cheaper than they are, so the
            // run ends with an error instead. SkipWithError does not leave the loop by itself,
            // hence the break; StopAll is still reached.
            for (int c = 0; c < kChannels; ++c)
                filled =
                    filled && endpoint.AudioReceiverThread(c)->GetFill() >= kCodecFrame * kPacketsPerFill;
            if (!filled) {
                state.SkipWithError("the receivers' rings were not filled");
                break;
            }
            left = kPacketsPerFill * static_cast<int>(kCodecFrame / kRequest);
            state.ResumeTiming();
        }
        if (!endpoint.GetOutputAudio(1, out.data(), kRequest, 48000, 1, 1, positions.data()))
            state.SkipWithError("nothing mixed");
        --left;
        benchmark::DoNotOptimize(out.data());
    }
    endpoint.StopAll();
}

void BM_OutputMix_Reference(benchmark::State& state)
{
    // The same per-channel rings, preprocessors (voice detection only) and the mix loop.
    std::array<std::vector<int16_t>, kChannels> rings;
    std::array<std::vector<int16_t>, kChannels> taken;
    std::array<SpeexPreprocessState*, kChannels> states{};
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        rings[i].resize(kCodecFrame * kPacketsPerFill);
        taken[i].resize(kRequest);
        // The state is built for 480 samples at a time, so each run must be given exactly one
        // request's worth.
        states[i] = speex_preprocess_state_init(480, 48000);
        int on = 1;
        int off = 0;
        float zero = 0.0f;
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_DENOISE, &off);
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_DEREVERB, &off);
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
        speex_preprocess_ctl(states[i], SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
    }
    std::array<CZEV_Packet, kChannels> packets = Payloads();
    std::array<std::unique_ptr<CZEV_AudioDecoder>, kChannels> decoders;
    // Opus decoding depends on the frames before, so each channel keeps a decoder of its own.
    for (auto& decoder : decoders)
        decoder = std::make_unique<CZEV_AudioDecoder>(6, 32);
    std::array<uint32_t, kChannels> fill{};
    std::array<int32_t, kChannels> voiced{};
    std::vector<int16_t> work(kRequest);
    std::vector<int16_t> out(kRequest);
    const float gain = 1.0f;
    for (auto _ : state) {
        // The channels are filled and drained in step, so the first one's level speaks for the
        // rest. It falls from 2880 by 480 a request to 0, which is why a refill can write from the
        // start and set the level rather than add to it.
        if (fill[0] < kRequest) {
            state.PauseTiming();
            // Decoded as the receivers decode (this codec goes through the FEC decoder), so that
            // both sides mix and measure the same voice and start from the same caches.
            bool filled = true;
            for (int c = 0; c < kChannels; ++c) {
                const auto i = static_cast<size_t>(c);
                uint32_t decoded = 0;
                for (int p = 0; p < kPacketsPerFill; ++p)
                    decoded += decoders[i]->DecodeFEC(packets[i].GetData(), packets[i].GetSize(),
                                                      rings[i].data() + static_cast<size_t>(p) * kCodecFrame,
                                                      kCodecFrame, false);
                filled = filled && decoded == kCodecFrame * kPacketsPerFill;
                fill[i] = kCodecFrame * kPacketsPerFill;
            }
            if (!filled) {
                state.SkipWithError("the reference's rings were not filled");
                break;
            }
            state.ResumeTiming();
        }
        for (int c = 0; c < kChannels; ++c) {
            const auto i = static_cast<size_t>(c);
            std::memcpy(taken[i].data(), rings[i].data(), kRequest * 2);
            // Source and destination overlap, so this must be memmove. The first take after a
            // refill shifts 2400 samples, the sixth shifts none; the next samples due are then at
            // index 0 again.
            std::memmove(rings[i].data(), rings[i].data() + kRequest, (fill[i] - kRequest) * 2);
            fill[i] -= kRequest;
            // speex_preprocess_run writes its result back into the buffer it is given; without
            // this copy the mix would sum processed samples.
            std::memcpy(work.data(), taken[i].data(), kRequest * 2);
            voiced[i] += speex_preprocess_run(states[i], work.data());
        }
        // Float holds these sums exactly: 20 * 32768 = 655360 is well below 2^24.
        for (uint32_t s = 0; s < kRequest; ++s) {
            float sum = 0.0f;
            for (int c = 0; c < kChannels; ++c)
                sum += static_cast<float>(taken[static_cast<size_t>(c)][s]);
            if (gain != 1.0f)
                sum *= gain;
            // Clamping comes before the cast because converting a float outside int16_t's range is
            // undefined. A sum of 40000 becomes 32767, and -40000 becomes -32768.
            out[s] = sum >= 32767.0f    ? int16_t{32767}
                     : sum <= -32768.0f ? int16_t{-32768}
                                        : static_cast<int16_t>(sum);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(voiced.data());
    }
    for (auto* s : states)
        speex_preprocess_state_destroy(s);
}

} // namespace

BENCHMARK(BM_OutputMix_Ours)->Name("OutputMix20Channels:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputMix_Reference)->Name("OutputMix20Channels:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
