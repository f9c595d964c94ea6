// The composed conversion: its geometry as tables, then sessions of solid-coloured channels and a
// shared screen converted in each layout, the pictures decoded by ffmpeg and sampled where the
// layout puts each source.
#include "sessiontool/SessionComposition.h"
#include "sessiontool/SessionTool.h"

#include "SessionMediaFixture.h"
#include "SessionOutputCheck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sessionmedia;
using namespace sessioncheck;

// ---- Geometry ----

TEST(ConvertGeometry, LayoutSizes)
{
    struct Case
    {
        int layout, imageWidth, imageHeight, width, height;
    };
    for (const Case& c : std::vector<Case>{{0, 352, 288, 352, 288},
                                           {1, 352, 288, 704, 576},
                                           {2, 352, 288, 704, 576},
                                           {1, 640, 480, 1280, 960},
                                           {1, 1280, 720, 640, 360},
                                           {2, 641, 480, 320, 240},
                                           {3, 352, 288, 1280, 768},
                                           {4, 1280, 720, 1280, 768},
                                           {5, 160, 120, 1280, 768}}) {
        int w = 0, h = 0;
        ASSERT_TRUE(ZEV_ComposedSize(c.layout, c.imageWidth, c.imageHeight, w, h)) << c.layout;
        EXPECT_EQ(w, c.width) << c.layout << " " << c.imageWidth;
        EXPECT_EQ(h, c.height) << c.layout << " " << c.imageWidth;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(ZEV_ComposedSize(6, 352, 288, w, h));
    EXPECT_FALSE(ZEV_ComposedSize(-1, 352, 288, w, h));
}

TEST(ConvertGeometry, FittingBelowAndFromAspectOne)
{
    struct Case
    {
        float aspect;
        int boxWidth, boxHeight;
        ZEV_Placement expected;
    };
    for (const Case& c : std::vector<Case>{
             // Aspect below 1: the height fills the box, the width follows and is made even.
             {0.5f, 1280, 768, {448, 0, 384, 768}},
             {0.75f, 1280, 768, {352, 0, 576, 768}},
             {0.7f, 1280, 768, {371, 0, 538, 768}}, // 537.6 -> 537, evened up to 538
             {0.9f, 300, 768, {0, 217, 300, 334}},  // the height shrinks until the width fits
             // From 1: the width fills the box (shrinking by 2), the height follows and is made even.
             {1.0f, 1280, 768, {256, 0, 768, 768}},
             {352.0f / 288.0f, 704, 576, {0, 0, 704, 576}},
             {2.0f, 1280, 768, {0, 64, 1280, 640}},
             {16.0f / 9.0f, 1280, 768, {0, 24, 1280, 720}},
             {1.5f, 1000, 500, {125, 0, 750, 500}}}) {
        EXPECT_EQ(ZEV_FitInto(c.aspect, c.boxWidth, c.boxHeight), c.expected)
            << c.aspect << " in " << c.boxWidth << "x" << c.boxHeight;
    }
}

TEST(ConvertGeometry, GridOfTwoToSixTiles)
{
    const float a = 352.0f / 288.0f;
    // Two: one row centred vertically; three and four: two columns in two rows; five and six:
    // three columns, the fifth tile at the top of the third column.
    const auto two = ZEV_GridTiles(2, a, 704, 576);
    EXPECT_EQ(two[0], (ZEV_Placement{0, 144, 352, 288}));
    EXPECT_EQ(two[1], (ZEV_Placement{352, 144, 352, 288}));
    const auto three = ZEV_GridTiles(3, a, 704, 576);
    EXPECT_EQ(three[0], (ZEV_Placement{0, 0, 352, 288}));
    EXPECT_EQ(three[1], (ZEV_Placement{352, 0, 352, 288}));
    EXPECT_EQ(three[2], (ZEV_Placement{0, 288, 352, 288}));
    EXPECT_EQ(ZEV_GridTiles(4, a, 704, 576)[3], (ZEV_Placement{352, 288, 352, 288}));
    const auto five = ZEV_GridTiles(5, a, 704, 576);
    // 704 / 3 = 234, 234 / a = 191.4 -> 190 (odd heights lose one).
    EXPECT_EQ(five[0], (ZEV_Placement{1, 0, 234, 190}));
    EXPECT_EQ(five[4], (ZEV_Placement{469, 0, 234, 190}));
    EXPECT_EQ(five[5], (ZEV_Placement{469, 288, 234, 190}));
    // A wide picture in a narrow one: the tiles shrink until two rows fit.
    const auto wide = ZEV_GridTiles(3, 2.0f, 400, 100);
    EXPECT_EQ(wide[0], (ZEV_Placement{100, 0, 100, 50}));
    EXPECT_EQ(wide[2], (ZEV_Placement{100, 50, 100, 50}));
}

TEST(ConvertGeometry, ThumbnailRowAlongTheBottom)
{
    const float a = 352.0f / 288.0f; // 176 wide at 144
    const auto row = ZEV_ThumbnailRow(4, a, 1280, 768);
    ASSERT_EQ(row.size(), 4u);
    for (size_t i = 0; i < row.size(); ++i)
        EXPECT_EQ(row[i], (ZEV_Placement{static_cast<int>(i) * 180, 620, 176, 144})) << i;
    // Stopping at the width: the eighth would start at 1260 and run past the edge.
    EXPECT_EQ(ZEV_ThumbnailRow(9, a, 1280, 768).size(), 7u);
    // An odd width is evened up; an odd height puts the row one lower.
    const auto odd = ZEV_ThumbnailRow(1, 1.0f + 1.0f / 144, 640, 481);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0], (ZEV_Placement{0, 334, 146, 144}));
}

