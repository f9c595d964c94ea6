// One 640 x 480 picture of a media file through the media-file reader (demultiplexing, decoding,
// conversion into the sender's I420 picture), beside the same work done with bare libavformat,
// libavcodec and swscale on the same file. The file (10 s of H.264 made by the ffmpeg tool) is
// opened again, untimed, when it ends.
#include "pipeline/CZEV_MovieReader.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The same size as in the fixture's ffmpeg command, so neither reader has to scale the picture.
// Changing one means changing the other.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Creates the test file in its constructor and deletes it with its folder in the destructor.
// Failure shows as an empty file name, which the benchmarks test before opening anything.
struct Fixture
{
    std::string folder;
    std::string file;
    Fixture()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/movie-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            folder = made;
        file = folder + "/movie.mp4";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=10 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
            file + "'";
        // The folder is tested first, so without one ffmpeg is not started on a path in the root
        // directory. A nonzero exit status, for instance when ffmpeg is not installed, clears the
        // name too.
        if (folder.empty() || std::system(command.c_str()) != 0)
            file.clear();
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The fixture is built by the first benchmark that asks, then shared, and is destroyed at exit.
// The first call comes before the timing loop, so encoding is not measured.
const std::string& File()
{
    static Fixture fixture;
    return fixture.file;
}

uint32_t I420()
{
    uint32_t code = 0;
    // Copies the characters in memory order, so on a little-endian machine the code is 0x30323449.
    std::memcpy(&code, "I420", 4);
    return code;
}

void BM_MovieReader(benchmark::State& state)
{
    if (File().empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    CZEV_MovieReader reader(nullptr);
    // The output formats are set before Open, and the reopening at the end of the file relies on
    // them staying in force.
    reader.SetOutputPicture(kWidth, kHeight, I420());
    reader.SetOutputAudio(1, 48000);
    if (reader.Open(File()) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    // I420 takes 640 x 480 = 307,200 luma bytes and two chroma planes of 76,800 each, 460,800 in
    // all.
    std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2);
    for (auto _ : state) {
        // One iteration has to yield one picture. Result 1 leaves this inner loop; the end of the
        // file reopens it with the clock paused and tries again; any other result ends the
        // benchmark with an error.
        for (;;) {
            uint32_t length = static_cast<uint32_t>(buffer.size());
            int64_t time = 0;
            bool picture = false;
            const int32_t result = reader.ReadFrame(buffer.data(), length, time, picture);
            if (result == 1)
                break;
            if (result == kZEV_MovieEndOfFile) {
                state.PauseTiming();
                reader.Open(File());
                state.ResumeTiming();
                continue;
            }
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The plainest road: read a packet, decode it, scale the picture into the same planes.
struct BareReader
{
    // format and context belong to the open file and are replaced by each Open. packet, frame and
    // scaler are kept across reopening and freed only in the destructor.
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int stream = -1;

    bool Open(const std::string& path)
    {
        // Closing first lets the same object be reopened, and leaves format null so that
        // avformat_open_input allocates a new context. What a failed Open leaves behind is
        // released by the next Close.
        Close();
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return false;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0)
            return false;
        const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        context = avcodec_alloc_context3(decoder);
        return context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
               avcodec_open2(context, decoder, nullptr) >= 0;
    }
    void Close()
    {
        // Both calls accept a null pointer and set theirs to null, so Close may run before the
        // first Open or twice in a row.
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    ~BareReader()
    {
        Close();
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
    }
    // 1 with a picture, 0 at the end, -1 on failure.
    int Read(uint8_t* planes[4], const int strides[4])
    {
        for (;;) {
            if (av_read_frame(format, packet) < 0)
                return 0;
            if (packet->stream_index != stream) {
                // Packets of other streams must be released as well, since the next av_read_frame
                // reuses the same packet.
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(context, packet);
            // The decoder holds its own reference to data it still needs, so the packet can be
            // released before the result is checked, which covers the error return too.
            av_packet_unref(packet);
            if (sent < 0)
                return -1;
            const int received = avcodec_receive_frame(context, frame);
            // EAGAIN is not a failure: the decoder needs more packets before it can give a
            // picture, so the loop reads on.
            if (received == AVERROR(EAGAIN))
                continue;
            if (received < 0)
                return -1;
            // The scaler is created on the first picture and returned unchanged while size and
            // format stay the same, so its setup is not paid per picture.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            av_frame_unref(frame);
            return 1;
        }
    }
};

void BM_BareFfmpeg(benchmark::State& state)
{
    if (File().empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    BareReader reader;
    if (!reader.Open(File())) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2);
    // The planes lie one after another in the buffer: U starts at 307,200 and V at 384,000, which
    // is five quarters of the luma size. Chroma rows are 320 bytes, half the luma stride.
    uint8_t* planes[4] = {buffer.data(), buffer.data() + kWidth * kHeight,
                          buffer.data() + kWidth * kHeight * 5 / 4, nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    for (auto _ : state) {
        for (;;) {
            const int result = reader.Read(planes, strides);
            if (result == 1)
                break;
            if (result == 0) {
                // Reopening is kept out of the timing just as in BM_MovieReader, so both sides
                // measure reading, decoding and conversion only.
                state.PauseTiming();
                reader.Open(File());
                state.ResumeTiming();
                continue;
            }
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

} // namespace

// The names differ only after the colon, which pairs our reader with its reference. One iteration
// is one picture, so the time reported is microseconds per picture.
BENCHMARK(BM_MovieReader)->Name("read_frame_640x480:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFfmpeg)->Name("read_frame_640x480:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
