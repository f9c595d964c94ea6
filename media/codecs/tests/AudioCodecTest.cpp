// The audio encoder and decoder over every codec index: the index and rate table, payload sizes
// per sender period, round trips, the independent decoders of the ffmpeg command line, Opus
// packets and forward error correction, capacities, bad payloads and the fault guard.
#include "CodecTestSupport.h"

#include "codecs/CZEV_AudioDecoder.h"
#include "codecs/CZEV_AudioEncoder.h"
#include "codecs/CodecFaultGuard.h"

#include <gtest/gtest.h>

#include <opus.h>
#include <speex/speex.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <vector>

namespace {

using codectest::SnrDb;
using codectest::TempDir;

// One sender period through the encoder: every period of `input`, payloads kept in order.
std::vector<std::vector<uint8_t>> EncodePeriods(CZEV_AudioEncoder& encoder, const std::vector<int16_t>& input,
                                                uint32_t periodSamples)
{
    // The samples after the last whole period are left out: 1.5 s at 8000 Hz is 12000 samples,
    // which gives 18 periods of 640 and drops the remaining 480.
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> buffer(16384);
    for (size_t start = 0; start + periodSamples <= input.size(); start += periodSamples) {
        const uint32_t bytes = encoder.Encode(input.data() + start, periodSamples, buffer.data(),
                                              static_cast<uint32_t>(buffer.size()));
        // A period for which the encoder returns 0 is stored as an empty vector, so payload i
        // still belongs to the samples that start at i * periodSamples.
        payloads.emplace_back(buffer.begin(), buffer.begin() + bytes);
    }
    return payloads;
}

// Feeds the payloads in order to one decoder, so its state carries from period to period as in a
// call. `capacity` is the room for one payload, not for the whole result. With `fec` the packets
// go through DecodeFEC with the loss flag off, which decodes a packet without asking for recovery.
std::vector<int16_t> DecodeAll(CZEV_AudioDecoder& decoder, const std::vector<std::vector<uint8_t>>& payloads,
                               uint32_t capacity, bool fec = false)
{
    std::vector<int16_t> decoded;
    std::vector<int16_t> buffer(capacity);
    for (const auto& payload : payloads) {
        // An empty payload stands for a period in which the encoder sent nothing. It adds no
        // samples, so the result is shorter than the input by what was held back.
        if (payload.empty()) {
            continue;
        }
        const uint32_t samples =
            fec ? decoder.DecodeFEC(payload.data(), static_cast<uint32_t>(payload.size()), buffer.data(),
                                    capacity, false)
                : decoder.Decode(payload.data(), static_cast<uint32_t>(payload.size()), buffer.data(),
                                 capacity);
        decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + samples);
    }
    return decoded;
}

// Joins the payloads without separators or lengths between them. A reader must find the frames by
// itself, from a fixed frame size as in GSM or from the frame headers as in MP3.
std::vector<uint8_t> Concatenate(const std::vector<std::vector<uint8_t>>& payloads)
{
    std::vector<uint8_t> all;
    for (const auto& payload : payloads) {
        all.insert(all.end(), payload.begin(), payload.end());
    }
    return all;
}

// One line of the rate table and one run of the table test. The rate asked for and the rate kept
// may differ in either direction: Speex asked for 30 keeps 25, wideband Speex asked for 22 keeps
// 23.
struct CodecRow
{
    const char* name;
    uint32_t index;
    uint32_t requestedKbps;
    uint32_t sampleRate;
    uint32_t keptKbps;      // encoder's rate actually used
    // For the two Speex indexes this is compared with the codec's own field. Elsewhere it explains
    // periodBytes.
    uint32_t bytesPerFrame; // 0: variable
    uint32_t periodSamples; // what the audio sender passes per period
    // Frames per period times bytesPerFrame: GSM packs 640 samples as 4 frames of 160, so 4 * 33 =
    // 132 bytes; wideband Speex packs 2560 as 4 frames of 640, so 4 * 110 = 440 at the top rate.
    uint32_t periodBytes;   // 0: variable
    // The floors follow the loss of the codec and rate, not one common quality. At the lowest
    // Speex rate the floor is negative, as the error may there be larger than the signal.
    double snrFloorDb;      // round trip of a tone
    // Counted in samples at the row's own rate, so 400 at 8000 Hz and 1600 at 32000 Hz both mean
    // 50 ms. Zero is for codecs whose output must line up with the input at once.
    uint32_t maxLag;        // codec delay searched for the round trip
};

// The fixed sizes follow from the kept rate and the 20 ms frame, cut or rounded to whole bytes: 16
// kbit/s over 20 ms is 320 bits, or 40 bytes. MP3 periods hold two frames of 1152 samples, Opus
// periods four of 960, and Opus with error correction sends a single frame of 960.
const CodecRow kRows[] = {
    {"gsm", 0, 64, 8000, 13, 33, 640, 132, 10, 0},
    {"adpcm16", 1, 16, 8000, 16, 40, 640, 160, 13, 0},
    {"adpcm24", 1, 24, 8000, 24, 60, 640, 240, 20, 0},
    {"adpcm32", 1, 32, 8000, 32, 80, 640, 320, 26, 0},
    {"adpcm40", 1, 40, 8000, 40, 100, 640, 400, 30, 0},
    {"speex25", 2, 30, 8000, 25, 62, 640, 248, 7, 400},
    {"speex15", 2, 15, 8000, 15, 38, 640, 152, 7, 400},
    {"speex11", 2, 14, 8000, 11, 28, 640, 112, 7, 400},
    {"speex8", 2, 8, 8000, 8, 20, 640, 80, 7, 400},
    {"speex6", 2, 7, 8000, 6, 15, 640, 60, 7, 400},
    {"speex4", 2, 4, 8000, 4, 10, 640, 40, 7, 400},
    {"speex2", 2, 3, 8000, 2, 6, 640, 24, -3, 400},
    {"speexhq44", 3, 50, 32000, 44, 110, 2560, 440, 9, 1600},
    {"speexhq36", 3, 36, 32000, 36, 90, 2560, 360, 9, 1600},
    {"speexhq30", 3, 35, 32000, 30, 74, 2560, 296, 9, 1600},
    {"speexhq26", 3, 26, 32000, 26, 64, 2560, 256, 9, 1600},
    {"speexhq23", 3, 22, 32000, 23, 56, 2560, 224, 9, 1600},
    {"speexhq19", 3, 21, 32000, 19, 47, 2560, 188, 9, 1600},
    {"speexhq15", 3, 15, 32000, 15, 37, 2560, 148, 9, 1600},
    {"speexhq12", 3, 12, 32000, 12, 29, 2560, 116, 9, 1600},
    {"speexhq8", 3, 11, 32000, 8, 19, 2560, 76, 8, 1600},
    {"mp3", 4, 128, 32000, 64, 0, 2304, 0, 17, 2600},
    {"opus", 5, 32, 48000, 32, 0, 3840, 0, 10, 1000},
    {"opusfec", 6, 24, 48000, 24, 0, 960, 0, 10, 1000},
};