// ---- Conversions ----

constexpr int kW = 160;
constexpr int kH = 120;
constexpr uint32_t kScreenPort = kBasePort + 4;

// The mean luma of a square of `side` around (x, y).
double LumaAt(const std::vector<uint8_t>& frame, int width, int x, int y, int side = 8)
{
    double sum = 0;
    int n = 0;
    for (int j = y - side / 2; j < y + side / 2; ++j)
        for (int i = x - side / 2; i < x + side / 2; ++i, ++n)
            sum += frame[static_cast<size_t>(j) * width + i];
    return sum / n;
}
int NumberAt(const std::vector<uint8_t>& frame, int width, const ZEV_Placement& p)
{
    return NumberOfLuma(LumaAt(frame, width, p.x + p.width / 2, p.y + p.height / 2));
}

// The 29-byte screen-sharing header, little-endian, as the sharing side writes it.
Bytes ScreenFrame(uint8_t mode, uint8_t bytesPerPixel, uint16_t width, uint16_t height, uint32_t imageSize,
                  uint16_t block, const Bytes& payload)
{
    Bytes out = {'Z', 'V', mode, bytesPerPixel, 0, 0};
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(width);
    put16(height);
    for (int i = 0; i < 4; ++i)
        out.push_back(0);
    put16(static_cast<uint16_t>(imageSize));
    put16(static_cast<uint16_t>(imageSize >> 16));
    put16(0);
    put16(0);
    put16(0);
    out.push_back(1);
    put16(block);
    put16(static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// One zlib block of 100 x 100 grey BGRA pixels (mode 1).
Bytes GreyBlock(uint8_t grey)
{
    Bytes pixels(100 * 100 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = grey;
        pixels[i + 3] = 255;
    }
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    Bytes out(size);
    compress(out.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()));
    out.resize(size);
    return out;
}

// The shared screen of a session: whole frames as single RTP packets on the screen port.
class ScreenStream
{
public:
    explicit ScreenStream(Session& session, uint32_t port = kScreenPort) : m_session(session), m_port(port) {}
    void Frame(uint32_t timeMs, const Bytes& frame)
    {
        size_t at = 0;
        bool first = true;
        m_timestamp += 2;
        do {
            const size_t piece = std::min<size_t>(1088, frame.size() - at);
            const bool last = at + piece >= frame.size();
            m_session.Raw({0, timeMs, m_port,
                           Rtp(113, last, m_sequence++, m_timestamp | (first ? 0u : 1u), 0x5C5C,
                               frame.data() + at, piece)});
            at += piece;
            first = false;
        } while (at < frame.size());
    }
    // The partitions of one encoded frame (mode 9), each a frame of its own, all with the one
    // timestamp, as the sharing side sends them.
    void Partitions(uint32_t timeMs, const std::vector<Bytes>& frames)
    {
        m_timestamp += 2;
        for (const Bytes& frame : frames) {
            m_session.Raw({0, timeMs, m_port,
                           Rtp(113, true, m_sequence++, m_timestamp, 0x5C5C, frame.data(), frame.size())});
        }
    }
    // A grey screen of whole 100 x 100 blocks in mode 1.
    void Blocks(uint32_t timeMs, uint16_t width, uint16_t height, uint8_t grey)
    {
        const Bytes block = GreyBlock(grey);
        const uint16_t count = static_cast<uint16_t>((width + 99) / 100 * ((height + 99) / 100));
        for (uint16_t i = 0; i < count; ++i)
            Frame(timeMs, ScreenFrame(1, 4, width, height, uint32_t{width} * height * 4, i, block));
    }

private:
    Session& m_session;
    uint32_t m_port;
    uint16_t m_sequence = 1;
    uint32_t m_timestamp = 0;
};

// The luma ffmpeg's grey output gives for a grey BGRA screen pixel (the composition's limited
// range is stretched back to full range).
constexpr double GreyLuma(int grey)
{
    return grey;
}

class SessionConvert : public ::testing::Test
{
protected:
    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir.path() / name;
        codectest::WriteFile(path, bytes.data(), bytes.size());
        return path;
    }
    // Converts the session in `layout` into an mp4 and returns its decoded pictures, expecting
    // the run to end well and the picture of `width` x `height`.
    std::vector<std::vector<uint8_t>> Convert(const std::string& name, Session& s, uint32_t durationMs,
                                              int layout, int width, int height)
    {
        const fs::path source = Write(name + ".ivc", s.Build(durationMs));
        out = dir.path() / (name + ".mp4");
        EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                      t.Convert(source.string(), out.string(), layout, 0, kZEV_SessionNoEnd);
                  }),
                  "end|" + out.string());
        const Probed probed = Probe(out, "v");
        EXPECT_EQ(probed.width, width);
        EXPECT_EQ(probed.height, height);
        return LumaFrames(out, dir.path() / (name + ".raw"), width, height);
    }
    // Every channel of `channels` sends 10 pictures a second of colour number `colours[c]` from
    // `from[c]` to `to[c]` ms.
    static void Cameras(Session& s, const std::vector<int>& colours, uint32_t from, uint32_t to,
                        const std::vector<uint32_t>& stops = {})
    {
        for (size_t c = 0; c < colours.size(); ++c) {
            const uint32_t stop = c < stops.size() ? stops[c] : to;
            const std::vector<Bytes> video =
                ColourPayloads(6, kW, kH, 300, 10, std::vector<int>((stop - from) / 100 + 1, colours[c]));
            for (uint32_t t = from, f = 0; t < stop; t += 100, ++f)
                s.Video(static_cast<uint32_t>(c), t + 3 * static_cast<uint32_t>(c), VideoType(6), video[f]);
        }
    }
    static void SortByTime(Session& s)
    {
        std::stable_sort(
            s.Records().begin(), s.Records().end(),
            [](const sessionfile::Rec& a, const sessionfile::Rec& b) { return a.time < b.time; });
    }

    codectest::TempDir dir;
    fs::path out;
};

