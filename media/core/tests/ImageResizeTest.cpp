/*
 * Exercises CZEV_ImageResize from its format tables and allocation through Init, Convert, fills,
 * logo drawing and mirroring. Most tests build a Picture, paint it, run one library call and read
 * pixels back through accessors that honour the strides. Where a fit mode is needed it is set
 * before Init, because Init fixes the rectangle and the flip that Convert then uses. The fixture
 * tests compare Convert with the ffmpeg command line tool, so that program must be found by the
 * shell.
 */
#include "core/ImageResize.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Copies four characters into a terminated array, so the argument needs at least four readable
// characters. The first character ends up in the lowest byte: "I420" gives 0x30323449, where 0x49
// is 'I'.
uint32_t Fourcc(const char* code)
{
    const char name[5] = {code[0], code[1], code[2], code[3], 0};
    return static_cast<uint32_t>(ZEV_Fourcc(name));
}

// A picture owned by the test, allocated the way the library's users allocate theirs.
struct Picture
{
    // The planes start as null so that the destructor has a defined pointer to pass on when
    // AllocImage refuses the request.
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    size_t size = 0;
    int width = 0;
    int height = 0;
    Picture(int w, int h, const char* fourcc) : width(w), height(h)
    {
        // A refused format or size leaves size at 0 and planes[0] null, which AllocImageLayouts
        // relies on. The constructor reports nothing itself.
        size = CZEV_ImageResize::AllocImage(planes, strides, w, h, Fourcc(fourcc));
    }
    // Freeing the first plane is enough because the planes share one block: in a 350x288 I420
    // picture plane 1 starts 384 * 288 bytes after plane 0.
    ~Picture() { ZEV_FreePlanes(planes[0]); }
    // A copy would hold the same plane pointers, and both destructors would free them.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    uint8_t& Y(int x, int y) { return planes[0][static_cast<size_t>(y) * strides[0] + x]; }
    // Chroma is halved in both directions, so luma position (7, 5) reads column 3 of chroma row 2.
    // This accessor and V fit planar 4:2:0 pictures; packed formats have no second plane to index.
    uint8_t& U(int x, int y) { return planes[1][static_cast<size_t>(y / 2) * strides[1] + x / 2]; }
    uint8_t& V(int x, int y) { return planes[2][static_cast<size_t>(y / 2) * strides[2] + x / 2]; }
    const uint8_t* const* In() const { return planes; }
};

// A smooth I420 test picture: luma and chroma gradients.
void Gradient(Picture& p)
{
    // Chroma is written once per luma pixel, so each 2x2 block is stored up to four times and the
    // last write, from the odd row and column, stays.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Luma rises along x and stays in the limited range: at width 320 the last column gets
            // 16 + 319 * 219 / 320 = 234.
            p.Y(x, y) = static_cast<uint8_t>(16 + (x * 219) / p.width);
            // U changes along y while luma and V change along x, so a picture turned upside down
            // differs in U. At height 240 it runs from 64 to 191.
            p.U(x, y) = static_cast<uint8_t>(64 + (y * 128) / p.height);
            p.V(x, y) = static_cast<uint8_t>(192 - (x * 128) / p.width);
        }
}