// Holds no state of its own. Each row builds a new encoder and decoder, so no codec state leaks
// from one rate to the next.
class AudioCodecTable : public testing::TestWithParam<CodecRow>
{
};

// Runs one row end to end: both sides are built from the same request, the fields they settled on
// are checked, a tone is encoded by periods, and the decoded result is compared with the tone in
// waveform and in level.
TEST_P(AudioCodecTable, RatesSizesAndRoundTrip)
{
    const CodecRow& row = GetParam();
    CZEV_AudioEncoder encoder(row.index, row.requestedKbps);
    CZEV_AudioDecoder decoder(row.index, row.requestedKbps);
    EXPECT_EQ(encoder.m_codecIndex, row.index);
    EXPECT_EQ(encoder.m_sampleRate, row.sampleRate);
    EXPECT_EQ(decoder.m_sampleRate, row.sampleRate);
    EXPECT_EQ(encoder.m_bitRate, row.keptKbps);
    // The Opus decoders report 0, since an Opus packet describes itself and no rate is needed to
    // read it. The comparison with >= relies on both Opus indexes being the highest in the table.
    EXPECT_EQ(decoder.m_bitRate, row.index >= AUDIO_CODEC_OPUS ? 0u : row.keptKbps);
    // Encoder and decoder each work out the frame size from the requested rate. The payload is a
    // plain run of such frames, so a difference between the two would make the decoder cut it at
    // the wrong bytes.
    if (row.index == AUDIO_CODEC_SPEEX || row.index == AUDIO_CODEC_SPEEX_HQ) {
        EXPECT_EQ(encoder.m_speexBytesPerFrame, row.bytesPerFrame);
        EXPECT_EQ(decoder.m_speexBytesPerFrame, row.bytesPerFrame);
    }

    // One second for Opus: later on this tone libopus changes its mode, and the frames of a period
    // in the new mode cannot join the packet of that period (they are left out).
    const double seconds = row.index == AUDIO_CODEC_OPUS ? 1.0 : 1.5;
    const std::vector<int16_t> tone = codectest::Tone(row.sampleRate, seconds, 440.0, 6000.0, 600.0);
    const auto payloads = EncodePeriods(encoder, tone, row.periodSamples);
    ASSERT_FALSE(payloads.empty());
    // The assertions stop at the first wrong period, because everything after it compares payloads
    // with samples by position.
    for (size_t i = 0; i < payloads.size(); ++i) {
        if (row.periodBytes != 0) {
            // The frames the codec really produces have the table's size.
            ASSERT_EQ(payloads[i].size(), row.periodBytes) << "period " << i;
        } else if (row.index != AUDIO_CODEC_MP3 || i >= 2) {
            // MP3 starts late (its encoder delay); Opus and later MP3 periods always send.
            ASSERT_FALSE(payloads[i].empty()) << "period " << i;
        }
    }
    // While libopus settles on its mode and bandwidth, a frame that the repacketizer cannot join
    // to the others is left out: the first period may carry fewer frames. Every later one is one
    // packet of four.
    const size_t first = row.index == AUDIO_CODEC_OPUS ? 1 : 0;
    if (row.index == AUDIO_CODEC_OPUS) {
        for (size_t i = first; i < payloads.size(); ++i) {
            // Four frames of 960 samples, 20 ms each at 48000 Hz, make up the 3840 samples of one
            // period.
            EXPECT_EQ(
                opus_packet_get_nb_frames(payloads[i].data(), static_cast<opus_int32>(payloads[i].size())),
                4);
            EXPECT_EQ(opus_packet_get_samples_per_frame(payloads[i].data(), 48000), 960);
        }
    }

    // Opus drops its first payload here, and the decoder starts on the second one. The other
    // codecs keep all of theirs.
    const std::vector<std::vector<uint8_t>> settled(payloads.begin() + static_cast<long>(first),
                                                    payloads.end());
    const std::vector<int16_t> decoded =
        DecodeAll(decoder, settled, 2 * row.periodSamples, row.index == AUDIO_CODEC_OPUS_FEC);
    // Holds MP3 out of the count, as its start delay makes the number of decoded samples differ
    // from the number encoded. For the others, a single missing frame shows up here as a wrong
    // total.
    if (row.index != AUDIO_CODEC_MP3) {
        EXPECT_EQ(decoded.size(), settled.size() * row.periodSamples);
    }
    // Skips the samples of the payload left out above, 3840 for Opus and none otherwise. Without
    // that shift the comparison would be a whole period out of step, more than the 1000 samples of
    // lag searched for Opus.
    const std::vector<int16_t> reference(tone.begin() + static_cast<long>(first * row.periodSamples),
                                         tone.end());
    const double snr = SnrDb(reference, decoded, row.maxLag, row.sampleRate / 10);
    // Puts the measured value into the test report, so the distance to the floor can be read even
    // when the row passes.
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GT(snr, row.snrFloorDb) << row.name;
    // The lowest Speex rate keeps the sound rather than the waveform: its level at least.
    double inputEnergy = 0;
    // Summed as double: a tone of amplitude 6000 reaches squares of 36 million, and some ten
    // thousand of them would overflow 32 bits.
    double outputEnergy = 0;
    // The decoded part may be shorter or longer than the reference, so both sums run over the
    // length they share.
    for (size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
        inputEnergy += double(reference[i]) * reference[i];
        outputEnergy += double(decoded[i]) * decoded[i];
    }
    // A factor of 4 in energy is a factor of 2 in amplitude, so the output may be between half and
    // twice as loud as the input.
    EXPECT_GT(outputEnergy, inputEnergy / 4) << row.name;
    EXPECT_LT(outputEnergy, inputEnergy * 4) << row.name;
}

