/*
 * Drives a capture from start to stop and converts each delivered image on the way to the endpoint
 * and the preview. StartCapture reads the size and codes from the configuration, allocates both
 * target buffers and then opens the back end, which calls OnFrame with the images. OnFrame decodes
 * MJPEG if needed, fills the endpoint picture, then fills, optionally mirrors and renders the
 * preview picture. The two threads share the buffers, converters and decoder, and OnFrame takes no
 * lock, so these are set before the device opens and released after it closes.
 */
#include "capture/CZEV_VideoCapture.h"

#include "codecs/CZEV_VideoDecoder.h"
#include "core/CallbackRecords.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Applies to the start of a block. The chroma planes begin right where the plane before them ends,
// so a 10 x 10 picture has its second plane at offset 100, which is not a multiple of 64.
constexpr size_t kPlaneAlignment = 64;

// The parameter is an array of exactly five characters, so a literal that is not four characters
// long does not compile. Being constexpr, it can also fill the constant table below.
constexpr uint32_t Code(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// The decoder error is reported once in the life of the process.
std::atomic<bool> g_reportDecoderError{true};

// Decides orientation in SetUp: codes found here are treated as bottom-up, all others as top-down.
// Zero counts as RGB too.
bool IsRgbCode(uint32_t fourcc)
{
    static constexpr uint32_t kRgb[] = {0,
                                        Code("RGB0"),
                                        Code("RGB1"),
                                        Code("RGB2"),
                                        Code("BGR2"),
                                        Code("RGB3"),
                                        Code("RGBA"),
                                        Code("BGRA"),
                                        Code("ARGB"),
                                        Code("ABGR")};
    return std::find(std::begin(kRgb), std::end(kRgb), fourcc) != std::end(kRgb);
}

// Zero and negative settings both become 0, so they cannot wrap to a huge unsigned value. A width
// or height of 0 is then refused by AllocI420, which leaves the endpoint without a picture buffer.
uint32_t ReadSide(CZEV_Configuration& configuration, const char* key)
{
    const int32_t value = configuration.GetIntValue(key);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Reverses the order of `units` units of `unitBytes` bytes in each of `rows` rows.
void ReverseUnits(uint8_t* plane, int stride, uint32_t units, uint32_t unitBytes, uint32_t rows)
{
    // With zero units, units - 1 below would wrap round to the largest unsigned value and the
    // swaps would run far outside the row.
    if (!plane || units < 2)
        return;
    // Holds one unit, so unitBytes must not exceed 4.
    uint8_t swap[4];
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
        // The indexes meet in the middle: with 5 units, 0 and 4 change places, then 1 and 3, and
        // unit 2 stays. Whole units move, so the bytes inside each keep their order.
        for (uint32_t left = 0, right = units - 1; left < right; ++left, --right) {
            std::memcpy(swap, row + left * unitBytes, unitBytes);
            std::memcpy(row + left * unitBytes, row + right * unitBytes, unitBytes);
            std::memcpy(row + right * unitBytes, swap, unitBytes);
        }
    }
}

// Copies an I420 picture plane by plane, rows of the picture's width ((width + 1) / 2 and
// (height + 1) / 2 for the chroma planes) between buffers of their own strides.
void CopyI420(const ZEV_CaptureImage& from, const ZEV_CaptureImage& to, uint32_t width, uint32_t height)
{
    const uint32_t widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    const uint32_t rows[3] = {height, (height + 1) / 2, (height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        // Without padding in either buffer the rows are contiguous and the whole plane goes in one
        // copy. Otherwise each row is copied alone, so padding is neither read nor overwritten.
        if (from.strides[p] == to.strides[p] && static_cast<uint32_t>(from.strides[p]) == widths[p]) {
            std::memcpy(to.planes[p], from.planes[p], static_cast<size_t>(widths[p]) * rows[p]);
            continue;
        }
        for (uint32_t y = 0; y < rows[p]; ++y)
            std::memcpy(to.planes[p] + static_cast<ptrdiff_t>(y) * to.strides[p],
                        from.planes[p] + static_cast<ptrdiff_t>(y) * from.strides[p], widths[p]);
    }
}

} // namespace

CZEV_VideoCapture::CZEV_VideoCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_VideoRender2* preview,
                                     std::unique_ptr<IZEV_CameraBackEnd> device)
    : m_preview(preview), m_endpointFourcc(Code("NONE")), m_previewFourcc(Code("NONE")),
      m_endpoint(std::move(endpoint)), m_device(std::move(device))
{
    // Registers this object as the receiver of OnFrame, so a back end must have been given; the
    // pointer is used here without a test.
    m_device->SetFrameSink(this);
}

