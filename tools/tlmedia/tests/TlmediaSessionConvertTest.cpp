// A meeting with a shared screen, recorded by the library itself: two tlmedia processes meet
// through the relaying tunnel peer, the first sharing its screen while it records; a third
// converts the recording with the session tool's convert in layout 4 (the screen over the
// picture, the participants' thumbnails along the bottom). The output's streams and pictures are
// read back through the FFmpeg libraries.
#include "../ScreenPicture.h"
#include "RecordedMeeting.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tlmediameeting;

constexpr int kWidth = 1280;
constexpr int kHeight = 768;
// The 320 x 240 screen fitted over the picture: 1024 x 768 from x 128.
constexpr int kScreenX = 128;
constexpr int kScreenWidth = 1024;
// Layout 4's thumbnails of the 160 x 120 cameras: 192 x 144 from y 620, 4 pixels apart.
constexpr int kThumbY = 620;
constexpr int kThumbWidth = 192;
constexpr int kThumbHeight = 144;
constexpr int kThumbStep = kThumbWidth + 4;

// One decoded picture's planes (I420, tight rows).
struct Picture
{
    std::vector<uint8_t> y, u, v;

    uint8_t Y(int x, int row) const { return y[static_cast<size_t>(row) * kWidth + x]; }
    uint8_t U(int x, int row) const { return u[static_cast<size_t>(row / 2) * (kWidth / 2) + x / 2]; }
    uint8_t V(int x, int row) const { return v[static_cast<size_t>(row / 2) * (kWidth / 2) + x / 2]; }
};

struct Read
{
    std::string error;
    int videoStreams = 0;
    int audioStreams = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int64_t audioPackets = 0;
    std::vector<Picture> pictures;
};

// Every stream of the file, and its first video stream decoded picture by picture.
Read ReadBack(const fs::path& file)
{
    Read read;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        read.error = "cannot open " + file.string();
        return read;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(&format,
                                                                                     avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        read.error = "no stream information";
        return read;
    }
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++read.videoStreams;
            if (videoIndex < 0) {
                videoIndex = static_cast<int>(i);
                read.width = p->width;
                read.height = p->height;
            }
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++read.audioStreams;
            if (audioIndex < 0) {
                audioIndex = static_cast<int>(i);
                read.sampleRate = p->sample_rate;
            }
        }
    }
    if (videoIndex < 0)
        return read;
    const AVCodecParameters* parameters = format->streams[videoIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder) {
        read.error = "no decoder";
        return read;
    }
    const std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeDecoder(&decoder,
                                                                                   avcodec_free_context);
    if (avcodec_parameters_to_context(decoder, parameters) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0) {
        read.error = "decoder does not open";
        return read;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const std::unique_ptr<AVPacket*, void (*)(AVPacket**)> freePacket(&packet, av_packet_free);
    const std::unique_ptr<AVFrame*, void (*)(AVFrame**)> freeFrame(&frame, av_frame_free);
    auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            if (frame->format != AV_PIX_FMT_YUV420P || frame->width != kWidth || frame->height != kHeight) {
                read.error = "a picture that is not 1280 x 768 I420";
                return;
            }
            Picture picture;
            auto plane = [&](int index, int width, int height, std::vector<uint8_t>& out) {
                out.resize(static_cast<size_t>(width) * height);
                for (int row = 0; row < height; ++row)
                    std::copy_n(frame->data[index] + static_cast<ptrdiff_t>(row) * frame->linesize[index],
                                width, out.begin() + static_cast<ptrdiff_t>(row) * width);
            };
            plane(0, kWidth, kHeight, picture.y);
            plane(1, kWidth / 2, kHeight / 2, picture.u);
            plane(2, kWidth / 2, kHeight / 2, picture.v);
            read.pictures.push_back(std::move(picture));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) == 0)
            take();
        else if (packet->stream_index == audioIndex)
            ++read.audioPackets;
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    return read;
}

// Limited-range luma of a BGRA pixel.
double LumaOfBgra(const uint8_t* p)
{
    return 16 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255;
}

// What one composed picture shows where layout 4 puts each source.
struct Seen
{
    double screenError = 0; // mean luma difference from the shared picture, over the screen's part
    double leftMargin = 0;  // mean luma left of the screen, above the thumbnails
    int thumbnails = 0;     // camera pictures (grey, patterned) along the bottom, from the left
    bool screenAfterThumbnails = false;
};