INSTANTIATE_TEST_SUITE_P(EveryIndexAndRate, AudioCodecTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<CodecRow>& info) {
                             // The row name becomes part of the test name. GoogleTest accepts
                             // letters, digits and underscores there and wants the names to be
                             // distinct, which a new row has to respect.
                             return std::string(info.param.name);
                         });

// Any index from 7 up is stored as 7, so 1000 reads back as 7. Such an object can be built and
// called, has a sample rate of 8000 and answers 0 to each call.
TEST(AudioCodecIndexes, IndexSevenAndAboveIsNoCodec)
{
    for (uint32_t index : {7u, 9u, 1000u}) {
        CZEV_AudioEncoder encoder(index, 32);
        CZEV_AudioDecoder decoder(index, 32);
        EXPECT_EQ(encoder.m_codecIndex, 7u);
        EXPECT_EQ(encoder.m_sampleRate, 8000u);
        EXPECT_EQ(decoder.m_sampleRate, 8000u);
        std::vector<int16_t> pcm(640, 1000);
        std::vector<uint8_t> out(4096);
        EXPECT_EQ(encoder.Encode(pcm.data(), 640, out.data(), 4096), 0u);
        // 132 bytes and room for 640 samples would suit a GSM payload, so the 0 comes from the
        // index and not from a size that does not fit.
        EXPECT_EQ(decoder.Decode(out.data(), 132, pcm.data(), 640), 0u);
        EXPECT_EQ(decoder.DecodeFEC(out.data(), 132, pcm.data(), 640, true), 0u);
        // Init with such an index changes nothing of a working codec.
        CZEV_AudioEncoder gsm(AUDIO_CODEC_GSM, 13);
        // The object already works as GSM. If Init took over the index before checking it, the
        // Encode below would return 0 in place of the 132 bytes of four frames.
        gsm.Init(index, 13);
        EXPECT_EQ(gsm.m_codecIndex, 0u);
        EXPECT_EQ(gsm.Encode(pcm.data(), 640, out.data(), 4096), 132u);
    }
}

TEST(AudioOpus, BitRateIsClampedAsLibopusReadsIt)
{
    // Requests are in kbit/s and the expected values in bit/s. Below 6 the result is 6000, above
    // 512 it is 512000; the last request is one that no longer fits 32 bits once multiplied by
    // 1000.
    const std::pair<uint32_t, opus_int32> cases[] = {
        {4, 6000}, {0, 6000}, {6, 6000}, {32, 32000}, {512, 512000}, {600, 512000}, {0xFFFFFFFF, 512000}};
    for (auto [requested, expected] : cases) {
        for (uint32_t index : {5u, 6u}) {
            CZEV_AudioEncoder encoder(index, requested);
            // Stops here if no encoder was created, because the queries below need its handle.
            ASSERT_NE(encoder.m_opus, nullptr);
            opus_int32 bitRate = 0;
            opus_encoder_ctl(encoder.m_opus, OPUS_GET_BITRATE(&bitRate));
            // libopus itself caps one channel at 300 kbit/s.
            EXPECT_EQ(bitRate, std::min<opus_int32>(expected, 300000)) << requested;
            // Starts from a value the query does not return, so a call that left the variable
            // alone would fail the comparison.
            opus_int32 fec = -1;
            opus_encoder_ctl(encoder.m_opus, OPUS_GET_INBAND_FEC(&fec));
            EXPECT_EQ(fec, index == 6 ? 1 : 0);
            opus_int32 loss = -1;
            opus_encoder_ctl(encoder.m_opus, OPUS_GET_PACKET_LOSS_PERC(&loss));
            // In-band error correction needs an expected loss above zero as well: libopus adds the
            // redundant data according to this percentage, and with 0 the switch alone would give
            // none.
            EXPECT_EQ(loss, index == 6 ? 30 : 0);
        }
    }
}

// Silence must not shorten the payload to nothing or change its frame count, so a receiver gets
// the same 3840 samples per period as for sound.
TEST(AudioOpus, SilentPeriodIsAnOrdinaryFourFramePacket)
{
    CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS, 32);
    std::vector<int16_t> silence(3840, 0);
    std::vector<uint8_t> out(8000);
    // The same encoder runs on, so the check covers the first period after the start as well as
    // those in which the encoder already knows the input is silent.
    for (int period = 0; period < 3; ++period) {
        const uint32_t bytes = encoder.Encode(silence.data(), 3840, out.data(), 8000);
        ASSERT_GT(bytes, 4u);
        EXPECT_EQ(opus_packet_get_nb_frames(out.data(), static_cast<opus_int32>(bytes)), 4);
    }
}

TEST(AudioOpus, AtMostFourFramesGoIntoOnePacket)
{
    // The repacketizer refers to the four slots until the packet is written: a fifth frame would
    // overwrite the first one's data under it.
    CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS, 32);
    // 0.1 s at 48000 Hz is 4800 samples, which is five frames of 960.
    const std::vector<int16_t> tone = codectest::Tone(48000, 0.1, 440.0, 6000.0);
    std::vector<uint8_t> out(8000);
    const uint32_t bytes = encoder.Encode(tone.data(), 4800, out.data(), 8000);
    ASSERT_GT(bytes, 0u);
    EXPECT_EQ(opus_packet_get_nb_frames(out.data(), static_cast<opus_int32>(bytes)), 4);
    CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS, 32);
    // 5760 samples are 120 ms at 48000 Hz, the longest an Opus packet can be, so the room does not
    // limit the count checked below.
    std::vector<int16_t> pcm(5760);
    // Four frames of 960. The last 960 samples of the input are not in the payload.
    EXPECT_EQ(decoder.Decode(out.data(), bytes, pcm.data(), 5760), 3840u);
}