TEST(ZevImageFormats, FourccTableBothWays)
{
    // The mapping is not one to one, so back holds the code that the reverse lookup returns. IYUV
    // and YV12 both come back as I420, and RGB3 comes back as BGRA. The two full-range J formats
    // are expected to report 0 bits.
    struct Row
    {
        const char* fourcc;
        int format;
        int bits;
        const char* back;
    };
    const Row rows[] = {
        {"I420", AV_PIX_FMT_YUV420P, 12, "I420"}, {"IYUV", AV_PIX_FMT_YUV420P, 12, "I420"},
        {"YV12", AV_PIX_FMT_YUV420P, 12, "I420"}, {"J420", AV_PIX_FMT_YUVJ420P, 0, "J420"},
        {"J422", AV_PIX_FMT_YUVJ422P, 0, "J422"}, {"NV12", AV_PIX_FMT_NV12, 12, "NV12"},
        {"YUY2", AV_PIX_FMT_YUYV422, 16, "YUY2"}, {"YUYV", AV_PIX_FMT_YUYV422, 16, "YUY2"},
        {"UYVY", AV_PIX_FMT_UYVY422, 16, "UYVY"}, {"YVYU", AV_PIX_FMT_YVYU422, 16, "YVYU"},
        {"RGB0", AV_PIX_FMT_RGB8, 8, "RGB0"},     {"RGB1", AV_PIX_FMT_RGB555LE, 16, "RGB1"},
        {"RGB2", AV_PIX_FMT_RGB24, 24, "RGB2"},   {"BGR2", AV_PIX_FMT_BGR24, 24, "BGR2"},
        {"RGB3", AV_PIX_FMT_BGRA, 32, "BGRA"},    {"BGRA", AV_PIX_FMT_BGRA, 32, "BGRA"},
        {"RGBA", AV_PIX_FMT_RGBA, 32, "RGBA"},    {"ARGB", AV_PIX_FMT_ARGB, 32, "ARGB"},
        {"ABGR", AV_PIX_FMT_ABGR, 32, "ABGR"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CZEV_ImageResize::FourccToPixelFormat(Fourcc(row.fourcc)), row.format) << row.fourcc;
        EXPECT_EQ(CZEV_ImageResize::GetBitsPerPixel(Fourcc(row.fourcc)), row.bits) << row.fourcc;
        EXPECT_EQ(CZEV_ImageResize::PixelFormatToFourcc(row.format), Fourcc(row.back)) << row.fourcc;
    }
    EXPECT_EQ(Fourcc("I420"), 0x30323449u);
    // FFmpeg's AV_PIX_FMT_NONE is -1, so unknown codes and a zero code land on the same value as
    // "NONE".
    EXPECT_EQ(CZEV_ImageResize::FourccToPixelFormat(Fourcc("NONE")), -1);
    EXPECT_EQ(CZEV_ImageResize::FourccToPixelFormat(0), -1);
    EXPECT_EQ(CZEV_ImageResize::FourccToPixelFormat(Fourcc("XXXX")), -1);
    // A pixel format without an entry maps to the code "NONE", which the forward lookup turns into
    // -1 again.
    EXPECT_EQ(CZEV_ImageResize::PixelFormatToFourcc(AV_PIX_FMT_GRAY8), Fourcc("NONE"));
}

TEST(ZevImageResize, InitRefusesUnknownFormatsAndOversizedPictures)
{
    CZEV_ImageResize resize;
    // The refusals cover an unknown source format, an unknown target format, a width of 16385 and
    // a height of 0. They share one object, so IsReady afterwards shows that none of them left a
    // scaler behind.
    EXPECT_FALSE(resize.Init(320, 240, Fourcc("NONE"), 320, 240, Fourcc("I420")));
    EXPECT_FALSE(resize.Init(320, 240, Fourcc("I420"), 320, 240, 0));
    EXPECT_FALSE(resize.Init(16385, 240, Fourcc("I420"), 320, 240, Fourcc("I420")));
    EXPECT_FALSE(resize.Init(320, 240, Fourcc("I420"), 320, 0, Fourcc("I420")));
    EXPECT_FALSE(resize.IsReady());
    // Convert without a scaler does nothing.
    Picture in(16, 16, "I420");
    Picture out(16, 16, "I420");
    // The value 77 is a marker: any write by Convert to the first pixel would replace it.
    out.Y(0, 0) = 77;
    resize.Convert(in.In(), in.strides, out.planes, out.strides);
    EXPECT_EQ(out.Y(0, 0), 77);
}