TEST_F(SessionConvert, GridOfTwoToSevenChannelsOnDecodedPictures)
{
    const float a = static_cast<float>(kW) / kH;
    for (int n : {2, 3, 4, 5, 7}) {
        SCOPED_TRACE(n);
        Session s(Configuration(n, 5, 6, kW, kH, 10));
        std::vector<int> colours;
        for (int c = 0; c < n; ++c)
            colours.push_back(c + 1);
        Cameras(s, colours, 100, 2100);
        SortByTime(s);
        const auto frames = Convert("grid" + std::to_string(n), s, 2200, 1, 2 * kW, 2 * kH);
        ASSERT_GE(frames.size(), 15u);
        const auto& last = frames.back();
        const auto tiles = ZEV_GridTiles(n, a, 2 * kW, 2 * kH);
        // The first six channels in slot order, tile by tile; the seventh is nowhere.
        for (int t = 0; t < std::min(n, 6); ++t)
            EXPECT_EQ(NumberAt(last, 2 * kW, tiles[static_cast<size_t>(t)]), t + 1) << "tile " << t;
        if (n == 2) {
            // The row is centred: black above and below it.
            EXPECT_LT(LumaAt(last, 2 * kW, kW, 20), 24);
            EXPECT_LT(LumaAt(last, 2 * kW, kW, 2 * kH - 20), 24);
        }
        if (n == 3) {
            EXPECT_LT(LumaAt(last, 2 * kW, kW + kW / 2, kH + kH / 2), 24); // the fourth tile's place
        }
        for (const auto& frame : frames)
            for (int x = 4; x < 2 * kW; x += 8)
                ASSERT_NE(NumberOfLuma(LumaAt(frame, 2 * kW, x, kH, 4)), 7) << "channel 7 drawn";
    }
}