// OpusFEC: a packet lost on the way is recovered from the forward error correction data of the
// packet that follows it.
class AudioOpusFec : public testing::Test
{
protected:
    // Half a second is 24000 samples, or 25 packets of 960. The encoder and the reference decoder
    // end with this method, so each test starts its own decoder with no history.
    void SetUp() override
    {
        CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS_FEC, 32);
        tone = codectest::Tone(48000, 0.5, 440.0, 8000.0);
        packets = EncodePeriods(encoder, tone, 960);
        // The reference: every packet decoded in order.
        CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS_FEC, 32);
        reference = DecodeAll(decoder, packets, 1920, true);
        // Makes it valid to find the reference of packet n at n * 960. A fatal failure in SetUp
        // also keeps the test body from running on wrong offsets.
        ASSERT_EQ(reference.size(), packets.size() * 960);
    }

    // Hands one stored packet to the decoder. `lost` says that the packet before this one did not
    // arrive; when recovery succeeds, `out` holds the recovered samples first and those of the
    // given packet after them.
    uint32_t Feed(CZEV_AudioDecoder& decoder, size_t packet, int16_t* out, uint32_t capacity, bool lost)
    {
        return decoder.DecodeFEC(packets[packet].data(), static_cast<uint32_t>(packets[packet].size()), out,
                                 capacity, lost);
    }

    std::vector<int16_t> tone;
    std::vector<std::vector<uint8_t>> packets;
    // What a receiver without losses hears. The recovered samples are measured against this and
    // not against the tone, which keeps the coding loss and the codec delay out of the comparison.
    std::vector<int16_t> reference;
};

TEST_F(AudioOpusFec, DroppedPacketIsRecoveredFromTheNext)
{
    CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS_FEC, 32);
    std::vector<int16_t> out(1920);
    // Ten packets go in first, so the decoder and the encoder's redundant data are both well past
    // their start when the loss comes.
    const size_t dropped = 10;
    for (size_t i = 0; i < dropped; ++i) {
        ASSERT_EQ(Feed(decoder, i, out.data(), 1920, false), 960u);
    }
    // Packet 10 never arrives; packet 11 comes with the loss flag.
    ASSERT_EQ(Feed(decoder, dropped + 1, out.data(), 1920, true), 1920u);
    // The 1920 samples returned are 960 for lost packet 10, then 960 for packet 11 itself.
    const std::vector<int16_t> recovered(out.begin(), out.begin() + 960);
    // Packet 10 covers samples 9600 to 10559 of the reference.
    const std::vector<int16_t> expected(reference.begin() + dropped * 960,
                                        reference.begin() + (dropped + 1) * 960);
    // The floor is low because the redundant copy is coded at a lower rate than the packet it
    // replaces. It resembles the lost sound but does not equal it.
    EXPECT_GT(SnrDb(expected, recovered), 3.0) << "the recovered samples stand for the lost packet";
    const std::vector<int16_t> next(out.begin() + 960, out.end());
    const std::vector<int16_t> expectedNext(reference.begin() + (dropped + 1) * 960,
                                            reference.begin() + (dropped + 2) * 960);
    // Packet 11 is decoded from a state that saw the redundant copy in place of packet 10, so it
    // too is only close to the reference.
    EXPECT_GT(SnrDb(expectedNext, next), 3.0);
}

TEST_F(AudioOpusFec, RecoveredSamplesAreKeptOnlyWhenTwiceTheirCountFits)
{
    // Both parts need 2 * 960 = 1920 samples. With 1919 the recovered part is given up and the
    // packet alone gives 960; with 5000 the result is still 1920, as spare room adds nothing.
    for (const auto& [capacity, expected] :
         {std::pair<uint32_t, uint32_t>{1920, 1920}, {1919, 960}, {5000, 1920}}) {
        SCOPED_TRACE(capacity);
        CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS_FEC, 32);
        // The eight samples past the capacity hold a marker value, which shows a write beyond the
        // room the decoder was told about.
        std::vector<int16_t> out(capacity + 8, 0x5A5A);
        ASSERT_EQ(Feed(decoder, 0, out.data(), capacity, false), 960u);
        // Packet 0 was decoded just before and packet 1 is skipped, so packet 2 arrives with a
        // real gap in front of it.
        EXPECT_EQ(Feed(decoder, 2, out.data(), capacity, true), expected);
        EXPECT_TRUE(std::all_of(out.begin() + capacity, out.end(), [](int16_t s) { return s == 0x5A5A; }));
    }
    // Room for less than the lost packet: no recovery is tried at all, the packet is decoded.
    CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS_FEC, 32);
    std::vector<int16_t> out(960 + 8, 0x5A5A);
    ASSERT_EQ(Feed(decoder, 0, out.data(), 960, false), 960u);
    // Exactly one packet fits, and the samples that did arrive take that room, not the recovered
    // ones.
    EXPECT_EQ(Feed(decoder, 2, out.data(), 960, true), 960u);
    EXPECT_TRUE(std::all_of(out.begin() + 960, out.end(), [](int16_t s) { return s == 0x5A5A; }));
}

// Recovery depends on an earlier packet having been decoded. At the start there is nothing to
// continue, and the flag must not put 960 extra samples in front.
TEST_F(AudioOpusFec, LossFlagBeforeAnyPacketRecoversNothing)
{
    CZEV_AudioDecoder decoder(AUDIO_CODEC_OPUS_FEC, 32);
    // Room for four packets, so the result of 960 does not come from a lack of space.
    std::vector<int16_t> out(3840);
    EXPECT_EQ(Feed(decoder, 1, out.data(), 3840, true), 960u);
}

TEST_F(AudioOpusFec, EachOpusIndexAnswersOnlyItsOwnCall)
{
    std::vector<int16_t> out(3840);
    CZEV_AudioDecoder fec(AUDIO_CODEC_OPUS_FEC, 32);
    // Index 6 is served by DecodeFEC and index 5 by Decode. The other call returns 0 even for a
    // good packet, so a caller has to choose the call by the index.
    EXPECT_EQ(fec.Decode(packets[0].data(), static_cast<uint32_t>(packets[0].size()), out.data(), 3840), 0u);
    CZEV_AudioDecoder plain(AUDIO_CODEC_OPUS, 32);
    EXPECT_EQ(
        plain.DecodeFEC(packets[0].data(), static_cast<uint32_t>(packets[0].size()), out.data(), 3840, false),
        0u);
    // The same packet that gave 0 above now decodes. The packets themselves are ordinary Opus, and
    // what differs between the indexes is the call.
    EXPECT_EQ(plain.Decode(packets[0].data(), static_cast<uint32_t>(packets[0].size()), out.data(), 3840),
              960u);
}