TEST(ZevImageResize, UnchangedInitKeepsTheScaler)
{
    CZEV_ImageResize resize;
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 320, 240, Fourcc("BGRA")));
    EXPECT_TRUE(resize.GetFlip());
    // Init turned the flip on for I420 to BGRA. Switching it off by hand makes a rebuild visible,
    // since a rebuild would turn it on again.
    resize.SetFlip(false); // an owner's own flip setting
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 320, 240, Fourcc("BGRA")));
    EXPECT_FALSE(resize.GetFlip()); // nothing was rebuilt
    // A changed target size forces a rebuild, which discards the manual flip setting. The
    // horizontal scale is target over source, 160 / 320 = 0.5.
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 160, 120, Fourcc("BGRA")));
    EXPECT_TRUE(resize.GetFlip());
    EXPECT_DOUBLE_EQ(resize.GetScaleX(), 0.5);
    // Only the target format differs from the previous call, and that is enough to rebuild: a YUV
    // target from a YUV source needs no flip.
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 160, 120, Fourcc("I420")));
    EXPECT_FALSE(resize.GetFlip());
}

// A file that cannot be opened gives an empty vector, so callers must check the size before they
// index into the result.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ZevImageAgainstFfmpeg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel test processes and different tests out of
        // each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("zev-image-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    // GoogleTest runs TearDown even after a failed ASSERT in the test body, so the folder is
    // removed then too.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The ffmpeg CLI's own conversion of the raw I420 picture.
    std::vector<uint8_t> Reference(const Picture& in, const std::string& filter, const char* format)
    {
        const auto input = folder / "in.yuv";
        const auto output = folder / "out.raw";
        {
            // The inner block closes the stream before ffmpeg starts. Otherwise the tail of the
            // picture could still sit in the stream's buffer.
            std::ofstream raw(input, std::ios::binary);
            // Rows are written one at a time without stride padding, because rawvideo input is
            // expected to be tightly packed. A 320x240 picture becomes 320 * 240 * 3 / 2 = 115200
            // bytes.
            for (int y = 0; y < in.height; ++y)
                raw.write(
                    reinterpret_cast<const char*>(in.planes[0] + static_cast<size_t>(y) * in.strides[0]),
                    in.width);
            // The halves round down, so the picture needs even dimensions. With an odd size the
            // file would be shorter than the frame ffmpeg expects, as it rounds chroma up.
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < in.height / 2; ++y)
                    raw.write(
                        reinterpret_cast<const char*>(in.planes[p] + static_cast<size_t>(y) * in.strides[p]),
                        in.width / 2);
        }
        // The paths and the filter stand in single quotes for the shell, so neither may contain
        // one. The -y option lets a second call overwrite out.raw.
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
                                    std::to_string(in.width) + "x" + std::to_string(in.height) + " -i '" +
                                    input.string() + "' -vf '" + filter + "' -sws_flags bicubic -pix_fmt " +
                                    format + " -f rawvideo '" + output.string() + "'";
        // ASSERT macros return void and cannot be used in a function with a result. A failed
        // command is recorded here, and the caller's size check then stops the test.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(output);
    }

    std::filesystem::path folder;
};

TEST_F(ZevImageAgainstFfmpeg, I420ToBgraIsBottomUpAndMatchesTheCli)
{
    Picture in(320, 240, "I420");
    Gradient(in);
    Picture out(320, 240, "BGRA");
    CZEV_ImageResize resize;
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 320, 240, Fourcc("BGRA")));
    ASSERT_TRUE(resize.GetFlip());
    resize.Convert(in.In(), in.strides, out.planes, out.strides);
    // The CLI writes top-down: flip it to compare.
    const auto expected = Reference(in, "vflip", "bgra");
    // This must be an ASSERT, since the loop below indexes the vector without further checks.
    ASSERT_EQ(expected.size(), 320u * 240u * 4u);
    // Holds the largest difference over all bytes, alpha included. The two buffers need separate
    // row steps: the library's stride for out, and 320 * 4 = 1280 packed bytes for the reference.
    int worst = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 4; ++x)
            worst = std::max(worst, std::abs(out.planes[0][static_cast<size_t>(y) * out.strides[0] + x] -
                                             expected[static_cast<size_t>(y) * 1280 + x]));
    // Up to 3 levels of difference are accepted, which leaves room for rounding between two
    // separately configured conversions.
    EXPECT_LE(worst, 3);
}