TEST_F(SessionConvert, LayoutZeroShowsChannelZeroAloneWithEveryChannelsAudio)
{
    Session s(Configuration(2, 5, 6, kW, kH, 10));
    Cameras(s, {2, 5}, 100, 3100);
    ScreenStream screen(s);
    for (uint32_t t = 100; t < 3100; t += 500)
        screen.Blocks(t, 200, 100, 240);
    const auto a = AudioPayloads(5, 64, Sine(48000, 3.0, 500, 8000));
    const auto b = AudioPayloads(5, 64, Sine(48000, 3.0, 1100, 8000));
    for (uint32_t k = 0; k < a.size(); ++k) {
        s.Audio(0, 100 + 80 * k, a[k]);
        s.Audio(1, 105 + 80 * k, b[k]);
    }
    SortByTime(s);
    const auto frames = Convert("layout0", s, 3200, 0, kW, kH);
    ASSERT_GE(frames.size(), 20u);
    for (size_t f = 2; f < frames.size(); ++f)
        ASSERT_EQ(NumberAt(frames[f], kW, {0, 0, kW, kH}), 2) << "frame " << f;
    const std::vector<int16_t> audio = DecodedAudio(out, dir.path() / "a.raw");
    EXPECT_GT(ToneShare(audio, 48000, 48000, 500), 0.3);
    EXPECT_GT(ToneShare(audio, 48000, 48000, 1100), 0.3);
}

TEST_F(SessionConvert, AStalledCameraIsRepeatedToKeepUpWithTheSound)
{
    // The camera sends colour 1 for a second, stalls for two, then sends colour 3; the microphone
    // talks all the time.
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    Cameras(s, {1}, 100, 1100);
    const std::vector<Bytes> late = ColourPayloads(6, kW, kH, 300, 10, std::vector<int>(10, 3));
    for (uint32_t f = 0; f < late.size(); ++f)
        s.Video(0, 3100 + 100 * f, VideoType(6), late[f]);
    const auto tone = AudioPayloads(5, 64, Sine(48000, 4.0, 500, 8000));
    for (uint32_t k = 0; k < tone.size(); ++k)
        s.Audio(0, 100 + 80 * k, tone[k]);
    SortByTime(s);
    const auto frames = Convert("stalled", s, 4200, 1, 2 * kW, 2 * kH);
    // Ten frames a second all through, the stall filled with the last picture.
    EXPECT_NEAR(static_cast<double>(frames.size()), 40, 4);
    ASSERT_GE(frames.size(), 36u);
    EXPECT_EQ(NumberAt(frames[20], 2 * kW, {0, 0, 2 * kW, 2 * kH}), 1);
    EXPECT_EQ(NumberAt(frames.back(), 2 * kW, {0, 0, 2 * kW, 2 * kH}), 3);
}

