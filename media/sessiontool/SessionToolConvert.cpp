// The composed video conversion: every channel's pictures and the shared screen decoded and
// scaled into one picture arranged by a layout, the audio of all channels mixed, written through
// the media-file writer.
#include "sessiontool/SessionComposition.h"
#include "sessiontool/SessionConversion.h"

#include "codecs/CZEV_VideoDecoder.h"
#include "core/Aligned.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "screen/ImageManager.h"
#include "screen/ScreenSharing.h"
#include "screen/ScreenSharingPacket.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using sessionconversion::Fail;

// Sets the output size for a layout; an index outside 0 to 5 gives false and leaves width and
// height as they were, which setUp turns into an error. Layouts 1 and 2 double small images and
// halve larger ones: 352 x 288 becomes 704 x 576, while 1280 x 720 becomes 640 x 360. Both limits
// must hold for doubling, so 640 x 500 is halved.
bool ZEV_ComposedSize(int layout, int imageWidth, int imageHeight, int& width, int& height)
{
    switch (layout) {
    case 0:
        width = imageWidth;
        height = imageHeight;
        return true;
    case 1:
    case 2:
        if (imageWidth <= 640 && imageHeight <= 480) {
            width = 2 * imageWidth;
            height = 2 * imageHeight;
        } else {
            width = imageWidth / 2;
            height = imageHeight / 2;
        }
        return true;
    case 3:
    case 4:
    case 5:
        width = 1280;
        height = 768;
        return true;
    default:
        return false;
    }
}

// Fits a picture of the given aspect (width / height) into the box and centres it. The long side
// starts at the full box and shrinks until the other side fits too. Aspect 352 / 288 in 1280 x 768
// starts at 1280 wide, stops at 938 with height 767, evens that to 768 and returns {171, 0, 938,
// 768}.
ZEV_Placement ZEV_FitInto(float aspect, int boxWidth, int boxHeight)
{
    int w = 0;
    int h = 0;
    if (aspect < 1.0f) {
        h = boxHeight;
        for (;;) {
            w = static_cast<int>(std::floor(static_cast<float>(h) * aspect));
            // The lower bound ends the loop even when no size fits, as with a box of zero width;
            // the clamp below then brings the result into the box.
            if ((w <= boxWidth && h <= boxHeight) || h <= 1)
                break;
            h -= 1;
        }
        if (w % 2 != 0)
            w += 1;
    } else {
        w = boxWidth;
        for (;;) {
            h = static_cast<int>(std::floor(static_cast<float>(w) / aspect));
            if ((w <= boxWidth && h <= boxHeight) || w <= 2)
                break;
            w -= 2;
        }
        if (h % 2 != 0)
            h += 1;
    }
    // Evening up can pass an odd box side by one: the picture then keeps to the box.
    w = std::clamp(w, 0, boxWidth);
    h = std::clamp(h, 0, boxHeight);
    return {(boxWidth - w) / 2, (boxHeight - h) / 2, w, h};
}

// Returns six tile places in a fixed order: upper left, upper next, lower left, lower next, then
// the third column's upper and lower. The caller may use just the first `tiles` of them: with two
// columns the last two can lie outside the picture, and with two tiles so can the lower row.
std::array<ZEV_Placement, 6> ZEV_GridTiles(int tiles, float aspect, int width, int height)
{
    const int columns = tiles < 5 ? 2 : 3;
    const int rows = tiles == 2 ? 1 : 2;
    int tw = width / columns;
    if (tw % 2 != 0)
        tw -= 1;
    int th = static_cast<int>(std::floor(static_cast<float>(tw) / aspect));
    // Narrows the tiles in steps of 2, keeping the width even, until the rows fit. Four tiles of
    // aspect 1.25 in 1280 x 768 start at 640 x 512, too high for two rows, and end at 480 x 384
    // with x0 = 160. Six tiles start at 426 x 340 and fit at once.
    while ((width < columns * tw || height < rows * th) && tw > 2) {
        tw -= 2;
        th = static_cast<int>(std::floor(static_cast<float>(tw) / aspect));
    }
    if (th % 2 != 0)
        th -= 1;
    const int x0 = (width - columns * tw) / 2;
    // Two tiles form a single row, centred vertically. With more, the upper row starts at 0 and
    // the lower one at half the height, so spare height stays below each row.
    const int y0 = tiles == 2 ? (height - th) / 2 : 0;
    const int lower = height / 2;
    return {{{x0, y0, tw, th},
             {x0 + tw, y0, tw, th},
             {x0, lower, tw, th},
             {x0 + tw, lower, tw, th},
             {x0 + 2 * tw, 0, tw, th},
             {x0 + 2 * tw, lower, tw, th}}};
}