TEST_F(ZevImageAgainstFfmpeg, StretchScalesLikeTheCli)
{
    Picture in(320, 240, "I420");
    Gradient(in);
    Picture out(200, 100, "I420");
    CZEV_ImageResize resize;
    // The source is 4:3 and the target 2:1. Stretching uses the whole source and distorts it, as
    // the plain scale filter does; a cropping mode would shift the gradient.
    resize.SetFitMode(CZEV_ImageResize::kStretch);
    ASSERT_TRUE(resize.Init(320, 240, Fourcc("I420"), 200, 100, Fourcc("I420")));
    resize.Convert(in.In(), in.strides, out.planes, out.strides);
    const auto expected = Reference(in, "scale=200:100:flags=bicubic", "yuv420p");
    // 200 * 100 luma bytes plus two quarter-size chroma planes make 30000 bytes. Luma comes first,
    // so y * 200 + x addresses it directly; chroma is not compared.
    ASSERT_EQ(expected.size(), 200u * 100u * 3u / 2u);
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            worst = std::max(worst, std::abs(out.Y(x, y) - expected[static_cast<size_t>(y) * 200 + x]));
    EXPECT_LE(worst, 3);
}

TEST(ZevImageResize, FitInsideLeavesBlackBars)
{
    Picture in(640, 480, "I420");
    CZEV_ImageResize::FillImage(in.planes, in.strides, 480, Fourcc("I420"), 0); // white
    Picture out(352, 288, "I420");
    // The target starts in the colour of fill mode 2, luma 135, so bars of 16 and 128 can only
    // come from Convert painting them.
    CZEV_ImageResize::FillImage(out.planes, out.strides, 288, Fourcc("I420"), 2);
    CZEV_ImageResize resize;
    resize.SetFitMode(CZEV_ImageResize::kFitInside);
    ASSERT_TRUE(resize.Init(640, 480, Fourcc("I420"), 352, 288, Fourcc("I420")));
    // In this mode the rectangle lies in the target. The width limits the scale: 352 / 640 = 0.55,
    // the height becomes 264, and (288 - 264) / 2 = 12 rows remain above and below.
    const ZEV_Rect rect = resize.GetRect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 12);
    EXPECT_EQ(rect.right, 352);
    EXPECT_EQ(rect.bottom, 276);
    resize.Convert(in.In(), in.strides, out.planes, out.strides);
    // Right and bottom are exclusive: row 275 is the last picture row and row 276 the first bar
    // row. Rows 11 and 12 check the same border at the top. The picture rows get a tolerance of 2,
    // the bars none.
    for (int x = 0; x < 352; x += 7) {
        EXPECT_EQ(out.Y(x, 0), 16);
        EXPECT_EQ(out.Y(x, 11), 16);
        EXPECT_EQ(out.U(x, 11), 128);
        EXPECT_EQ(out.Y(x, 276), 16);
        EXPECT_EQ(out.V(x, 287), 128);
        EXPECT_NEAR(out.Y(x, 12), 235, 2);
        EXPECT_NEAR(out.Y(x, 275), 235, 2);
    }
}

TEST(ZevImageResize, CropTakesTheCentredSourceArea)
{
    // Columns outside 26..611 are bright: none of them may reach the picture.
    Picture in(640, 480, "I420");
    // Fill mode 1 gives luma 16, the dark level against which the bright side columns stand out.
    CZEV_ImageResize::FillImage(in.planes, in.strides, 480, Fourcc("I420"), 1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 26 || x >= 612)
                in.Y(x, y) = 235;
    Picture out(352, 288, "I420");
    CZEV_ImageResize resize;
    // No fit mode is set here, so this also pins the default, which crops.
    ASSERT_TRUE(resize.Init(640, 480, Fourcc("I420"), 352, 288, Fourcc("I420")));
    // When cropping, the rectangle lies in the source and has the target's shape. 480 * 352 / 288
    // is about 586.7, and the kept width is 612 - 26 = 586. FitRectCases expects the same numbers
    // for 352x288 in 640x480.
    const ZEV_Rect rect = resize.GetRect();
    EXPECT_EQ(rect.left, 26);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 612);
    EXPECT_EQ(rect.bottom, 478);
    EXPECT_FALSE(resize.GetFlip());
    resize.Convert(in.In(), in.strides, out.planes, out.strides);
    // The outermost target columns are the ones closest to the bright area. One bright column
    // blended in would lift them well above 20.
    for (int y = 0; y < 288; y += 5) {
        EXPECT_LE(out.Y(0, y), 20) << y;
        EXPECT_LE(out.Y(351, y), 20) << y;
    }
}