TEST_F(SessionConvert, LayoutOutsideTheTableFailsOnlyOnceTheConfigurationIsLoaded)
{
    for (int layout : {6, -1}) {
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {1}, 100, 600);
        const fs::path source = Write("bad.ivc", s.Build(700));
        const fs::path target = dir.path() / "bad.mp4";
        EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                      t.Convert(source.string(), target.string(), layout, 0, kZEV_SessionNoEnd);
                  }),
                  "error|layout index error. See help for available layouts")
            << layout;
        // Without the configuration nothing is set up, and the run ends.
        s.Records().erase(s.Records().begin());
        const fs::path unloaded = Write("unloaded.ivc", s.Build(700));
        EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                      t.Convert(unloaded.string(), target.string(), layout, 0, kZEV_SessionNoEnd);
                  }),
                  "end|" + target.string())
            << layout;
    }
}

TEST_F(SessionConvert, ASilentChannelLeavesTheGridAndItsPlaceTurnsBlack)
{
    Session s(Configuration(3, 5, 6, kW, kH, 10));
    Cameras(s, {1, 2, 3}, 100, 3100, {3100, 3100, 1100});
    SortByTime(s);
    const auto frames = Convert("silent", s, 3200, 1, 2 * kW, 2 * kH);
    ASSERT_GE(frames.size(), 25u);
    const float a = static_cast<float>(kW) / kH;
    const auto three = ZEV_GridTiles(3, a, 2 * kW, 2 * kH);
    const auto two = ZEV_GridTiles(2, a, 2 * kW, 2 * kH);
    // At 0.8 s the third channel is in the lower left tile.
    EXPECT_EQ(NumberAt(frames[7], 2 * kW, three[2]), 3);
    const auto& last = frames.back();
    EXPECT_EQ(NumberAt(last, 2 * kW, two[0]), 1);
    EXPECT_EQ(NumberAt(last, 2 * kW, two[1]), 2);
    EXPECT_LT(LumaAt(last, 2 * kW, kW / 2, 2 * kH - 16), 24);
}