// Places up to `count` thumbnails from the left edge along the bottom. The result may be shorter
// than `count`, even empty, so callers must go by its size.
std::vector<ZEV_Placement> ZEV_ThumbnailRow(int count, float aspect, int width, int height)
{
    int tw = static_cast<int>(std::floor(aspect * kZEV_ThumbnailHeight));
    if (tw % 2 != 0)
        tw += 1;
    // The two offsets keep the top row even, which matches it to a whole chroma row in I420:
    // height 768 gives 620, height 767 also gives 620. A picture lower than the offset makes the
    // top negative and yields no thumbnails.
    const int top = height - (height % 2 != 0 ? 147 : 148);
    std::vector<ZEV_Placement> out;
    // A thumbnail that would run past the right edge is left out with the rest: drawn, its rows
    // would run on into the start of the rows below.
    for (int x = 0, i = 0; i < count && x < width && x + tw <= width && top >= 0;
         ++i, x += tw + kZEV_ThumbnailGap)
        out.push_back({x, top, tw, kZEV_ThumbnailHeight});
    return out;
}

namespace {

constexpr uint32_t kFrameCapacity = 65535;
// Three times kFrameCapacity. This is just the starting size: onPacket enlarges the buffer to the
// image size that a screen header announces.
constexpr uint32_t kScreenStartCapacity = 196605;
constexpr uint32_t kScreenSlot = 20;
constexpr uint32_t kPartitionMarkerBytes = 4; // in front of every mode-9 partition
constexpr uint32_t kI420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));
constexpr uint32_t kRGB3 = static_cast<uint32_t>(ZEV_Fourcc("RGB3"));
constexpr uint32_t kRGB0 = static_cast<uint32_t>(ZEV_Fourcc("RGB0"));

// Payload types that take the picture path of onPacket; packets of other types go straight on to
// its audio step.
bool IsConvertVideoPayload(uint8_t type)
{
    return type == 113 || (type >= 116 && type <= 121);
}

// An image of the library's allocation (AllocImage), freed with its owner.
struct Image
{
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { Free(); }
    // One call on planes[0] releases the image, so the other plane pointers are simply dropped.
    // Everything is cleared afterwards, which makes a second Free harmless and lets a null
    // planes[0] mean that there is no image.
    void Free()
    {
        if (planes[0])
            ZEV_FreePlanes(planes[0]);
        std::fill(std::begin(planes), std::end(planes), nullptr);
        std::fill(std::begin(strides), std::end(strides), 0);
        width = height = fourcc = 0;
    }
    // Releases the old image first, so a failure leaves this object without the old picture and
    // with zero sizes.
    bool Allocate(uint32_t w, uint32_t h, uint32_t code)
    {
        Free();
        if (CZEV_ImageResize::AllocImage(planes, strides, static_cast<int>(w), static_cast<int>(h), code) ==
            0)
            return false;
        width = w;
        height = h;
        fourcc = code;
        return true;
    }
};

// One channel's decoder, the buffer its fragments are joined in and its last decoded picture.
// `active` is set by a decoded picture and cleared by the ageing in compose; the picture itself
// stays, so `active` decides whether it is drawn.
struct VideoSlot
{
    std::unique_ptr<CZEV_VideoDecoder> decoder;
    ZEV_AlignedBytes frame{nullptr, ZEV_AlignedDeleter{16}};
    AVFrame* picture = nullptr;
    bool active = false;
    int64_t lastTime = 0;

    ~VideoSlot() { av_frame_free(&picture); }
};