CZEV_VideoCapture::~CZEV_VideoCapture()
{
    CZEV_AutoLock lock(m_lock);
    m_device->Close();
    ReleaseLocked();
}

ZEV_CaptureImage CZEV_VideoCapture::AllocI420(uint32_t width, uint32_t height)
{
    ZEV_CaptureImage image;
    if (width < 1 || height < 1 || width > static_cast<uint32_t>(kZEV_MaxPictureSide) ||
        height > static_cast<uint32_t>(kZEV_MaxPictureSide))
        return image;
    // For 5 x 3 the luma takes 15 bytes and each chroma plane 3 x 2 = 6, so the size is 27 and the
    // planes start at offsets 0, 15 and 21. Rounding the halves up keeps the chroma of the last
    // odd column and row.
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chromaWidth = (width + 1) / 2;
    const size_t chroma = chromaWidth * ((height + 1) / 2);
    const size_t size = luma + 2 * chroma;
    auto* block =
        static_cast<uint8_t*>(::operator new[](size, std::align_val_t(kPlaneAlignment), std::nothrow));
    // Running out of memory gives the same empty image as a refused size, so callers need one test
    // for both.
    if (!block)
        return image;
    std::memset(block, 0, size);
    image.planes[0] = block;
    image.planes[1] = block + luma;
    image.planes[2] = block + luma + chroma;
    image.strides[0] = static_cast<int>(width);
    image.strides[1] = image.strides[2] = static_cast<int>(chromaWidth);
    image.size = size;
    return image;
}

void CZEV_VideoCapture::FreeImage(ZEV_CaptureImage& image)
{
    // Both kinds of block come from the aligned allocator that ZEV_FreePlanes returns to.
    ZEV_FreePlanes(image.planes[0]);
    // Clearing the pointers keeps a second call from returning the same block twice, and lets
    // OnFrame see from planes[0] that there is no buffer.
    image = ZEV_CaptureImage{};
}

// The caller must hold m_lock and have closed the device first, because OnFrame uses these images
// and the decoder without the lock. Dropping the decoder makes the next MJPEG stream build one for
// its own frame size.
void CZEV_VideoCapture::ReleaseLocked()
{
    FreeImage(m_endpointImage);
    FreeImage(m_previewImage);
    FreeImage(m_decodeImage);
    m_decoder.reset();
    m_lastFrameTime.store(0);
    m_started = false;
}

bool CZEV_VideoCapture::StartCapture(uint32_t deviceIndex)
{
    CZEV_AutoLock lock(m_lock);
    // A running capture is left alone and deviceIndex is ignored, so changing the camera or the
    // configured size needs a StopCapture first.
    if (m_started)
        return true;
    if (!m_endpoint)
        return false;
    CZEV_Configuration& configuration = m_endpoint->Configuration();
    m_height = ReadSide(configuration, "r_image_height");
    m_width = ReadSide(configuration, "r_image_width");
    m_frameRate = ReadSide(configuration, "r_image_fps");
    m_endpoint->InitInputVideoBuffer(m_width, m_height);
    m_endpointFourcc = Code("I420");
    m_previewFourcc = static_cast<uint32_t>(configuration.GetIntValue("r_image_fourcc"));

    FreeImage(m_endpointImage);
    m_endpointImage = AllocI420(m_width, m_height);
    FreeImage(m_previewImage);
    m_previewImage.size =
        ZEV_AllocPlanes(m_previewImage.planes, m_previewImage.strides,
                        static_cast<int>(std::min<uint32_t>(m_width, INT32_MAX)),
                        static_cast<int>(std::min<uint32_t>(m_height, INT32_MAX)), m_previewFourcc);

    // All that OnFrame reads is in place by now, since images may arrive on the delivery thread
    // before Open returns. On failure m_started stays false, so the next start reads the
    // configuration again.
    if (!m_device->Open(deviceIndex, m_width, m_height, m_frameRate)) {
        // The buffers stay until the next start replaces them or a stop releases them.
        m_endpoint->Messages().PostErrorString(m_device->GetErrorText());
        return false;
    }
    // Set after a successful open and not cleared by a stop, so a failed start leaves the earlier
    // name in place.
    m_deviceName = m_device->GetDeviceName(deviceIndex);
    m_started = true;
    return true;
}