TEST_F(SessionConvert, ScreenLayoutsPlaceTheScreen)
{
    const double bright = GreyLuma(240);
    {
        // Layout 3: the screen fitted over the picture; the camera is decoded but not shown.
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {2}, 100, 2100);
        ScreenStream screen(s);
        for (uint32_t t = 100; t < 2100; t += 200)
            screen.Blocks(t, 200, 100, 240);
        SortByTime(s);
        const auto frames = Convert("layout3", s, 2200, 3, 1280, 768);
        ASSERT_FALSE(frames.empty());
        const auto& last = frames.back();
        EXPECT_NEAR(LumaAt(last, 1280, 640, 384), bright, 8);
        EXPECT_LT(LumaAt(last, 1280, 640, 32), 24); // above the 1280 x 640 screen
        EXPECT_LT(LumaAt(last, 1280, 640, 740), 24);
    }
    {
        // Layout 2: the screen is the first tile, the camera the second.
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {2}, 100, 2100);
        ScreenStream screen(s);
        for (uint32_t t = 100; t < 2100; t += 200)
            screen.Blocks(t, 200, 100, 240);
        SortByTime(s);
        const auto frames = Convert("layout2", s, 2200, 2, 2 * kW, 2 * kH);
        ASSERT_FALSE(frames.empty());
        const auto& last = frames.back();
        EXPECT_NEAR(LumaAt(last, 2 * kW, kW / 2, kH), bright, 8);
        EXPECT_EQ(NumberAt(last, 2 * kW, ZEV_GridTiles(2, static_cast<float>(kW) / kH, 2 * kW, 2 * kH)[1]),
                  2);
    }
    // Layout 4: the screen over the picture, the cameras' thumbnails along the bottom. The screen is
    // shared from 0.4 s into the session; its pictures come between the cameras' (each leads a frame
    // of its own) or just after them (due with a camera's picture, so not composed by themselves:
    // the cameras' frames carry the screen).
    for (const uint32_t phase : {50u, 20u}) {
        SCOPED_TRACE("layout 4, the screen " + std::to_string(phase) + " ms after the cameras");
        Session s(Configuration(3, 5, 6, kW, kH, 10));
        Cameras(s, {1, 2, 3}, 100, 2100);
        ScreenStream screen(s);
        for (uint32_t t = 500 + phase; t < 2100; t += 200)
            screen.Blocks(t, 200, 100, 240);
        SortByTime(s);
        const auto frames = Convert("layout4_" + std::to_string(phase), s, 2200, 4, 1280, 768);
        ASSERT_GE(frames.size(), 15u);
        const auto row = ZEV_ThumbnailRow(3, static_cast<float>(kW) / kH, 1280, 768);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[1].x, 196);
        // Every picture after the one the first screen picture is due in.
        for (size_t f = 6; f < frames.size(); ++f) {
            SCOPED_TRACE("picture " + std::to_string(f));
            EXPECT_NEAR(LumaAt(frames[f], 1280, 640, 300), bright, 8);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(NumberAt(frames[f], 1280, row[i]), static_cast<int>(i) + 1) << i;
            EXPECT_NEAR(LumaAt(frames[f], 1280, 3 * 196 + 40, 690), bright, 8); // past the last thumbnail
        }
    }
    {
        // Layout 5: only the picture on the port below the base.
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {2}, 100, 2100);
        ScreenStream shared(s);
        ScreenStream other(s, kBasePort - 4);
        for (uint32_t t = 100; t < 2100; t += 200) {
            shared.Blocks(t, 200, 100, 240);
            other.Blocks(t + 1, 100, 100, 120);
        }
        SortByTime(s);
        const auto frames = Convert("layout5", s, 2200, 5, 1280, 768);
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(LumaAt(frames.back(), 1280, 640, 384), GreyLuma(120), 8);
        EXPECT_LT(LumaAt(frames.back(), 1280, 100, 384), 24);
    }
}

TEST_F(SessionConvert, SizesAndFittingOnTheWrittenPictures)
{
    // Layouts 1 and 2 double a small conference picture and halve a large one.
    for (const auto& [width, height, layout, outWidth, outHeight] :
         std::vector<std::tuple<int, int, int, int, int>>{
             {352, 288, 1, 704, 576}, {352, 288, 2, 704, 576}, {1280, 720, 1, 640, 360}}) {
        SCOPED_TRACE(std::to_string(width) + " layout " + std::to_string(layout));
        Session s(Configuration(1, 5, 6, width, height, 10));
        const std::vector<Bytes> video = ColourPayloads(6, width, height, 300, 10, std::vector<int>(5, 4));
        for (uint32_t f = 0; f < video.size(); ++f)
            s.Video(0, 100 + 100 * f, VideoType(6), video[f]);
        const auto frames = Convert("size" + std::to_string(width) + "_" + std::to_string(layout), s, 700,
                                    layout, outWidth, outHeight);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(NumberAt(frames.back(), outWidth, {0, 0, outWidth, outHeight}), 4);
    }
    // A screen taller than wide (aspect 0.5) fills the height: 384 x 768 from x 448.
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    ScreenStream screen(s);
    for (uint32_t t = 100; t < 1100; t += 200)
        screen.Blocks(t, 100, 200, 240);
    const auto frames = Convert("tall", s, 1200, 3, 1280, 768);
    ASSERT_FALSE(frames.empty());
    const auto& last = frames.back();
    EXPECT_NEAR(LumaAt(last, 1280, 640, 384), GreyLuma(240), 8);
    EXPECT_NEAR(LumaAt(last, 1280, 452, 384), GreyLuma(240), 8);
    EXPECT_NEAR(LumaAt(last, 1280, 828, 384), GreyLuma(240), 8);
    EXPECT_LT(LumaAt(last, 1280, 440, 384), 24);
    EXPECT_LT(LumaAt(last, 1280, 840, 384), 24);
}