TEST(AudioIndependentDecoders, GsmPayloadsReadByTheCommandLine)
{
    TempDir dir;
    // 0.96 s is 7680 samples, exactly 12 periods of 640, so nothing is dropped at the end and the
    // counts below can be exact.
    const std::vector<int16_t> tone = codectest::Tone(8000, 0.96, 440.0, 6000.0, 300.0);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_GSM, 13);
    const std::vector<uint8_t> stream = Concatenate(EncodePeriods(encoder, tone, 640));
    // 7680 / 160 = 48 frames of 33 bytes, 1584 in all.
    ASSERT_EQ(stream.size(), tone.size() / 160 * 33);
    codectest::WriteFile(dir.path() / "tone.gsm", stream.data(), stream.size());
    // Raw GSM has no file header, so the input format is named on the command line.
    ASSERT_EQ(codectest::RunTool("ffmpeg", "-f gsm -i " + (dir.path() / "tone.gsm").string() + " -f s16le " +
                                               (dir.path() / "tone.raw").string()),
              0);
    const std::vector<int16_t> byFfmpeg = codectest::ReadSamples(dir.path() / "tone.raw");
    EXPECT_EQ(byFfmpeg.size(), tone.size());
    // Here the tone is compared with its coded version, so the loss of the codec counts. The
    // comparison of the two decoders further down leaves that loss out and can ask for 30 dB.
    EXPECT_GT(SnrDb(tone, byFfmpeg, 0, 800), 5.0);

    // And ours reads the same as libavcodec's GSM decoder.
    CZEV_AudioDecoder decoder(AUDIO_CODEC_GSM, 13);
    std::vector<int16_t> ours(tone.size());
    // The whole stream goes in with one call, since the decoder takes as many whole frames as the
    // payload and the room allow.
    ASSERT_EQ(decoder.Decode(stream.data(), static_cast<uint32_t>(stream.size()), ours.data(),
                             static_cast<uint32_t>(ours.size())),
              tone.size());
    EXPECT_GT(SnrDb(byFfmpeg, ours), 30.0);
}

TEST(AudioIndependentDecoders, Mp3PayloadsReadByTheCommandLine)
{
    TempDir dir;
    const std::vector<int16_t> tone = codectest::Tone(32000, 2.0, 440.0, 6000.0, 300.0);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_MP3, 64);
    const auto payloads = EncodePeriods(encoder, tone, 2304);
    // The first period gives no bytes, as the encoder holds its samples back until it has enough
    // to write a frame.
    EXPECT_TRUE(payloads.front().empty()) << "the encoder's start delay";
    const std::vector<uint8_t> stream = Concatenate(payloads);
    codectest::WriteFile(dir.path() / "tone.mp3", stream.data(), stream.size());
    std::string probe;
    // Checks that the joined payloads form a stream another program recognises, with the rate,
    // channel count and bit rate written in the frames.
    ASSERT_EQ(codectest::RunTool("ffprobe",
                                 "-show_entries stream=codec_name,sample_rate,channels,bit_rate -of "
                                 "default=noprint_wrappers=1 " +
                                     (dir.path() / "tone.mp3").string(),
                                 &probe),
              0);
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=32000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=64000"), std::string::npos) << probe;
    ASSERT_EQ(codectest::RunTool("ffmpeg", "-i " + (dir.path() / "tone.mp3").string() + " -f s16le " +
                                               (dir.path() / "tone.raw").string()),
              0);
    // The encoder and the decoder both shift the sound, so a lag of up to 2600 samples, about 81
    // ms at 32000 Hz, is searched before the difference is measured.
    EXPECT_GT(SnrDb(tone, codectest::ReadSamples(dir.path() / "tone.raw"), 2600, 3200), 10.0);
}

TEST(AudioMp3, DecodedSamplesAreCountedByFrameNotByPlaneSize)
{
    const std::vector<int16_t> tone = codectest::Tone(32000, 1.0, 440.0, 6000.0);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_MP3, 64);
    const std::vector<uint8_t> stream = Concatenate(EncodePeriods(encoder, tone, 2304));
    CZEV_AudioDecoder decoder(AUDIO_CODEC_MP3, 64);
    std::vector<int16_t> out(tone.size() + 8, 0x5A5A);
    // All payloads go in at once, so the decoder has to write many frames behind one another in
    // `out`.
    const uint32_t samples = decoder.Decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                                            static_cast<uint32_t>(tone.size()));
    EXPECT_GT(samples, 0u);
    // The buffer libavcodec returns for a frame can be larger than its samples because of
    // alignment. Copying by that size would put padding between the frames and break this
    // multiple.
    EXPECT_EQ(samples % 1152, 0u) << "whole frames of 1152 samples, no padding";
    EXPECT_LE(samples, tone.size());
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(tone.size()), out.end(),
                            [](int16_t s) { return s == 0x5A5A; }));
}

// Shared by the two tests below, with a different meaning of the size: first the bytes of a full
// period, then the bytes expected once the last frame is filled up.
struct CapacityCase
{
    uint32_t index;
    uint32_t kbps;
    uint32_t samples;
    uint32_t fullBytes; // 0: variable
};