TEST(ZevImageResize, RgbSourcesAreReadBottomUp)
{
    // A 24-bit source (padded copy) whose first stored row is red and the rest black: the
    // picture's last row holds the red.
    const int w = 33, h = 9;
    // Rows are 99 bytes long with no padding, so Convert has to cope with a stride that is no
    // multiple of 4.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3 * h, 0);
    for (int x = 0; x < w; ++x)
        rgb[static_cast<size_t>(x) * 3] = 255; // R of row 0
    Picture out(w + 1, h + 1, "I420");
    // The flip belongs to the RGB source and not to the fit mode, so the three modes must agree,
    // including the one that leaves YUV sources unflipped.
    for (int mode : {CZEV_ImageResize::kStretch, CZEV_ImageResize::kCrop, CZEV_ImageResize::kCropNoYuvFlip}) {
        CZEV_ImageResize resize;
        resize.SetFitMode(mode);
        ASSERT_TRUE(resize.Init(w, h, Fourcc("RGB2"), 34, 10, Fourcc("I420")));
        ASSERT_TRUE(resize.GetFlip());
        // The source is plain caller memory with one plane; the unused entries are null with
        // stride 0.
        const uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {w * 3, 0, 0, 0};
        resize.Convert(planes, strides, out.planes, out.strides);
        // V carries the red. The red row is one ninth of the source, while the last chroma row
        // covers a fifth of the target, so red is diluted there and the check asks for a rise of
        // 40 instead of the full value.
        EXPECT_GT(out.V(16, 9), out.V(16, 0) + 40) << mode;
        EXPECT_NEAR(out.V(16, 0), 128, 8) << mode;
    }
}

TEST(ZevImageResize, CropModeThreeDoesNotFlipYuvSources)
{
    Picture in(64, 64, "I420");
    CZEV_ImageResize::FillImage(in.planes, in.strides, 64, Fourcc("I420"), 1);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 8; ++y)
            in.Y(x, y) = 235; // bright top
    // Both modes convert the same picture, so the flip is the only difference expected. With kCrop
    // the first stored row is the dark bottom of the picture, with kCropNoYuvFlip its bright top.
    for (auto [mode, topIsBright] :
         {std::pair{CZEV_ImageResize::kCrop, false}, std::pair{CZEV_ImageResize::kCropNoYuvFlip, true}}) {
        Picture out(64, 64, "BGRA");
        CZEV_ImageResize resize;
        resize.SetFitMode(mode);
        ASSERT_TRUE(resize.Init(64, 64, Fourcc("I420"), 64, 64, Fourcc("BGRA")));
        resize.Convert(in.In(), in.strides, out.planes, out.strides);
        // Byte 129 is the green byte of pixel 32. The chroma is neutral, so green follows luma:
        // 235 expands to about 255 and 16 to about 0, far from the threshold of 200 on either
        // side.
        const uint8_t firstStoredRow = out.planes[0][32 * 4 + 1];
        EXPECT_EQ(firstStoredRow > 200, topIsBright) << mode;
    }
}