// The composed picture: I420 planes of W x H with strides W, W / 2, W / 2, and the frame that
// hands them to the encoder without a copy of ours.
struct Composition
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    AVFrame* frame = nullptr;

    ~Composition() { av_frame_free(&frame); }
    bool Allocate(int w, int h)
    {
        width = w;
        height = h;
        const size_t luma = static_cast<size_t>(w) * h;
        const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
        // The frame built below points into this vector, so it must not be resized or reassigned
        // while the frame is in use. For 704 x 576 it holds 405504 luma bytes and twice 101376
        // chroma bytes.
        bytes.assign(luma + 2 * chroma, 0);
        planes[0] = bytes.data();
        planes[1] = bytes.data() + luma;
        planes[2] = planes[1] + chroma;
        strides[0] = w;
        strides[1] = strides[2] = w / 2;
        frame = av_frame_alloc();
        if (!frame)
            return false;
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        for (int p = 0; p < 3; ++p) {
            frame->data[p] = planes[p];
            frame->linesize[p] = strides[p];
        }
        Black();
        return true;
    }
    // Video-range black is luma 16 with both chroma planes at the neutral 128; all zero bytes
    // would show as green.
    void Black()
    {
        const size_t luma = static_cast<size_t>(width) * height;
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(luma), uint8_t{16});
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(luma), bytes.end(), uint8_t{128});
    }
    // The planes at a placement's offset.
    void At(const ZEV_Placement& place, uint8_t* out[4]) const
    {
        out[0] = planes[0] + static_cast<size_t>(place.y) * strides[0] + place.x;
        out[1] = planes[1] + static_cast<size_t>(place.y / 2) * strides[1] + place.x / 2;
        out[2] = planes[2] + static_cast<size_t>(place.y / 2) * strides[2] + place.x / 2;
        out[3] = nullptr;
    }
};

// Which kind of picture led to a compose call; the same layout draws and writes differently for
// the two.
enum class Trigger
{
    Channel,
    Screen
};

} // namespace