TEST(AudioEncoderCapacity, OutputThatDoesNotFitGivesZeroAndNothingPastTheCapacity)
{
    const CapacityCase cases[] = {{0, 13, 640, 132}, {1, 32, 640, 320}, {2, 8, 640, 80}, {3, 44, 2560, 440},
                                  {4, 64, 2304, 0},  {5, 32, 3840, 0},  {6, 32, 960, 0}};
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.index);
        CZEV_AudioEncoder encoder(c.index, c.kbps);
        const std::vector<int16_t> tone = codectest::Tone(encoder.m_sampleRate, 1.0, 440.0, 6000.0);
        std::vector<uint8_t> out(8192 + 16);
        // Warm up past MP3's start delay, and learn the size of a full period.
        uint32_t full = 0;
        // Ends at the first period that gives bytes. Most codecs do so at once, while MP3 needs
        // more periods; a tone of one second has 13 of 2304 samples to offer.
        for (uint32_t start = 0; full == 0 && start + c.samples <= tone.size(); start += c.samples) {
            full = encoder.Encode(tone.data() + start, c.samples, out.data(), 8192);
        }
        ASSERT_GT(full, 0u);
        if (c.fullBytes != 0) {
            EXPECT_EQ(full, c.fullBytes);
        }
        // A variable-size payload can come out smaller the next time: far too small a capacity.
        const uint32_t capacity = c.fullBytes == 0 ? 8 : full - 1;
        std::fill(out.begin(), out.end(), 0xA5);
        EXPECT_EQ(encoder.Encode(tone.data(), c.samples, out.data(), capacity), 0u);
        // Looks at the bytes from the capacity on. What lies below it may have been touched by a
        // call that then returned 0.
        EXPECT_TRUE(std::all_of(out.begin() + capacity, out.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(AudioEncoderPartialFrames, LastPartialFrameIsPaddedAndNothingIsReadPastTheInput)
{
    // The sizes count the padded frame. GSM with 650 samples has four full frames and 10 samples
    // over, so 5 * 33 = 165 bytes; 170 samples of ADPCM give 2 * 80 = 160, and 700 of wideband
    // Speex 2 * 110 = 220.
    const CapacityCase cases[] = {{0, 13, 650, 165}, {1, 32, 170, 160}, {2, 8, 170, 40}, {3, 44, 700, 220},
                                  {4, 64, 1200, 0},  {5, 32, 1000, 0},  {6, 32, 100, 0}};
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.index);
        CZEV_AudioEncoder encoder(c.index, c.kbps);
        // Exactly `samples` on the heap: a read past them is caught by the address sanitizer.
        auto input = std::make_unique<int16_t[]>(c.samples);
        std::fill(input.get(), input.get() + c.samples, int16_t{3000});
        std::vector<uint8_t> out(8192);
        const uint32_t bytes = encoder.Encode(input.get(), c.samples, out.data(), 8192);
        if (c.fullBytes != 0) {
            EXPECT_EQ(bytes, c.fullBytes);
        }
        // 1000 samples are one Opus frame of 960 and 40 over, so two frames; 100 samples still
        // make one.
        if (c.index == 5 || c.index == 6) {
            EXPECT_EQ(opus_packet_get_nb_frames(out.data(), static_cast<opus_int32>(bytes)),
                      c.index == 5 ? 2 : 1);
        }
    }
}

TEST(AudioDecoderSizes, WholeFramesThatFitTheCapacity)
{
    CZEV_AudioEncoder gsmEncoder(AUDIO_CODEC_GSM, 13);
    const std::vector<int16_t> tone = codectest::Tone(8000, 0.08, 440.0, 6000.0);
    // Twenty zero bytes follow the four frames, too few for a fifth frame of 33.
    std::vector<uint8_t> gsm(132 + 20, 0);
    ASSERT_EQ(gsmEncoder.Encode(tone.data(), 640, gsm.data(), 132), 132u);
    CZEV_AudioDecoder gsmDecoder(AUDIO_CODEC_GSM, 13);
    std::vector<int16_t> out(640 + 8, 0x5A5A);
    EXPECT_EQ(gsmDecoder.Decode(gsm.data(), 132, out.data(), 640), 640u);
    // 600 / 160 is 3, so three frames are written, and the 120 samples of room left over stay
    // unused rather than receive part of a frame.
    EXPECT_EQ(gsmDecoder.Decode(gsm.data(), 132, out.data(), 600), 480u);
    EXPECT_EQ(gsmDecoder.Decode(gsm.data(), 132 + 20, out.data(), 640), 640u) << "trailing partial frame";
    // One byte less than a frame gives no samples.
    EXPECT_EQ(gsmDecoder.Decode(gsm.data(), 32, out.data(), 640), 0u);
    EXPECT_TRUE(std::all_of(out.begin() + 640, out.end(), [](int16_t s) { return s == 0x5A5A; }));

    CZEV_AudioEncoder speexEncoder(AUDIO_CODEC_SPEEX, 8);
    std::vector<uint8_t> speex(80);
    ASSERT_EQ(speexEncoder.Encode(tone.data(), 640, speex.data(), 80), 80u);
    CZEV_AudioDecoder speexDecoder(AUDIO_CODEC_SPEEX, 8);
    EXPECT_EQ(speexDecoder.Decode(speex.data(), 80, out.data(), 640), 640u);
    // 79 bytes hold three whole frames of 20, so 3 * 160 = 480 samples; the last frame, a byte
    // short, is not decoded.
    EXPECT_EQ(speexDecoder.Decode(speex.data(), 79, out.data(), 640), 480u);
}