bool CZEV_VideoCapture::StopCapture()
{
    CZEV_AutoLock lock(m_lock);
    // Closing ends the deliveries before the buffers go.
    m_device->Close();
    // Runs even when nothing was started, which also frees the buffers a failed start left behind.
    ReleaseLocked();
    return true;
}

uint32_t CZEV_VideoCapture::GetDeviceNames(std::string* table)
{
    CZEV_AutoLock lock(m_lock);
    // The cap applies to the returned count: 12 cameras are reported as 10, while the table stays
    // as the back end wrote it.
    return std::min<uint32_t>(m_device->GetDeviceNames(table), 10);
}

std::string CZEV_VideoCapture::GetDeviceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_deviceName;
}

bool CZEV_VideoCapture::IsStarted()
{
    CZEV_AutoLock lock(m_lock);
    return m_started;
}

// Called by OnFrame on the delivery thread for the first MJPEG image of a capture. The steps run
// in order and each needs the one before it to have succeeded, so the picture is allocated last.
bool CZEV_VideoCapture::MakeDecoder(uint32_t width, uint32_t height)
{
    FreeImage(m_decodeImage);
    m_decoder = std::make_unique<CZEV_VideoDecoder>();
    m_decoder->m_codecIndex = VIDEO_CODEC_JPEG;
    ZEV_BitmapInfoHeader format;
    // The limit keeps an oversized value from turning negative in the signed field; in a bitmap
    // header a negative height means top-down rows.
    format.biWidth = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
    format.biHeight = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
    // I420 averages 12 bits a pixel: 8 of luma, plus two 8-bit chroma samples shared by four
    // pixels, which adds 4.
    format.biBitCount = 12;
    format.biCompression = Code("I420");
    // The picture stays in the JPEG's full range: the range is converted once, by the
    // endpoint's and the preview's converters at the target size, not at the camera's.
    m_decoder->m_resize.SetDestinationFullRange(true);
    int32_t result = m_decoder->SetOutputFormat(format);
    if (result == ZEV_S_OK)
        result = m_decoder->Init();
    if (result == ZEV_S_OK) {
        m_decodeImage = AllocI420(width, height);
        // A frame side of 0 or above the limit of AllocI420 ends here and counts as a decoder
        // failure.
        if (m_decodeImage.size == 0)
            result = ZEV_E_FAIL;
    }
    return result == ZEV_S_OK;
}

bool CZEV_VideoCapture::SetUp(CZEV_ImageResize& converter, uint32_t width, uint32_t height,
                              uint32_t sourceFourcc, bool decodedSource, uint32_t targetWidth,
                              uint32_t targetHeight, uint32_t targetFourcc)
{
    const auto side = [](uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, INT32_MAX)); };
    // "J420" is the decoded picture, in the JPEG's full range; a camera's own I420 is limited.
    converter.SetSourceFullRange(sourceFourcc == Code("J420"));
    if (!converter.Init(side(width), side(height), sourceFourcc, side(targetWidth), side(targetHeight),
                        targetFourcc))
        return false;
    // The converter turns the picture over between RGB (bottom-up, as cameras and the host's
    // bitmaps hold it) and YUV (top-down); the decoded MJPEG picture keeps its rows on the way to
    // RGB. Set on every frame, so that a set-up kept from another source does not decide.
    const bool turn = IsRgbCode(sourceFourcc) != IsRgbCode(targetFourcc);
    // An RGB camera image going to I420 is turned, and so is a camera's I420 going to RGB. RGB to
    // RGB and YUV to YUV are not. A decoded picture going to RGB would be turned by the first
    // test, and the second one cancels that.
    converter.SetFlip(turn && !(decodedSource && IsRgbCode(targetFourcc)));
    return true;
}