TEST(ZevImageResize, FitRectCases)
{
    struct Case
    {
        int aw, ah, bw, bh;
        ZEV_Rect rect;
    };
    // The first size is fitted into the second and centred. For 480x640 in 352x288 the height
    // limits: 288 * 480 / 640 = 216 columns, (352 - 216) / 2 = 68 on the left, and 68 + 216 = 284
    // on the right. Equal shapes fill the whole area.
    const Case cases[] = {
        {1920, 1080, 2560, 1440, {0, 0, 2560, 1440}}, {640, 480, 352, 288, {0, 12, 352, 276}},
        {352, 288, 640, 480, {26, 0, 612, 478}},      {480, 640, 352, 288, {68, 0, 284, 288}},
        {100, 100, 100, 100, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        ZEV_Rect rect;
        CZEV_ImageResize::GetFitRect(c.aw, c.ah, c.bw, c.bh, rect);
        EXPECT_EQ(rect.left, c.rect.left) << c.aw << "x" << c.ah << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(rect.top, c.rect.top);
        EXPECT_EQ(rect.right, c.rect.right);
        EXPECT_EQ(rect.bottom, c.rect.bottom);
    }
}

TEST(ZevImageResize, AllocImageLayouts)
{
    struct Case
    {
        const char* fourcc;
        int w, h;
        std::array<int, 3> strides;
        size_t size;
    };
    // Strides are rounded up to multiples of 64. For I420 at 350x288 luma takes 384 * 288 = 110592
    // bytes and the two chroma planes 192 * 144 each, 165888 in total. RGB2 at width 16 needs 48
    // bytes a row and gets 64.
    const Case cases[] = {
        {"I420", 350, 288, {384, 192, 192}, 165888}, {"NV12", 100, 10, {128, 128, 0}, 1920},
        {"RGB0", 65, 2, {128, 0, 0}, 256},           {"YUY2", 32, 3, {64, 0, 0}, 192},
        {"RGB1", 33, 1, {128, 0, 0}, 128},           {"RGB2", 16, 2, {64, 0, 0}, 128},
        {"ABGR", 17, 2, {128, 0, 0}, 256},
    };
    for (const Case& c : cases) {
        Picture p(c.w, c.h, c.fourcc);
        EXPECT_EQ(p.size, c.size) << c.fourcc;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.strides[i], c.strides[static_cast<size_t>(i)]) << c.fourcc;
        // The first plane must start on a 64-byte boundary, whatever the format.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.planes[0]) % 64, 0u);
    }
    Picture i420(350, 288, "I420");
    // The planes follow each other without a gap, U before V.
    EXPECT_EQ(i420.planes[1] - i420.planes[0], 384 * 288);
    EXPECT_EQ(i420.planes[2] - i420.planes[1], 192 * 144);
    for (auto [w, h, fourcc] :
         {std::tuple{16, 16, "NONE"}, std::tuple{16385, 16, "I420"}, std::tuple{0, 16, "BGRA"}}) {
        // An unknown format, an excessive width and a zero width allocate nothing, and the
        // destructor then runs with a null plane.
        Picture none(w, h, fourcc);
        EXPECT_EQ(none.size, 0u);
        EXPECT_EQ(none.planes[0], nullptr);
    }
    // Odd heights: whole chroma rows fit (ASan).
    Picture odd(31, 15, "I420");
    // Fifteen rows need eight chroma rows. V is the last plane, so if the height were halved
    // downwards to 7 this write would run past the end of the block.
    std::memset(odd.planes[2], 1, static_cast<size_t>(odd.strides[2]) * 8);
}