TEST_F(SessionConvert, ScreenAgesAfterTwoSecondsAndASizeChangeClearsIt)
{
    {
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {2}, 100, 4100);
        ScreenStream screen(s);
        for (uint32_t t = 100; t < 1100; t += 200)
            screen.Blocks(t, 200, 100, 240);
        SortByTime(s);
        const auto frames = Convert("aged", s, 4200, 3, 1280, 768);
        ASSERT_GE(frames.size(), 35u);
        EXPECT_NEAR(LumaAt(frames[20], 1280, 640, 384), GreyLuma(240), 8); // 2.1 s: still shown
        EXPECT_LT(LumaAt(frames.back(), 1280, 640, 384), 24);
    }
    {
        Session s(Configuration(1, 5, 6, kW, kH, 10));
        Cameras(s, {2}, 100, 2100);
        ScreenStream screen(s);
        for (uint32_t t = 100; t < 1000; t += 200)
            screen.Blocks(t, 200, 100, 240);
        for (uint32_t t = 1100; t < 2100; t += 200)
            screen.Blocks(t, 100, 100, 120);
        SortByTime(s);
        const auto frames = Convert("resized", s, 2200, 3, 1280, 768);
        ASSERT_FALSE(frames.empty());
        const auto& last = frames.back();
        EXPECT_NEAR(LumaAt(last, 1280, 640, 384), GreyLuma(120), 8);
        EXPECT_LT(LumaAt(last, 1280, 100, 384), 24); // the wide screen's place
    }
}

TEST_F(SessionConvert, WithAnOldVideoCodecTheScreenIsComposedOncePerFrameDuration)
{
    // A screen picture every 20 ms (two blocks each) at 10 frames a second: with conference video
    // codec 2 at most one composition per 100 ms, with codec 6 one per decoded block.
    for (const auto& [codec, low, high] :
         std::vector<std::tuple<uint32_t, size_t, size_t>>{{2, 15, 22}, {6, 150, 210}}) {
        SCOPED_TRACE(codec);
        Session s(Configuration(1, 5, codec, kW, kH, 10));
        ScreenStream screen(s);
        for (uint32_t t = 100; t < 2100; t += 20)
            screen.Blocks(t, 200, 100, 240);
        SortByTime(s);
        const auto frames = Convert("paced" + std::to_string(codec), s, 2200, 3, 1280, 768);
        EXPECT_GE(frames.size(), low);
        EXPECT_LE(frames.size(), high);
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(LumaAt(frames.back(), 1280, 640, 384), GreyLuma(240), 8);
    }
}

TEST_F(SessionConvert, ScreenInACodecModeIsDecodedByTheImageManager)
{
    // Mode 5 carries the screen as VP8 frames.
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    ScreenStream screen(s);
    const std::vector<Bytes> frames = ColourPayloads(6, 320, 160, 300, 10, std::vector<int>(20, 6));
    for (uint32_t f = 0; f < frames.size(); ++f)
        screen.Frame(100 + 100 * f, ScreenFrame(5, 4, 320, 160, 320 * 160 * 4, 0, frames[f]));
    SortByTime(s);
    const auto pictures = Convert("mode5", s, 2200, 3, 1280, 768);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(NumberOfLuma(LumaAt(pictures.back(), 1280, 640, 384)), 6);
    EXPECT_LT(LumaAt(pictures.back(), 1280, 640, 40), 24); // 1280 x 640 from y 64
}