void CZEV_VideoCapture::OnFrame(int32_t /*reserved*/, const uint8_t* const planes[3],
                                const uint32_t strides[3], uint32_t width, uint32_t height, uint32_t fourcc)
{
    using namespace std::chrono;
    // Steady-clock time in whole milliseconds, so 2500000000 ns is stored as 2500; it is no time
    // of day. It is stored before any check, so images that are muted, empty or fail to decode
    // still count as a sign of life from the camera.
    m_lastFrameTime.store(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() /
                          1000000);
    if (!planes || !strides || !planes[0] || !m_endpoint)
        return;

    const uint8_t* source[4] = {planes[0], planes[1], planes[2], nullptr};
    int sourceStrides[4] = {static_cast<int>(strides[0]), static_cast<int>(strides[1]),
                            static_cast<int>(strides[2]), 0};
    uint32_t sourceFourcc = fourcc;
    bool decoded = false;
    if (fourcc == Code("MJPG")) {
        if (!m_decoder && !MakeDecoder(width, height) && g_reportDecoderError.exchange(false))
            m_endpoint->Messages().PostError("CZEV_VideoCapture : creating mjpeg decoder error");
        // A decoder that could not be made fails every frame (no picture to decode into) until
        // the stop releases it.
        bool sizeChanged = false;
        // Compressed data has no rows, so the first stride carries its length in bytes. An image
        // that fails to decode is dropped for both the endpoint and the preview.
        if (m_decoder->Decode(planes[0], strides[0], m_decodeImage.planes, m_decodeImage.strides,
                              &sizeChanged) != ZEV_S_OK)
            return;
        for (int p = 0; p < 4; ++p) {
            source[p] = m_decodeImage.planes[p];
            sourceStrides[p] = m_decodeImage.strides[p];
        }
        sourceFourcc = Code("J420");
        decoded = true;
    }

    bool endpointConverted = false;
    // While muted the endpoint is sent nothing at all, and endpointConverted stays false, so the
    // preview below does its own conversion instead of copying an outdated endpoint picture.
    if (!m_mute.load() && m_endpointImage.planes[0] &&
        SetUp(m_endpointConverter, width, height, sourceFourcc, decoded, m_width, m_height,
              m_endpointFourcc)) {
        m_endpointConverter.Convert(source, sourceStrides, m_endpointImage.planes, m_endpointImage.strides);
        endpointConverted = true;
        const uint8_t* const picture[3] = {m_endpointImage.planes[0], m_endpointImage.planes[1],
                                           m_endpointImage.planes[2]};
        const int32_t pictureStrides[3] = {m_endpointImage.strides[0], m_endpointImage.strides[1],
                                           m_endpointImage.strides[2]};
        m_endpoint->PutInputVideo(picture, pictureStrides);
    }

    // The preview goes on while muted. A code the converter takes but that has no preview
    // buffer gives no picture.
    if (!SetUp(m_previewConverter, width, height, sourceFourcc, decoded, m_width, m_height,
               m_previewFourcc) ||
        !m_previewImage.planes[0])
        return;
    // An I420 preview set up like the endpoint's converter (same source, size, code and turn)
    // would be the endpoint picture again: it is copied instead of converted a second time.
    if (endpointConverted && m_previewFourcc == m_endpointFourcc &&
        m_previewConverter.GetFlip() == m_endpointConverter.GetFlip())
        CopyI420(m_endpointImage, m_previewImage, m_width, m_height);
    else
        m_previewConverter.Convert(source, sourceStrides, m_previewImage.planes, m_previewImage.strides);
    // Works on the preview's own buffer after the copy or conversion, which is why the endpoint
    // picture is unaffected. The flag is read for each image, so a change takes effect with the
    // next one.
    if (m_mirror.load())
        MirrorImage(m_previewImage, m_width, m_height, m_previewFourcc);
    if (!m_preview)
        return;
    const auto width32 = static_cast<int32_t>(m_width);
    const auto height32 = static_cast<int32_t>(m_height);
    // The pointer is loaded once, so the value tested is the value called even if the host changes
    // the callback meanwhile. OnRender is used when OnRender2 is not set.
    if (const ZEV_VideoOnRender2Func render2 = m_preview->OnRender2.load()) {
        const uint8_t* picture[3] = {m_previewImage.planes[0], m_previewImage.planes[1],
                                     m_previewImage.planes[2]};
        const int32_t pictureStrides[3] = {m_previewImage.strides[0], m_previewImage.strides[1],
                                           m_previewImage.strides[2]};
        render2(0, picture, pictureStrides, width32, height32, m_previewFourcc);
    } else if (const ZEV_VideoOnRenderFunc render = m_preview->OnRender.load()) {
        // This callback receives the first plane with its stride and the size of the whole buffer;
        // pointers to further planes are not passed.
        render(0, m_previewImage.planes[0], static_cast<int32_t>(m_previewImage.size), width32, height32,
               m_previewImage.strides[0], m_previewFourcc);
    }
}