TEST(ZevImageResize, FillTable)
{
    // Each family of formats has its own reading of the mode. Mode 7 gives I420 the colour of mode
    // 2, but gives packed YUV the white of mode 0. The field other is the byte expected in BGRA.
    struct Case
    {
        int mode;
        std::array<uint8_t, 3> yuv;
        uint32_t uyvy;
        uint32_t yuy2;
        uint8_t other;
    };
    // The words are read little-endian. 0x8761879F is stored as 9F 87 61 87, which is U 159, Y
    // 135, V 97, Y 135 in UYVY; YUY2 holds the same colour as 87 9F 87 61. White has luma 255 in
    // packed formats but 235 in I420.
    const Case cases[] = {
        {0, {235, 128, 128}, 0xFF80FF80u, 0x80FF80FFu, 255},
        {1, {16, 128, 128}, 0x10801080u, 0x80108010u, 0},
        {2, {135, 159, 97}, 0x8761879Fu, 0x61879F87u, 255},
        {7, {135, 159, 97}, 0xFF80FF80u, 0x80FF80FFu, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Picture yuv(8, 6, "I420");
        CZEV_ImageResize::FillImage(yuv.planes, yuv.strides, 6, Fourcc("I420"), c.mode);
        EXPECT_EQ(yuv.Y(7, 5), c.yuv[0]);
        EXPECT_EQ(yuv.U(7, 5), c.yuv[1]);
        EXPECT_EQ(yuv.V(0, 0), c.yuv[2]);
        for (auto [fourcc, word] : {std::pair{"UYVY", c.uyvy}, std::pair{"YUY2", c.yuy2}}) {
            Picture packed(8, 2, fourcc);
            CZEV_ImageResize::FillImage(packed.planes, packed.strides, 2, Fourcc(fourcc), c.mode);
            uint32_t got = 0;
            // Reads the second pixel pair of the second row, so a fill that stopped after one
            // group or one row would be noticed.
            std::memcpy(&got, packed.planes[0] + packed.strides[0] + 4, 4);
            EXPECT_EQ(got, word) << fourcc;
        }
        Picture rgb(8, 2, "BGRA");
        CZEV_ImageResize::FillImage(rgb.planes, rgb.strides, 2, Fourcc("BGRA"), c.mode);
        // With 8 pixels of 4 bytes, offset 31 is the last byte of the second row, an alpha byte.
        // Alpha is therefore filled like the colours, with 0 for black.
        EXPECT_EQ(rgb.planes[0][rgb.strides[0] + 31], c.other);
    }
}

// Rows and columns of the picture's luma that differ from the background.
ZEV_Rect Touched(Picture& p, uint8_t background)
{
    // The bounds are inclusive, unlike those of GetRect. If no pixel differs, the start values
    // come back, with left greater than right.
    ZEV_Rect r{INT32_MAX, INT32_MAX, -1, -1};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.Y(x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x);
                r.bottom = std::max(r.bottom, y);
            }
    return r;
}

TEST(ZevImageResize, LogoSitsBottomRightAndPulses)
{
    CZEV_ImageResize resize;
    Picture scratch(352, 288, "I420");
    // The first call blends with weight 0 (nothing visible) and starts the pulse.
    resize.DrawLogo(scratch.planes, scratch.strides, 352, 288, Fourcc("I420"), 352, 288);
    EXPECT_EQ(resize.GetLogoWeight(), 2);
    // These calls bring the count to 201. The weight moves by 2 per call, so the logo is well
    // visible for the next one.
    for (int i = 0; i < 200; ++i)
        resize.DrawLogo(scratch.planes, scratch.strides, 352, 288, Fourcc("I420"), 352, 288);
    // A fresh picture is needed because scratch has collected the blends of all earlier calls.
    Picture p(352, 288, "I420");
    CZEV_ImageResize::FillImage(p.planes, p.strides, 288, Fourcc("I420"), 1);
    resize.DrawLogo(p.planes, p.strides, 352, 288, Fourcc("I420"), 352, 288);
    // The logo covers 120 columns and 20 rows. Asked for position (352, 288), it is moved back
    // inside and leaves one column and one row free at the right and bottom edges.
    const ZEV_Rect r = Touched(p, 16);
    EXPECT_EQ(r.left, 231);
    EXPECT_EQ(r.right, 350);
    EXPECT_EQ(r.top, 267);
    EXPECT_EQ(r.bottom, 286);
    EXPECT_GT(p.U(231, 267), 16);
    // 128 calls up to 256, one more at the top, then down again.
    EXPECT_EQ(resize.GetLogoWeight(), 256 - 2 * (202 - 129));
}