Seen Look(const Picture& picture, const std::vector<uint8_t>& shared)
{
    Seen seen;
    // The screen above the thumbnails, outside the stripes that change between seeds 1 and 2
    // (the shared picture's rows 121 to 151).
    double error = 0;
    int n = 0;
    for (int row = 8; row < kThumbY - 8; row += 6) {
        const int sy = row * 240 / kHeight;
        if (sy >= 118 && sy <= 154)
            continue;
        for (int x = kScreenX + 8; x < kScreenX + kScreenWidth - 8; x += 6, ++n) {
            const int sx = (x - kScreenX) * 320 / kScreenWidth;
            error +=
                std::abs(picture.Y(x, row) - LumaOfBgra(&shared[(static_cast<size_t>(sy) * 320 + sx) * 4]));
        }
    }
    seen.screenError = n ? error / n : 255;
    double margin = 0;
    n = 0;
    for (int row = 8; row < kThumbY - 8; row += 8)
        for (int x = 8; x < kScreenX - 8; x += 8, ++n)
            margin += picture.Y(x, row);
    seen.leftMargin = n ? margin / n : 255;
    // A camera's thumbnail: no colour (the scripted camera's chroma is 128) and a luma pattern;
    // the screen's bottom rows are coloured.
    auto cameraAt = [&](int left) {
        double chroma = 0;
        double sum = 0;
        double squares = 0;
        int count = 0;
        for (int row = kThumbY + 20; row < kThumbY + kThumbHeight - 8; row += 4)
            for (int x = left + 8; x < left + kThumbWidth - 8; x += 4, ++count) {
                chroma += std::abs(picture.U(x, row) - 128) + std::abs(picture.V(x, row) - 128);
                sum += picture.Y(x, row);
                squares += double(picture.Y(x, row)) * picture.Y(x, row);
            }
        const double mean = sum / count;
        const double spread = std::sqrt(std::max(0.0, squares / count - mean * mean));
        return chroma / count < 8 && spread > 20;
    };
    while (seen.thumbnails < 6 && cameraAt(seen.thumbnails * kThumbStep))
        ++seen.thumbnails;
    seen.screenAfterThumbnails = !cameraAt(seen.thumbnails * kThumbStep);
    return seen;
}

TEST(TlmediaSessionConvert, AMeetingWithASharedScreenConvertsInLayoutFour)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    RecordedMeeting meeting = RecordMeeting(peer, 5);
    ASSERT_FALSE(meeting.folder.empty());
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removal(
        &meeting.folder, [](const fs::path* path) {
            std::error_code ignored;
            fs::remove_all(*path, ignored);
        });
    ASSERT_EQ(meeting.recorder.status, 0) << meeting.recorder.All();
    ASSERT_EQ(meeting.other.status, 0) << meeting.other.All();
    ASSERT_EQ(meeting.recorder.CountContaining("Running Talvoro screen sender."), 1u)
        << meeting.recorder.All();

    const fs::path converted = meeting.folder / "meeting.mp4";
    const TlmediaRun convert = RunTlmedia("set tl_st_source_file=" + meeting.session +
                                          "?tl_st_destination_file=" + converted.string() +
                                          "?tl_st_layout=4?tl_st_start=convert\n"
                                          "wait session_tool_end 180000\n"
                                          "set tl_quit=1\n");
    ASSERT_EQ(convert.status, 0) << convert.All();
    ASSERT_EQ(convert.CountContaining("session_tool_end " + meeting.session + " " + converted.string()), 1u)
        << convert.All();
    EXPECT_EQ(convert.CountContaining("session_tool_error"), 0u) << convert.All();

    const Read read = ReadBack(converted);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.videoStreams, 1);
    EXPECT_EQ(read.audioStreams, 1);
    EXPECT_EQ(read.width, kWidth);
    EXPECT_EQ(read.height, kHeight);
    EXPECT_GT(read.sampleRate, 0);
    EXPECT_GT(read.audioPackets, 50); // several seconds of the two microphones
    // About six seconds at ten frames a second.
    ASSERT_GE(read.pictures.size(), 40u);

    // Pictures with the whole layout: the screen over the picture (black beside it), both
    // participants' thumbnails from the left along the bottom, and the screen again after them.
    // The shared screen reaches the recording after a start-up whose length the machine sets:
    // the pictures before it cannot show it, and from the first one that does, every picture
    // shows the whole layout.
    const std::vector<uint8_t> shared = TlmediaScreenPicture(320, 240, 1);
    size_t whole = 0;
    size_t sinceScreen = 0;
    Seen best;
    best.screenError = 1e9;
    for (const Picture& picture : read.pictures) {
        const Seen seen = Look(picture, shared);
        const bool screenShown = seen.screenError < 12;
        if (screenShown || sinceScreen > 0)
            ++sinceScreen;
        if (screenShown && seen.leftMargin < 24 && seen.thumbnails == 2 && seen.screenAfterThumbnails)
            ++whole;
        if (seen.thumbnails > best.thumbnails ||
            (seen.thumbnails == best.thumbnails && seen.screenError < best.screenError))
            best = seen;
    }
    std::printf("%zu of %zu pictures show the whole layout, %zu from the screen's first\n", whole,
                read.pictures.size(), sinceScreen);
    EXPECT_GE(whole, 5u) << "of " << read.pictures.size() << "; best: screen error " << best.screenError
                         << ", left margin " << best.leftMargin << ", thumbnails " << best.thumbnails;
    EXPECT_EQ(whole, sinceScreen) << "a picture after the screen's first lacks part of the layout";
}

} // namespace