TEST(AudioDecoderSizes, GsmFrameWithoutItsSignatureIsSilence)
{
    CZEV_AudioDecoder decoder(AUDIO_CODEC_GSM, 13);
    std::vector<uint8_t> frame(33, 0x00); // the first nibble must be 0xD
    // Filled with a value other than 0, so the silence found below must have been written by the
    // decoder.
    std::vector<int16_t> out(160, 0x1234);
    // The bad frame still counts as 160 samples, which keeps the timing of the frames after it.
    EXPECT_EQ(decoder.Decode(frame.data(), 33, out.data(), 160), 160u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioDecoderBadInput, AnyPayloadGivesWholeFramesOrZeroWithinTheCapacity)
{
    // A fixed seed gives the same payloads in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Includes values next to a frame size, such as 159 and 160 for the narrowband codecs and 1151
    // for MP3, where a wrong limit would show first.
    const uint32_t capacities[] = {0, 1, 159, 160, 640, 1151, 2304, 3840, 5760};
    for (uint32_t index = 0; index <= 7; ++index) {
        // One decoder takes all 150 payloads of its index, so whatever state a bad payload leaves
        // behind meets the next one.
        CZEV_AudioDecoder decoder(index, 32);
        // A frame of 1 puts no condition on the count, as any number is a multiple of 1. MP3, Opus
        // and the index without a codec are held to the capacity alone.
        const uint32_t frame = index <= 2 ? 160 : index == 3 ? 640 : 1;
        for (int round = 0; round < 150; ++round) {
            const size_t length = random() % 1500;
            // Exactly `length` bytes on the heap: a read past them is caught by the sanitizer.
            auto payload = std::make_unique<uint8_t[]>(length + 1);
            for (size_t i = 0; i < length; ++i) {
                payload[i] = static_cast<uint8_t>(random());
            }
            if (round % 3 == 0 && length > 0) {
                payload[0] = 0xD0 | (payload[0] & 0x0F); // mostly valid GSM frames, MP3 sync bytes
                if (length > 1) {
                    payload[0] = 0xFF;
                    payload[1] = 0xFB;
                }
            }
            const uint32_t capacity = capacities[random() % std::size(capacities)];
            std::vector<int16_t> out(capacity + 16, 0x5A5A);
            const uint32_t samples =
                decoder.Decode(payload.get(), static_cast<uint32_t>(length), out.data(), capacity);
            // Both calls get the same payload and room. For the Opus indexes one of the two
            // answers 0, which saves telling them apart here.
            const uint32_t recovered = decoder.DecodeFEC(payload.get(), static_cast<uint32_t>(length),
                                                         out.data(), capacity, round % 2 == 0);
            EXPECT_LE(samples, capacity);
            EXPECT_LE(recovered, capacity);
            EXPECT_EQ(samples % frame, 0u) << index;
            ASSERT_TRUE(std::all_of(out.begin() + capacity, out.end(), [](int16_t s) { return s == 0x5A5A; }))
                << "index " << index << " length " << length << " capacity " << capacity;
        }
        // With no input and no room, null pointers are accepted and the result is 0.
        EXPECT_EQ(decoder.Decode(nullptr, 0, nullptr, 0), 0u);
    }
}

// The fault guard writes its records below the common application-data folder, here a temporary
// one of the test's own.
class AudioFaultGuard : public testing::Test
{
protected:
    // Sets the path names but creates no folder. Tests that expect a record create logFolder
    // themselves, because the guard does not.
    void SetUp() override
    {
        ::setenv("TALVORO_COMMON_APPDATA", dir.path().c_str(), 1);
        logFolder = dir.path() / "Talvoro" / "Client" / "Log";
        logFile = logFolder / "zev_debug.txt";
    }
    // The environment belongs to the whole process, so a variable left set would change the folder
    // for tests that run later.
    void TearDown() override { ::unsetenv("TALVORO_COMMON_APPDATA"); }

    // A file that does not exist gives an empty list, as the first read fails at once.
    std::vector<std::string> LogLines() const
    {
        std::ifstream file(logFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TempDir dir;
    std::filesystem::path logFolder;
    std::filesystem::path logFile;
};

TEST_F(AudioFaultGuard, FirstFaultIsLoggedAndTheCodecStartsAfresh)
{
    std::filesystem::create_directories(logFolder);
    ::umask(022);
    const std::vector<int16_t> tone = codectest::Tone(8000, 0.08, 440.0, 6000.0);
    std::vector<uint8_t> out(1000);

    // What a fresh encoder makes of the tone, and what it makes of it once more from the state
    // the first call left: a codec that starts afresh gives the first, one that goes on the second.
    CZEV_AudioEncoder reference(AUDIO_CODEC_G72X, 32);
    std::vector<uint8_t> fresh(1000);
    std::vector<uint8_t> continued(1000);
    // Two calls with the same input on one encoder: the first starts from the reset state, the
    // second from what the first left.
    ASSERT_EQ(reference.Encode(tone.data(), 640, fresh.data(), 1000), 320u);
    ASSERT_EQ(reference.Encode(tone.data(), 640, continued.data(), 1000), 320u);
    fresh.resize(320);
    continued.resize(320);
    // If both outputs were equal, the comparisons below could not tell a codec that was reset from
    // one that went on.
    ASSERT_NE(fresh, continued) << "the tone must leave the codec in another state";

    CZEV_AudioEncoder encoder(AUDIO_CODEC_G72X, 32);
    // Moves the codec away from its reset state before the fault, so that a reset can be noticed.
    ASSERT_EQ(encoder.Encode(tone.data(), 640, out.data(), 1000), 320u);
    // The injected fault strikes the next guarded codec call and is used up by it, as the call
    // after that succeeds.
    ZEV_InjectCodecFaultForTest(0xC0000005);
    EXPECT_EQ(encoder.Encode(tone.data(), 640, out.data(), 1000), 0u);
    // The guard is armed once per object. The first fault disarms it, and that decides how the
    // second one is handled.
    EXPECT_FALSE(encoder.m_faultGuardArmed);
    EXPECT_EQ(encoder.m_adpcm->yl, 34816) << "from the reset state";
    EXPECT_EQ(encoder.m_bitRate, 32u);
    ASSERT_EQ(encoder.Encode(tone.data(), 640, out.data(), 1000), 320u) << "the next call encodes";
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 320), fresh) << "re-initialised";

    std::vector<std::string> lines = LogLines();
    // A record is two lines: the time with its tag, then the code of the fault.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[Exception\])")))
        << lines[0];
    EXPECT_EQ(lines[1], "0xC0000005");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(logFile.c_str(), &status), 0);
    // With the umask of 022 set above, a file asked for as 0666 would end up as 0644. Reading 0600
    // shows that the owner-only mode was requested when the file was created.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second fault of the same encoder: no record, the codec state stays, so the next call goes
    // on from where the call before the fault left it.
    ZEV_InjectCodecFaultForTest(0xC0000094);
    EXPECT_EQ(encoder.Encode(tone.data(), 640, out.data(), 1000), 0u);
    // Still the two lines of the first fault.
    EXPECT_EQ(LogLines().size(), 2u);
    ASSERT_EQ(encoder.Encode(tone.data(), 640, out.data(), 1000), 320u);
    // Since its reset the encoder has completed one call, so this one must match the second
    // reference output. Matching the first would mean that the second fault had reset it again.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 320), continued) << "not re-initialised";

    // The decoder writes the same record.
    CZEV_AudioDecoder decoder(AUDIO_CODEC_GSM, 13);
    std::vector<int16_t> pcm(640);
    ZEV_InjectCodecFaultForTest(0xC000001D);
    // Without the fault, 132 bytes are four GSM frames and would give 640 samples whatever they
    // contain.
    EXPECT_EQ(decoder.Decode(out.data(), 132, pcm.data(), 640), 0u);
    EXPECT_FALSE(decoder.m_faultGuardArmed);
    lines = LogLines();
    // The decoder has a guard of its own, so its first fault is logged although the encoder has
    // used up its record. The new lines go behind the old ones.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "0xC000001D");
    // 23 characters are the date, a space and the time to the millisecond: 10 + 1 + 12.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(.{23} \[Exception\])")));
}

