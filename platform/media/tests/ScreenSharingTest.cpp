// The screen-sharing engine stand-in: what send mode records, the receive mode's scripted pictures
// and pointer, and the image encoder's codec range.
#include "media/ScreenSharing.h"
#include "screen/ImageManager.h"

#include "core/Configuration.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

template <typename Pred> bool Eventually(Pred pred)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(ScreenSharingEngine, SendModeRecordsWhatItGets)
{
    CZEV_ScreenSharing engine(true);
    EXPECT_EQ(engine.codec, 5u);
    EXPECT_EQ(engine.destinationPort, 60004);
    EXPECT_EQ(engine.Init(), ZEV_S_OK);
    EXPECT_EQ(engine.SendBlocks(100, 50, 4), 0);
    engine.SendEncodedFrame(100, 50, 1234);
    EXPECT_EQ(engine.SendBlocks(100, 50, 4), 1);
    EXPECT_EQ(engine.SendBlocks(100, 50, 4), 0);
    const auto sent = engine.SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].width, 100u);
    EXPECT_EQ(sent[0].length, 1234u);
    EXPECT_EQ(engine.BlockRequests(), 3u);
    engine.codec = 10;
    EXPECT_EQ(engine.Init(), ZEV_E_INVALIDARG);
}

TEST(ScreenSharingEngine, ReceiveModeGivesScriptedPicturesOfTheirSizeOnly)
{
    setenv("TALVORO_SCREEN_RECEIVE", "64x32", 1);
    CZEV_ScreenSharing engine(false);
    ASSERT_EQ(engine.Init(), ZEV_S_OK);
    ASSERT_TRUE(engine.Start());
    const uint32_t bgra = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    std::vector<uint8_t> picture(64 * 32 * 4);
    uint8_t* planes[3] = {picture.data(), nullptr, nullptr};
    const int strides[3] = {64 * 4, 0, 0};
    // The first call learns the size and format; nothing is copied.
    ASSERT_TRUE(
        Eventually([&] { return !engine.GetScreenImage(planes, strides, width, height, fourcc) && width; }));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    EXPECT_EQ(fourcc, bgra);
    EXPECT_EQ(picture[0], 0);
    ASSERT_TRUE(Eventually([&] { return engine.GetScreenImage(planes, strides, width, height, fourcc); }));
    const uint32_t number =
        picture[0] | picture[1] << 8 | picture[2] << 16 | static_cast<uint32_t>(picture[3]) << 24;
    EXPECT_GE(number, 1u);
    EXPECT_EQ(picture[100], 0x80);
    uint16_t x = 0;
    uint16_t y = 0;
    engine.GetPointer(x, y);
    EXPECT_LT(x, 64);
    EXPECT_LT(y, 32);
    engine.Stop();
    unsetenv("TALVORO_SCREEN_RECEIVE");
}

TEST(ScreenSharingEngine, SendModeMakesTheImageManagerOfItsCodec)
{
    for (const uint32_t codec : {1u, 5u}) {
        CZEV_ScreenSharing engine(true);
        engine.codec = codec;
        engine.bitRate = 900;
        ASSERT_EQ(engine.Init(), 0);
        CZEV_ImageManager* manager = engine.ImageManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->mode, codec);
        EXPECT_EQ(manager->bitRate, 900u);
        EXPECT_EQ(manager->blockWidth, codec < 3 ? 100u : 16u);
        // A codec mode encodes a real frame; a block mode refuses frames.
        std::vector<uint8_t> image(64 * 48 * 4, 0x40);
        const uint8_t* const planes[4] = {image.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {64 * 4, 0, 0, 0};
        ZEV_BitmapInfoHeader format;
        format.biWidth = 64;
        format.biHeight = 48;
        format.biBitCount = 32;
        format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
        format.biSizeImage = 64 * 48 * 4;
        std::vector<uint8_t> out(1 << 16);
        const int32_t length = manager->Encode(format, planes, strides, out.data(), 1 << 16);
        if (codec < 3)
            EXPECT_EQ(length, -1);
        else
            EXPECT_GT(length, 0);
    }
}