void CZEV_VideoCapture::MirrorImage(const ZEV_CaptureImage& image, uint32_t width, uint32_t height,
                                    uint32_t fourcc)
{
    const uint32_t chromaWidth = (width + 1) / 2;
    const uint32_t chromaHeight = (height + 1) / 2;
    // Both chroma planes get the same treatment, so it does not matter which of the two comes
    // first in the layout.
    if (fourcc == Code("I420") || fourcc == Code("IYUV") || fourcc == Code("YV12")) {
        ReverseUnits(image.planes[0], image.strides[0], width, 1, height);
        ReverseUnits(image.planes[1], image.strides[1], chromaWidth, 1, chromaHeight);
        ReverseUnits(image.planes[2], image.strides[2], chromaWidth, 1, chromaHeight);
    } else if (fourcc == Code("NV12")) {
        ReverseUnits(image.planes[0], image.strides[0], width, 1, height);
        // The unit is a two-byte chroma pair, so the two components keep their order. A width of 6
        // gives 3 pairs a row.
        ReverseUnits(image.planes[1], image.strides[1], chromaWidth, 2, chromaHeight);
    } else if (fourcc == Code("YUY2") || fourcc == Code("YUYV") || fourcc == Code("YVYU") ||
               fourcc == Code("UYVY")) {
        // Pairs of pixels share their chroma: the pairs change places, then the two lumas of
        // each pair.
        const uint32_t pairs = width / 2;
        // Four YUYV pixels Y0 U0 Y1 V0 Y2 U1 Y3 V1 become Y2 U1 Y3 V1 Y0 U0 Y1 V0 here, and the
        // luma swap below then gives Y3 U1 Y2 V1 Y1 U0 Y0 V0.
        ReverseUnits(image.planes[0], image.strides[0], pairs, 4, height);
        // UYVY holds its lumas in bytes 1 and 3 of a pair, the other three codes in bytes 0 and 2.
        const int luma = fourcc == Code("UYVY") ? 1 : 0;
        for (uint32_t y = 0; y < height && image.planes[0]; ++y) {
            uint8_t* row = image.planes[0] + static_cast<ptrdiff_t>(y) * image.strides[0];
            for (uint32_t pair = 0; pair < pairs; ++pair)
                std::swap(row[pair * 4 + luma], row[pair * 4 + luma + 2]);
        }
    } else if (fourcc == Code("RGB0")) {
        ReverseUnits(image.planes[0], image.strides[0], width, 1, height);
    } else if (fourcc == Code("RGB1")) {
        ReverseUnits(image.planes[0], image.strides[0], width, 2, height);
    } else if (fourcc == Code("RGB2") || fourcc == Code("BGR2")) {
        // A whole pixel is one unit, so its channel order does not matter and codes of the same
        // pixel size can share a branch.
        ReverseUnits(image.planes[0], image.strides[0], width, 3, height);
    } else if (fourcc == Code("RGB3") || fourcc == Code("RGBA") || fourcc == Code("BGRA") ||
               fourcc == Code("ARGB") || fourcc == Code("ABGR")) {
        ReverseUnits(image.planes[0], image.strides[0], width, 4, height);
    }
}