TEST(ZevImageResize, LogoOnTinyPicturesStaysInside)
{
    // Pictures narrower or lower than the logo: drawn clipped from the top left, never before the
    // buffer (ASan would report it).
    for (auto [w, h] : {std::pair{50, 10}, std::pair{120, 20}, std::pair{2, 2}, std::pair{400, 5}}) {
        CZEV_ImageResize resize;
        Picture p(w, h, "I420");
        for (int i = 0; i < 10; ++i)
            resize.DrawLogo(p.planes, p.strides, w, h, Fourcc("I420"), w, h);
        const ZEV_Rect r = Touched(p, 0);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        Picture rgb(w, h, "BGRA");
        // For BGRA the caller passes one pointer per byte role, offsets 0 to 3 into the same
        // pixels, and the byte at offset 3 must stay as it was allocated.
        uint8_t* bytes[4] = {rgb.planes[0], rgb.planes[0] + 1, rgb.planes[0] + 2, rgb.planes[0] + 3};
        for (int i = 0; i < 10; ++i)
            resize.DrawLogo(bytes, rgb.strides, w, h, Fourcc("BGRA"), w, h);
        EXPECT_EQ(rgb.planes[0][3], 0); // alpha untouched
    }
}

TEST(ZevImageResize, LogoOnPackedPicturesUsesEachFormatsByteRoles)
{
    for (auto [fourcc, lumaFirst] :
         {std::pair{"YUY2", true}, std::pair{"UYVY", false}, std::pair{"YVYU", true}}) {
        CZEV_ImageResize resize;
        Picture p(200, 40, fourcc);
        // Each call blends onto the result of the one before, so even partial weights add up over
        // 100 calls.
        for (int i = 0; i < 100; ++i)
            resize.DrawLogo(p.planes, p.strides, 200, 40, Fourcc(fourcc), 0, 0);
        // The logo's frame covers pixel (0, 0): after 100 calls luma rose most, chroma towards 128.
        const uint8_t* group = p.planes[0];
        // YUY2 and YVYU store luma at even bytes, UYVY at odd ones. Swapped roles would show here,
        // as chroma would rise beyond 128.
        const uint8_t luma = group[lumaFirst ? 0 : 1];
        const uint8_t chroma = group[lumaFirst ? 1 : 0];
        EXPECT_GT(luma, 200) << fourcc;
        EXPECT_GT(chroma, 90) << fourcc;
        EXPECT_LE(chroma, 128) << fourcc;
    }
    // Layouts without roles: nothing drawn, the pulse stays.
    CZEV_ImageResize resize;
    // A new object starts with weight 0. A call that draws would leave it at 2, so 0 afterwards
    // means that the format was rejected before the pulse moved.
    Picture nv12(200, 40, "NV12");
    resize.DrawLogo(nv12.planes, nv12.strides, 200, 40, Fourcc("NV12"), 0, 0);
    EXPECT_EQ(resize.GetLogoWeight(), 0);
    EXPECT_EQ(nv12.planes[0][0], 0);
}

TEST(ZevImageResize, MirrorSwapsPixelsAndKeepsTheMiddleOne)
{
    const int w = 3, h = 2, stride = 16;
    // Each row has 12 pixel bytes and 4 bytes of padding. The 0xEE fill makes a write into the
    // padding visible.
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * h + 1, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b)
                buffer[static_cast<size_t>(y) * stride + x * 4 + b] =
                    static_cast<uint8_t>(10 * x + b + 100 * y);
    // Unaligned rows are fine too.
    CZEV_ImageResize::MirrorHorizontal(buffer.data(), stride, w, h);
    for (int y = 0; y < h; ++y) {
        // Pixels move as whole 4-byte groups. Pixel 2 (20) comes first, pixel 1 (10) stays, and
        // offset 11 holds byte 3 of pixel 0, so the order of bytes inside a pixel is kept.
        EXPECT_EQ(buffer[static_cast<size_t>(y) * stride + 0], 20 + 100 * y);
        EXPECT_EQ(buffer[static_cast<size_t>(y) * stride + 4], 10 + 100 * y);
        EXPECT_EQ(buffer[static_cast<size_t>(y) * stride + 8 + 3], 3 + 100 * y);
        EXPECT_EQ(buffer[static_cast<size_t>(y) * stride + 12], 0xEE);
    }
}

} // namespace