// Solid pictures of colour numbers[i] through the partitioning VP8 encoder (codec index 12): per
// picture its partitions, each led by its marker.
std::vector<std::vector<Bytes>> ColourPartitions(int width, int height, const std::vector<int>& numbers)
{
    CZEV_VideoEncoder encoder;
    OpenVideoEncoder(encoder, 12, width, height, 300, 10);
    const int luma = width * height;
    const int chroma = width / 2 * (height / 2);
    Bytes picture(static_cast<size_t>(luma + 2 * chroma), 128);
    const uint8_t* planes[4] = {picture.data(), picture.data() + luma, picture.data() + luma + chroma,
                                nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    std::vector<std::vector<Bytes>> out;
    for (int number : numbers) {
        std::fill(picture.begin(), picture.begin() + luma, LumaOf(number));
        if (encoder.EncodePartitions(planes, strides) != 0)
            return {};
        std::vector<Bytes> partitions;
        Bytes buffer(1 << 20);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        while (encoder.GetNextPartition(buffer.data(), &length, &key) == 0) {
            partitions.emplace_back(buffer.begin(), buffer.begin() + length);
            length = static_cast<uint32_t>(buffer.size());
        }
        out.push_back(partitions);
    }
    return out;
}

TEST_F(SessionConvert, ScreenInModeNineIsGatheredFromItsPartitions)
{
    // Mode 9 carries each VP8 frame of the screen as several partitions, one screen packet each.
    const auto encoded = ColourPartitions(320, 160, std::vector<int>(20, 6));
    ASSERT_EQ(encoded.size(), 20u);
    for (const auto& partitions : encoded)
        ASSERT_GE(partitions.size(), 2u) << "a frame in one partition shows nothing of the gathering";
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    ScreenStream screen(s);
    for (uint32_t f = 0; f < encoded.size(); ++f) {
        std::vector<Bytes> packets;
        for (const Bytes& partition : encoded[f])
            packets.push_back(ScreenFrame(9, 4, 320, 160, 320 * 160 * 4, 0, partition));
        // A partition shorter than its marker is passed over, within the frame as before it.
        packets.insert(packets.begin() + 1, ScreenFrame(9, 4, 320, 160, 320 * 160 * 4, 0, Bytes{1, 2}));
        screen.Partitions(100 + 100 * f, packets);
    }
    SortByTime(s);
    const auto pictures = Convert("mode9", s, 2200, 3, 1280, 768);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(NumberOfLuma(LumaAt(pictures.back(), 1280, 640, 384)), 6);
    EXPECT_LT(LumaAt(pictures.back(), 1280, 640, 40), 24); // 1280 x 640 from y 64
}

TEST_F(SessionConvert, DamagedFramesScreenHeadersAndForeignTypesArePassedOver)
{
    Session s(Configuration(2, 5, 6, kW, kH, 10));
    Cameras(s, {1, 2}, 100, 2100);
    ScreenStream screen(s);
    const Bytes block = GreyBlock(240);
    for (uint32_t t = 100; t < 2100; t += 100) {
        // A screen larger than any sharing side, and an image size that is not the picture's.
        screen.Frame(t, ScreenFrame(1, 4, 8000, 100, 8000u * 100 * 4, 0, block));
        screen.Frame(t + 1, ScreenFrame(1, 4, 200, 100, 0x7FFFFFF0u, 0, block));
        screen.Frame(t + 2, ScreenFrame(12, 4, 200, 100, 200 * 100 * 4, 0, block));
        Bytes truncated = ScreenFrame(1, 4, 200, 100, 200 * 100 * 4, 0, block);
        truncated.resize(20);
        screen.Frame(t + 3, truncated);
        // A damaged camera frame and a foreign payload type on channel 1's ports.
        Bytes noise(700);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<uint8_t>(i * 37 + t);
        s.Video(1, t + 50, VideoType(6), noise);
        s.Raw({0, t + 51, PortOf(1) + 2, Rtp(99, true, 1, t, 0x99, noise.data(), noise.size())});
        s.Raw({0, t + 52, PortOf(1), Bytes{0x12, 0x34}}); // not even an RTP header
    }
    SortByTime(s);
    const auto frames = Convert("damaged", s, 2200, 2, 2 * kW, 2 * kH);
    ASSERT_GE(frames.size(), 15u);
    const auto tiles = ZEV_GridTiles(2, static_cast<float>(kW) / kH, 2 * kW, 2 * kH);
    EXPECT_EQ(NumberAt(frames.back(), 2 * kW, tiles[0]), 1);
    EXPECT_EQ(NumberAt(frames.back(), 2 * kW, tiles[1]), 2);
}

} // namespace