TEST_F(AudioFaultGuard, EveryCodecAndBothDecodeCallsRecoverFromAFault)
{
    std::filesystem::create_directories(logFolder);
    for (uint32_t index = 0; index <= 6; ++index) {
        SCOPED_TRACE(index);
        CZEV_AudioEncoder encoder(index, 32);
        CZEV_AudioDecoder decoder(index, 32);
        const uint32_t period = index <= 2   ? 640
                                : index == 3 ? 2560
                                : index == 4 ? 2304
                                : index == 5 ? 3840
                                             : 960;
        const std::vector<int16_t> tone = codectest::Tone(encoder.m_sampleRate, 1.0, 440.0, 6000.0);
        std::vector<uint8_t> out(16384);
        // The fault hits the first call of a new encoder, before it has encoded anything.
        ZEV_InjectCodecFaultForTest(0xC0000005);
        EXPECT_EQ(encoder.Encode(tone.data(), period, out.data(), 16384), 0u);
        uint32_t bytes = 0;
        // Goes on to the first period with bytes, which for MP3 comes after its start delay. The
        // payload found then serves the decoder part below.
        for (uint32_t start = 0; bytes == 0 && start + period <= tone.size(); start += period) {
            bytes = encoder.Encode(tone.data() + start, period, out.data(), 16384);
        }
        ASSERT_GT(bytes, 0u) << "encodes after its fault";
        std::vector<int16_t> pcm(8192);
        ZEV_InjectCodecFaultForTest(0xC0000005);
        // Index 6 must go through DecodeFEC. Decode would return 0 for it even without a fault and
        // would prove nothing.
        EXPECT_EQ(index == 6 ? decoder.DecodeFEC(out.data(), bytes, pcm.data(), 8192, false)
                             : decoder.Decode(out.data(), bytes, pcm.data(), 8192),
                  0u);
        EXPECT_FALSE(decoder.m_faultGuardArmed);
        // Starting afresh keeps the index, so the decoder still serves the codec it was built for.
        EXPECT_EQ(decoder.m_codecIndex, index);
        if (index != 4) {
            // MP3 first fills its parser; the others decode the payload at once.
            EXPECT_GT(index == 6 ? decoder.DecodeFEC(out.data(), bytes, pcm.data(), 8192, true)
                                 : decoder.Decode(out.data(), bytes, pcm.data(), 8192),
                      0u);
        }
    }
    // Seven indexes, with one encoder and one decoder each, and two lines per record: 28.
    EXPECT_EQ(LogLines().size(), 4u * 7);
}

// Logging and renewal do not depend on each other. With no folder the record is skipped, yet the
// codec is set up again and the next call gives its 132 bytes.
TEST_F(AudioFaultGuard, MissingFolderCreatesNoFileButTheCodecIsRenewed)
{
    CZEV_AudioEncoder encoder(AUDIO_CODEC_GSM, 13);
    const std::vector<int16_t> tone = codectest::Tone(8000, 0.08, 440.0, 6000.0);
    std::vector<uint8_t> out(200);
    const gsm_state* before = encoder.m_gsm;
    ZEV_InjectCodecFaultForTest(0xC0000005);
    EXPECT_EQ(encoder.Encode(tone.data(), 640, out.data(), 200), 0u);
    EXPECT_NE(encoder.m_gsm, nullptr);
    EXPECT_FALSE(encoder.m_faultGuardArmed);
    EXPECT_EQ(encoder.Encode(tone.data(), 640, out.data(), 200), 132u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Talvoro")) << "no folder is created";
    (void)before;
}

TEST(AudioFaultLogPath, PathFollowsTheCommonFolderAndItsLimit)
{
    ::setenv("TALVORO_COMMON_APPDATA", "/var/lib/common", 1);
    // An absent path turns into an empty string, so it fails the comparison instead of being read.
    EXPECT_EQ(ZEV_CodecFaultLogPath().value_or(""), "/var/lib/common/Talvoro/Client/Log/zev_debug.txt");
    // 1000 characters with the file's own name and its terminator: longer paths are skipped.
    const std::string suffix = "/Talvoro/Client/Log/zev_debug.txt";
    ::setenv("TALVORO_COMMON_APPDATA", ("/" + std::string(999 - suffix.size() - 1, 'a')).c_str(), 1);
    // The slash, the filler and the suffix add up to 999 characters, which with the terminator is
    // exactly 1000.
    EXPECT_TRUE(ZEV_CodecFaultLogPath().has_value());
    ::setenv("TALVORO_COMMON_APPDATA", ("/" + std::string(999 - suffix.size(), 'a')).c_str(), 1);
    // One character more makes 1000, and the terminator no longer fits, so no path is returned.
    EXPECT_FALSE(ZEV_CodecFaultLogPath().has_value());
    ::unsetenv("TALVORO_COMMON_APPDATA");
    ::setenv("XDG_STATE_HOME", "/home/u/.state", 1);
    // The next choice once the first variable is unset: XDG_STATE_HOME is used as it stands.
    EXPECT_EQ(ZEV_CodecFaultLogPath().value_or(""), "/home/u/.state/Talvoro/Client/Log/zev_debug.txt");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/home/u", 1);
    // The last step shown here, with both variables gone: the state folder is built from HOME by
    // adding .local/state.
    EXPECT_EQ(ZEV_CodecFaultLogPath().value_or(""), "/home/u/.local/state/Talvoro/Client/Log/zev_debug.txt");
}

} // namespace
