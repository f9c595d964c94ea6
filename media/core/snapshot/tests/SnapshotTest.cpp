// JPEG snapshots of pictures, each image read back by ffprobe.
#include "CodecTestSupport.h"
#include "VideoTestSupport.h"
#include "core/snapshot/CZEV_Snapshot.h"

#include <gtest/gtest.h>

#include <vector>

using videotest::Fourcc;
using videotest::Image;

namespace {

// A BGRA picture of the moving test pattern.
std::unique_ptr<Image> Bgra(int width, int height)
{
    // The pattern is drawn in I420 and converted afterwards, so the source picture has been
    // through one colour conversion before the snapshot makes its own.
    Image i420(width, height, Fourcc("I420"));
    videotest::Draw(i420, 3);
    return videotest::ConvertTo(i420, Fourcc("BGRA"));
}

// Writes only the first `length` bytes, so a wrong length from Take shows up as a damaged file.
// The directory object lives until Probe has returned.
videotest::ProbeResult ProbeJpeg(const std::vector<uint8_t>& jpeg, uint32_t length)
{
    codectest::TempDir dir;
    const auto path = dir.path() / "snapshot.jpg";
    codectest::WriteFile(path, jpeg.data(), length);
    return videotest::Probe("-f image2 " + path.string());
}

bool IsJpeg(const std::vector<uint8_t>& bytes, uint32_t length)
{
    // A JPEG starts with the bytes FF D8 and ends with FF D9. The length test comes first because
    // `length - 2` would wrap around for a shorter result.
    return length > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[length - 2] == 0xFF &&
           bytes[length - 1] == 0xD9;
}

} // namespace

struct SnapshotCase
{
    int sourceWidth;
    int sourceHeight;
    uint32_t jpegWidth;
    uint32_t jpegHeight;
};

class SnapshotSize : public ::testing::TestWithParam<SnapshotCase>
{
};

// Each case uses a new snapshot object, because the first successful Take fixes the size for the
// object's life.
TEST_P(SnapshotSize, TheJpegHasTheAskedSize)
{
    const SnapshotCase c = GetParam();
    const auto source = Bgra(c.sourceWidth, c.sourceHeight);
    CZEV_Snapshot snapshot(static_cast<uint32_t>(c.sourceWidth), static_cast<uint32_t>(c.sourceHeight),
                           Fourcc("BGRA"));
    std::vector<uint8_t> out(1 << 20);
    const uint32_t length = snapshot.Take(source->In(), source->strides, out.data(),
                                          static_cast<uint32_t>(out.size()), c.jpegWidth, c.jpegHeight);
    // Stops the test here on a refusal, as there would be no image to probe.
    ASSERT_GT(length, 0u);
    EXPECT_TRUE(IsJpeg(out, length));
    const auto probe = ProbeJpeg(out, length);
    EXPECT_EQ(probe.width, static_cast<int>(c.jpegWidth));
    EXPECT_EQ(probe.height, static_cast<int>(c.jpegHeight));
}

// In the second case the sides scale by 0.55 and 0.6. Filling takes the larger, which makes 384 x
// 288, and 32 columns are cropped away.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotSize,
                         ::testing::Values(SnapshotCase{640, 480, 320, 240},   // same aspect
                                           SnapshotCase{640, 480, 352, 288},   // cropped to fill
                                           SnapshotCase{320, 240, 640, 480})); // scaled up

TEST(Snapshot, ALaterSizeStillGivesTheFirstSizeAndReadsOnlyItsOwnPicture)
{
    const auto source = Bgra(640, 480);
    // One object for all calls of this test: the 320 x 240 call below opens its encoder and so
    // sets the size the loop expects.
    CZEV_Snapshot snapshot(640, 480, Fourcc("BGRA"));
    std::vector<uint8_t> out(1 << 20);
    ASSERT_GT(
        snapshot.Take(source->In(), source->strides, out.data(), static_cast<uint32_t>(out.size()), 320, 240),
        0u);
    // Larger, then smaller than the first size: the open encoder keeps reading 320 x 240 pictures,
    // and the converter makes them that size (AddressSanitizer watches the smaller case).
    for (const auto& [w, h] : {std::pair{352u, 288u}, std::pair{160u, 120u}}) {
        const uint32_t length =
            snapshot.Take(source->In(), source->strides, out.data(), static_cast<uint32_t>(out.size()), w, h);
        ASSERT_GT(length, 0u) << w << "x" << h;
        const auto probe = ProbeJpeg(out, length);
        EXPECT_EQ(probe.width, 320);
        EXPECT_EQ(probe.height, 240);
    }
}

TEST(Snapshot, RefusalsGiveZero)
{
    const auto source = Bgra(64, 48);
    std::vector<uint8_t> out(1 << 16);
    // No converter exists for this code, so Take gives up before it reads the planes.
    CZEV_Snapshot unknown(64, 48, Fourcc("ABCD"));
    EXPECT_EQ(
        unknown.Take(source->In(), source->strides, out.data(), static_cast<uint32_t>(out.size()), 32, 24),
        0u);
    CZEV_Snapshot snapshot(64, 48, Fourcc("BGRA"));
    // The encoder is still closed here, so the asked width of 0 is what gets tested. After a
    // successful Take the stored size would be used instead.
    EXPECT_EQ(
        snapshot.Take(source->In(), source->strides, out.data(), static_cast<uint32_t>(out.size()), 0, 24),
        0u);
    EXPECT_EQ(snapshot.Take(source->In(), source->strides, nullptr, 100, 32, 24), 0u);
}

TEST(Snapshot, ABufferTooSmallGivesZeroAndNothingIsWrittenPastIt)
{
    const auto source = Bgra(640, 480);
    CZEV_Snapshot snapshot(640, 480, Fourcc("BGRA"));
    std::vector<uint8_t> full(1 << 20);
    const uint32_t length = snapshot.Take(source->In(), source->strides, full.data(),
                                          static_cast<uint32_t>(full.size()), 320, 240);
    // Makes sure that half of the length is still a real buffer and not a trivial few bytes.
    ASSERT_GT(length, 100u);
    // The buffer is the first part of a larger block whose tail must stay untouched.
    const uint32_t capacity = length / 2;
    // Larger than the whole JPEG, so an encoder that ignored the capacity would still write inside
    // the block, where the loop below finds the changed bytes.
    std::vector<uint8_t> block(length + 256, 0xA5);
    EXPECT_EQ(snapshot.Take(source->In(), source->strides, block.data(), capacity, 320, 240), 0u);
    for (size_t i = capacity; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xA5) << "byte " << i;
    // The same picture again in a buffer that holds it comes out whole.
    std::vector<uint8_t> again(1 << 20);
    // Uses the same object on purpose: a failed encoding must leave the open encoder usable.
    EXPECT_GT(snapshot.Take(source->In(), source->strides, again.data(), static_cast<uint32_t>(again.size()),
                            320, 240),
              0u);
}