void CZEV_SessionTool::Convert(const std::string& source, const std::string& destination, int32_t layout,
                               int64_t start, int64_t end)
{
    // The thread has named the source already; the stop command reads the name from its own thread.
    if (SourceName() != source)
        SetSourceName(source);
    ReportStart(source);
    ZEV_MediaFileOutput output;
    std::string error;
    // The code after each Fail in this method uses what was just checked, so it relies on Fail not
    // returning.
    if (!output.OpenForFile(destination, error))
        Fail(__LINE__, error);

    OutputStream& video = output.video;
    OutputStream& audio = output.audio;
    int W = 0;
    int H = 0;
    float aspect = 1.0f;
    // Milliseconds of video written so far, advanced by writeComposition alone. It is compared
    // with AudioTime to keep the two streams together.
    int64_t videoTime = 0;
    bool firstTaken = false;
    // Time of the first record inside the range. It is the zero point of the frame pacing for as
    // long as no audio has been encoded.
    int64_t firstTime = 0;

    std::array<VideoSlot, kSlots> slots;
    Composition composition;
    int lastTileCount = 0;
    bool clearBeforeDrawing = false;
    CZEV_ImageResize channelResizer;
    CZEV_ImageResize screenResizer;
    // Stretching is right because the placements already carry the proportions wanted. The
    // exception is layout 2's screen tile, which fills half the width and half the height whatever
    // the screen's shape.
    channelResizer.SetFitMode(CZEV_ImageResize::kStretch);
    screenResizer.SetFitMode(CZEV_ImageResize::kStretch);

    // The shared screen.
    std::vector<uint8_t> screenBuffer;
    std::unique_ptr<CZEV_ImageManager> imageManager;
    Image screen;
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;
    bool screenActive = false;
    bool screenSeen = false;
    int64_t screenLastTime = 0;
    // Mode 9: the partitions gathered for the frame being received, and the frame handed on.
    std::vector<uint8_t> partitions;
    std::vector<uint8_t> gatheredFrame;
    ZEV_ScreenSharingHeader partitionsHeader;
    bool partitionsStarted = false;
    uint32_t partitionsTime = 0;

    // Used as a divisor below, so a stream whose frame duration is still 0 must not reach it as 0.
    auto frameDuration = [&] { return std::max<int64_t>(video.frameDuration, 1); };

    // Encodes whatever the composition holds at that moment. Calling it again without drawing
    // repeats the picture, which is how gaps are filled.
    auto writeComposition = [&] {
        if (WriteVideoFrame(output.context, video, composition.frame, error) < 0)
            Fail(__LINE__, error);
        videoTime += video.frameDuration;
    };

    auto drawChannel = [&](const VideoSlot& slot, const ZEV_Placement& place) {
        if (place.width <= 0 || place.height <= 0 || !slot.picture)
            return;
        if (!channelResizer.Init(slot.picture->width, slot.picture->height, kI420, place.width, place.height,
                                 kI420))
            Fail(__LINE__, "Opening video resizer.");
        uint8_t* out[4];
        composition.At(place, out);
        const uint8_t* const in[4] = {slot.picture->data[0], slot.picture->data[1], slot.picture->data[2],
                                      nullptr};
        const int inStrides[4] = {slot.picture->linesize[0], slot.picture->linesize[1],
                                  slot.picture->linesize[2], 0};
        const int outStrides[4] = {composition.strides[0], composition.strides[1], composition.strides[2], 0};
        channelResizer.Convert(in, inStrides, out, outStrides);
    };
    // The source format is that of the decoded screen, RGB or I420 depending on the sharing mode;
    // the resizer turns either into the composition's I420.
    auto drawScreen = [&](const ZEV_Placement& place) {
        if (place.width <= 0 || place.height <= 0 || !screen.planes[0])
            return;
        if (!screenResizer.Init(static_cast<int>(screen.width), static_cast<int>(screen.height),
                                screen.fourcc, place.width, place.height, kI420))
            Fail(__LINE__, "Opening screen sharing resizer.");
        uint8_t* out[4];
        composition.At(place, out);
        const uint8_t* const in[4] = {screen.planes[0], screen.planes[1], screen.planes[2], screen.planes[3]};
        const int outStrides[4] = {composition.strides[0], composition.strides[1], composition.strides[2], 0};
        screenResizer.Convert(in, screen.strides, out, outStrides);
    };
    auto fitWhole = [&](float pictureAspect) { return ZEV_FitInto(pictureAspect, W, H); };
    auto screenAspect = [&] {
        return screen.height ? static_cast<float>(screen.width) / static_cast<float>(screen.height) : 1.0f;
    };
    // The screen fitted over the whole picture, on black when its size changed since the last one.
    auto drawWholeScreen = [&] {
        // This is the one place that clears the flag. A size change met while the screen is drawn
        // as a tile stays pending until the screen is next drawn over the whole picture.
        if (clearBeforeDrawing) {
            composition.Black();
            clearBeforeDrawing = false;
        }
        drawScreen(fitWhole(screenAspect()));
    };
    // The active channels in slot order from tile number `first`, at most up to tile 5.
    auto drawGrid = [&](int tiles, int first) {
        // `tiles` counts the shared screen too, and `first` is 1 when the screen holds tile 0.
        // With the screen and channels 2 and 7 active, tiles is 3 and the channels take places 1
        // and 2. Slot order means that a channel leaving moves the later ones forward.
        const auto places = ZEV_GridTiles(tiles, aspect, W, H);
        int tile = first;
        for (size_t i = 0; i < kScreenSlot && tile < 6; ++i)
            if (slots[i].active)
                drawChannel(slots[i], places[static_cast<size_t>(tile++)]);
    };
    auto drawThumbnails = [&] {
        int active = 0;
        for (size_t i = 0; i < kScreenSlot; ++i)
            active += slots[i].active ? 1 : 0;
        // A narrow picture may have room for fewer thumbnails than there are active channels; the
        // loop then stops at the last place, dropping the highest slots.
        const auto places = ZEV_ThumbnailRow(active, aspect, W, H);
        size_t at = 0;
        for (size_t i = 0; i < kScreenSlot && at < places.size(); ++i)
            if (slots[i].active)
                drawChannel(slots[i], places[at++]);
    };

    // One picture arrived (a channel's, or the screen's): ageing, frame pacing, tile count, drawing
    // and writing. False when the packet is done with: its picture was not due, or the screen
    // was written at once.
    auto compose = [&](Trigger trigger, uint32_t channel, int64_t time) -> bool {
        // Ageing runs just when some picture arrives, against that picture's record time. A camera
        // silent for exactly 1000 ms still counts, one silent for 1001 ms gives up its tile.
        for (size_t i = 0; i < kScreenSlot; ++i)
            if (slots[i].active && time - slots[i].lastTime > 1000)
                slots[i].active = false;
        if (screenActive && time - screenLastTime > 2000) {
            screenActive = false;
            if (layout == 2 && screen.planes[0])
                CZEV_ImageResize::FillImage(screen.planes, screen.strides, static_cast<int>(screen.height),
                                            screen.fourcc, 1);
            else if (layout >= 3)
                composition.Black();
        }

        const int64_t audioTime = AudioTime();
        // The audio clock leads as soon as any audio is encoded; until then the record times since
        // the first packet stand in for it.
        const int64_t reference = audioTime != 0 ? audioTime : time - firstTime;
        // The number of the frame that belongs to the reference time, rounded to the nearest. With
        // 50 ms frames, reference 1000 gives 20; if nextPts is 18, pts is 17 and fill is 3.
        const auto due = static_cast<int64_t>(
            std::floor(static_cast<double>(reference) / static_cast<double>(frameDuration()) + 0.5));
        const int64_t pts = video.nextPts == 0 ? 0 : video.nextPts - 1;
        const int64_t fill = reference != 0 && due > pts ? due - pts : 0;
        // These layouts drop a picture that comes before its frame is due, so several cameras
        // together do not raise the frame rate. Frame 0 passes, otherwise nothing would start the
        // video. Layouts 0 and 3 go on in any case.
        if ((layout == 1 || layout == 2 || layout == 4 || layout == 5) && due != 0 && fill == 0)
            return false;
        // Repeats are written before anything new is drawn, so the gap shows the earlier
        // composition. A fill of 1 needs none, since the new picture covers it.
        if (fill > 1)
            for (int64_t i = 0; i < fill; ++i) {
                // Stops the repeats once video is less than 200 ms behind the audio: at audio time
                // 5000 none is written after videoTime passes 4800.
                if ((audioTime != 0 && videoTime > audioTime - 200) || videoTime > MediaLimit() ||
                    StopRequested())
                    break;
                writeComposition();
            }

        int tiles = 0;
        for (size_t i = 0; i < kScreenSlot; ++i)
            tiles += slots[i].active ? 1 : 0;
        if (screenActive && layout >= 2)
            ++tiles;
        // Another tile count changes tile sizes and positions, and remains of the old arrangement
        // would show between the new tiles. A count of 0 leaves both the picture and the
        // remembered count alone.
        if (tiles != 0 && tiles != lastTileCount) {
            lastTileCount = tiles;
            composition.Black();
        }

        if (trigger == Trigger::Screen && screenActive && layout >= 2) {
            if (layout == 2 && tiles >= 2) {
                // Matches the single centred row that ZEV_GridTiles makes for two tiles: with H =
                // 576 the screen tile starts at row 144. With more tiles it stands at the top.
                const int y = tiles == 2 ? (H - H / 2) / 2 : 0;
                drawScreen({0, y, W / 2, H / 2});
                drawGrid(tiles, 1);
            } else {
                drawWholeScreen();
                // Layout 4 still needs its thumbnails on top and is written at the end of compose.
                // The other layouts here are complete with the screen alone.
                if (layout != 4) {
                    writeComposition();
                    return false;
                }
                drawThumbnails();
            }
        } else if (layout == 0) {
            if (trigger == Trigger::Channel)
                drawChannel(slots[channel], fitWhole(aspect));
        } else if (layout == 1 || layout == 2) {
            const bool screenTile = layout == 2 && screenActive;
            if (tiles == 1 && !screenTile) {
                for (size_t i = 0; i < kScreenSlot; ++i)
                    if (slots[i].active) {
                        drawChannel(slots[i], fitWhole(aspect));
                        break;
                    }
            } else if (tiles >= 2) {
                drawGrid(tiles, screenTile ? 1 : 0);
            }
        } else if (layout == 4) {
            // The thumbnails go over the newest screen picture, also when a channel's picture
            // leads the frame: a screen picture due with a channel's is not composed by itself,
            // and cameras that keep arriving just ahead of the screen would otherwise leave the
            // black of the last repaint where the shared screen belongs.
            if (!screenActive)
                composition.Black();
            else
                drawWholeScreen();
            drawThumbnails();
        }
        // Layout 3 gets here on a channel's picture without having drawn it: the standing
        // composition is written again, which keeps the video moving between screen pictures.
        writeComposition();
        return true;
    };

    // A whole screen-sharing packet out of slot 20: decoded by the image manager, converted into
    // the screen picture, and composed when due (`composed` then says whether the packet goes on
    // to the audio step). The size the header announces, which the joining buffer grows to once
    // the frame in it is done with; 0 for a frame passed over.
    auto onScreenPacket = [&](const uint8_t* frame, uint32_t length, int64_t time,
                              bool& composed) -> uint32_t {
        ZEV_ScreenSharingHeader header;
        if (!ZEV_ReadScreenSharingHeader(frame, length, header))
            return 0;
        // A header is outside input: a picture larger than any sharing side makes, or an image
        // size that is not the picture's, would size the buffers after it.
        if (header.width == 0 || header.height == 0 || header.width > CZEV_ImageManager::kMaxWidth ||
            header.height > CZEV_ImageManager::kMaxHeight ||
            static_cast<uint64_t>(header.imageSize) !=
                static_cast<uint64_t>(header.width) * header.height * header.bytesPerPixel)
            return 0;
        const uint32_t announced = header.imageSize;
        // Mode 9 sends each frame as partitions, one packet each under one timestamp: one by one
        // they decode to nothing. They are gathered as a viewer gathers them (the first with its
        // marker, the later ones without), and a frame goes on when the next one's first
        // partition arrives.
        if (header.mode == 9) {
            // The later partitions are copied from behind the marker, so a payload shorter than
            // the marker would put the start of that copy past its end.
            if (header.payloadLength < kPartitionMarkerBytes)
                return 0;
            // AssembleFrame has just stored the timestamp of the frame it delivered in this slot,
            // so this must be read before another packet is joined.
            const uint32_t timestamp = Slot(kScreenSlot).frameTimestamp;
            // A frame ends when the timestamp moves more than 1 past the previous partition's:
            // after 9000, a partition at 9001 still belongs to the frame and one at 9002 starts
            // the next.
            const bool complete = partitionsStarted && partitionsTime + 1 < timestamp;
            if (complete)
                partitions.swap(gatheredFrame);
            // After the swap `partitions` holds older bytes, so a new frame must overwrite them
            // instead of appending. Gathering also starts over when the next partition would pass
            // the buffer limit.
            if (complete || partitions.empty() ||
                partitions.size() + header.payloadLength > CZEV_ScreenSharing::kPartitionBufferBytes)
                partitions.assign(header.payload, header.payload + header.payloadLength);
            else
                partitions.insert(partitions.end(), header.payload + kPartitionMarkerBytes,
                                  header.payload + header.payloadLength);
            // The finished frame needs the header of its own last partition, while
            // partitionsHeader moves on to the new one. The saved payload pointer refers to an
            // earlier packet's data, hence it is replaced by the gathered bytes below.
            const ZEV_ScreenSharingHeader frameHeader = partitionsHeader;
            partitionsHeader = header;
            partitionsStarted = true;
            partitionsTime = timestamp;
            if (!complete)
                return announced;
            header = frameHeader;
            header.payload = gatheredFrame.data();
            header.payloadLength = static_cast<uint32_t>(gatheredFrame.size());
        }
        // Freeing the old image makes the step after decoding allocate one anew, and the flag
        // clears the borders that a picture of another shape would leave.
        if (header.width != screenWidth || header.height != screenHeight) {
            screen.Free();
            screenWidth = header.width;
            screenHeight = header.height;
            clearBeforeDrawing = true;
        }
        if (!imageManager)
            imageManager = std::make_unique<CZEV_ImageManager>(100, 100);
        const bool blockMode = header.mode < 3;
        // Set for every frame, since each header names its own mode and the one manager serves
        // them all.
        imageManager->mode = header.mode;
        imageManager->blockWidth = imageManager->blockHeight = blockMode ? 100 : 16;
        imageManager->frameRate = static_cast<uint32_t>(std::max(frameRate, 1));
        imageManager->outputFourcc = !blockMode ? kI420 : header.bytesPerPixel == 4 ? kRGB3 : kRGB0;
        ZEV_BitmapInfoHeader format;
        format.biWidth = header.width;
        format.biHeight = header.height;
        format.biBitCount = static_cast<uint16_t>(8 * header.bytesPerPixel);
        format.biCompression = header.bytesPerPixel;
        format.biSizeImage = header.imageSize;
        const int32_t decoded =
            imageManager->Decode(format, header.blockIndex, header.payload, header.payloadLength);
        if (blockMode ? decoded <= 0 : decoded != ZEV_S_OK)
            return announced;
        uint32_t width = screen.width;
        uint32_t height = screen.height;
        uint32_t fourcc = screen.fourcc;
        auto take = [&] {
            return blockMode
                       ? imageManager->GetBlockImage(screen.planes, screen.strides, width, height, fourcc)
                       : imageManager->GetFrameImage(screen.planes, screen.strides, width, height, fourcc);
        };
        // When the first take fails, width, height and fourcc are read as the size and format
        // wanted: the screen is allocated to them and the take repeated once. A second failure
        // passes the frame over.
        if (!take()) {
            if (width == 0 || height == 0 || !screen.Allocate(width, height, fourcc) || !take())
                return announced;
        }
        // For these codec indexes the first screen picture just starts the clock, and later ones
        // are composed at the recorded rate at most: 20 frames a second means at least 50 ms
        // apart. A picture held back here is already in `screen`, so a layout 4 repaint led by a
        // camera still shows it.
        if (videoCodecIndex <= 2) {
            if (!screenSeen) {
                screenSeen = true;
                screenLastTime = time;
                return announced;
            }
            // The recorded frame rate, known once the configuration is loaded.
            if (time - screenLastTime < 1000 / std::max(frameRate, 1))
                return announced;
        }
        screenActive = true;
        screenLastTime = time;
        composed = compose(Trigger::Screen, kScreenSlot, time);
        return announced;
    };

    // Builds everything that depends on the recorded configuration, so it has to run after that is
    // loaded and before onPacket handles a packet. A container without a default video or audio
    // codec leaves that encoder unset, and the packet steps for it are skipped.
    auto setUp = [&] {
        if (!ZEV_ComposedSize(layout, imageWidth, imageHeight, W, H))
            Fail(__LINE__, "layout index error. See help for available layouts");
        aspect = static_cast<float>(imageWidth) / static_cast<float>(std::max(imageHeight, 1));
        if (output.DefaultVideoCodec() != AV_CODEC_ID_NONE) {
            if (!AddVideoStream(video, output.context, output.DefaultVideoCodec(), W, H, frameRate,
                                static_cast<int64_t>(videoBitrate) * 4 * 1000, error))
                Fail(__LINE__, error);
            if (!OpenVideo(video))
                Fail(__LINE__, "Opening video codec av.");
        }
        if (output.DefaultAudioCodec() != AV_CODEC_ID_NONE)
            sessionconversion::AddAudio(output, static_cast<int64_t>(std::max(audioBitrate, 64)) * 1000,
                                        sampleRate, samplesPerPacket);
        if (!output.Begin(destination, error))
            Fail(__LINE__, error);
        if (video.encoder) {
            ZEV_BitmapInfoHeader format;
            format.biWidth = imageWidth;
            format.biHeight = imageHeight;
            format.biBitCount = 12;
            format.biCompression = kI420;
            for (VideoSlot& slot : slots) {
                slot.decoder = std::make_unique<CZEV_VideoDecoder>();
                slot.decoder->m_codecIndex = static_cast<uint32_t>(videoCodecIndex);
                slot.decoder->m_frameRate = static_cast<uint32_t>(frameRate);
                if (slot.decoder->SetOutputFormat(format) != 0 || slot.decoder->Init() != 0)
                    Fail(__LINE__, "Opening video decoder zev.");
                // In bitmap headers the sign of the height tells the row order, so the picture
                // takes its absolute value.
                slot.picture =
                    AllocPicture(AV_PIX_FMT_YUV420P, slot.decoder->m_width, std::abs(slot.decoder->m_height));
                if (!slot.picture)
                    Fail(__LINE__, "Allocating video memory.");
            }
            if (!composition.Allocate(W, H))
                Fail(__LINE__, "Allocating video memory.");
            screenBuffer.assign(kScreenStartCapacity, 0);
        }
        if (audio.encoder)
            CreateAudioDecoders();
    };

    auto onPacket = [&](const IVCRecordHeader& record, const uint8_t* data) {
        const int64_t time = record.time;
        // Both ends of the range are included. Packets outside it are not joined or decoded
        // either.
        if (time < start || time > end)
            return;
        ReportProgress(source, start, end, time);
        if (!firstTaken) {
            firstTaken = true;
            firstTime = time;
        }
        // Signed 64-bit arithmetic lets ports below the base come out negative. With base port
        // 60000, tag 60004 gives 4 and 59996 gives -4, the two screen offsets, and channel ports
        // start at 60010.
        const int64_t offset = static_cast<int64_t>(record.tag) - basePort;
        if (!(offset >= 10 || offset == 4 || (layout == 5 && offset == -4)))
            return;
        RTPHeaderInfo rtp;
        if (ParseRTPHeader(data, record.length, rtp) != 0)
            return;
        const uint32_t channel = ChannelOfTag(record.tag);
        if (video.encoder && IsConvertVideoPayload(rtp.payloadType)) {
            // Layout 0 shows channel 0 alone, on any of its ports (its video comes on the second).
            if (layout == 0 && channel != 0)
                return;
            if (layout <= 4 && offset == -4)
                return;
            // Layout 5 takes its pictures from offset -4 alone; camera pictures end here, while
            // the channels' audio passes by this branch and is still mixed.
            if (layout == 5 && offset != -4)
                return;
            const RTPHeaderData packet = ZEV_RTPPacketOf(rtp, data);
            if (offset == 4 || offset == -4) {
                // Carries the buffer's capacity into AssembleFrame and the length of the joined
                // frame out of it.
                uint32_t length = static_cast<uint32_t>(screenBuffer.size());
                if (AssembleFrame(kScreenSlot, packet, screenBuffer.data(), length) != kZEV_Delivered)
                    return;
                bool composed = false;
                const uint32_t announced = onScreenPacket(screenBuffer.data(), length, time, composed);
                if (screenBuffer.size() < announced)
                    screenBuffer.resize(announced);
                if (!composed)
                    return;
            } else {
                // Slot 20 holds the screen's joining state, so a camera packet must not reach it.
                if (channel >= kScreenSlot)
                    return;
                VideoSlot& slot = slots[channel];
                if (!slot.frame) {
                    // Allocated on a channel's first video packet, so channels that send none take
                    // no buffer.
                    slot.frame = ZEV_AllocAligned(kFrameCapacity, 16);
                    if (!slot.frame)
                        Fail(__LINE__, "Allocating video memory.");
                }
                uint32_t length = kFrameCapacity;
                bool sizeChanged = false;
                // A frame that is not ready, does not fit or fails to decode leaves the slot's
                // activity and time unchanged, so a channel that keeps failing ages out.
                if (AssembleFrame(channel, packet, slot.frame.get(), length) != kZEV_Delivered ||
                    slot.decoder->Decode(slot.frame.get(), length, slot.picture->data, slot.picture->linesize,
                                         &sizeChanged) != 0)
                    return;
                slot.active = true;
                slot.lastTime = time;
                if (!compose(Trigger::Channel, channel, time))
                    return;
            }
        }
        // Audio, also after a composed picture (whose own payload the audio path ignores): the
        // video catches up with a sound that ran ahead.
        if (audio.encoder && channel <= 20) {
            writeAudioPacket(record, rtp, data, channel, output.context, audio, true);
            const int64_t audioTime = AudioTime();
            // With audio at 3000, video at 2400 and 50 ms frames, 12 repeats are allowed, but the
            // 200 ms bound stops after 9, at 2850. Before any picture has arrived, these frames
            // are the black that Allocate painted.
            if (video.encoder && audioTime > videoTime + 500) {
                const int64_t repeats = (audioTime - videoTime) / frameDuration();
                for (int64_t i = 0; i < repeats && videoTime <= audioTime - 200 && !StopRequested(); ++i)
                    writeComposition();
            }
        }
    };

    // Both lambdas work on this method's locals by reference, so they must not be called after it
    // returns. The end is reported just when the whole conversion came through without an error.
    sessionconversion::ConvertSession(*this, output, source, end, setUp, onPacket);
    ReportEnd(source, destination);
}
