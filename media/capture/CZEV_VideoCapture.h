#pragma once
// The library's one camera: opens the camera the host selected through the camera back end,
// decodes MJPEG images, and turns every image into the endpoint's I420 picture at r_image_width x
// r_image_height and the host's preview picture in r_image_fourcc at the same size (none for
// "NONE" or a code the converter does not take). With the mirror flag the preview is mirrored
// left to right; the endpoint's picture never is.
//
// Threading: StartCapture, StopCapture and destruction hold m_lock and are called on the host's
// command thread. OnFrame runs on the back end's delivery thread without the lock: the back end's
// Close ends its deliveries before the stop releases the buffers and the decoder, so an image is
// never converted into a released buffer. The mute and mirror flags and the last-frame time are
// single atomic values.
//
// Per MJPEG frame: the decoder writes the camera-sized picture in the JPEG's full range ("J420"),
// and the range is converted once, at the target size, by the endpoint's converter; an I420
// preview set up like the endpoint's picture is copied from it rather than converted again.

#include "capture/IZEV_VideoCapture.h"
#include "core/ImageResize.h"
#include "core/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_TLEndPoint;
class CZEV_VideoDecoder;
struct IZEV_VideoRender2;

// Planes, strides and size of one image buffer the front end owns.
struct ZEV_CaptureImage
{
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    size_t size = 0; // bytes the planes hold; 0 without a buffer
};

class CZEV_VideoCapture : public IZEV_VideoCapture, public IZEV_VideoCaptureEvents
{
public:
    // The process's camera back end (ZEV_MakeCameraBackEnd) unless one is given.
    CZEV_VideoCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_VideoRender2* preview,
                      std::unique_ptr<IZEV_CameraBackEnd> device = ZEV_MakeCameraBackEnd());
    ~CZEV_VideoCapture() override;
    CZEV_VideoCapture(const CZEV_VideoCapture&) = delete;
    CZEV_VideoCapture& operator=(const CZEV_VideoCapture&) = delete;

    void SetMute(bool muted) override { m_mute.store(muted); }
    bool StartCapture(uint32_t deviceIndex) override;
    bool StopCapture() override;
    uint32_t GetDeviceNames(std::string* table) override;
    int64_t GetLastFrameTime() override { return m_lastFrameTime.load(); }

    void OnFrame(int32_t reserved, const uint8_t* const planes[3], const uint32_t strides[3], uint32_t width,
                 uint32_t height, uint32_t fourcc) override;

    // The preview-mirror flag the command layer stores at each start and on its command.
    void SetMirror(bool mirror) { m_mirror.store(mirror); }
    // The name of the camera started last, as its back end reported it.
    std::string GetDeviceName();
    bool IsStarted();

    // An I420 block of our own layout: strides width, (width + 1) / 2, (width + 1) / 2, the planes
    // one after the other, each chroma plane (width + 1) / 2 x (height + 1) / 2 bytes (the
    // converter writes (height + 1) / 2 chroma rows); zero-filled and aligned to 64 bytes, freed
    // by FreeImage like the preview's ZEV_AllocPlanes block. Size 0 and no planes for a side
    // outside 1 to 16384.
    static ZEV_CaptureImage AllocI420(uint32_t width, uint32_t height);
    static void FreeImage(ZEV_CaptureImage& image);
    // Mirrors a picture of the code left to right in place (planar and semi-planar YUV, packed
    // 4:2:2 and the RGB codes); other codes are left as they are.
    static void MirrorImage(const ZEV_CaptureImage& image, uint32_t width, uint32_t height, uint32_t fourcc);

private:
    void ReleaseLocked();
    // Creates the MJPEG decoder and its image for a frame of that size; false on failure (the
    // decoder object stays).
    bool MakeDecoder(uint32_t width, uint32_t height);
    // Sets the converter up and turns its flip as the orientation rule says; false when it does
    // not take the codes.
    static bool SetUp(CZEV_ImageResize& converter, uint32_t width, uint32_t height, uint32_t sourceFourcc,
                      bool decodedSource, uint32_t targetWidth, uint32_t targetHeight, uint32_t targetFourcc);

    IZEV_VideoRender2* m_preview;
    std::string m_deviceName;
    uint32_t m_height = 0;
    uint32_t m_width = 0;
    uint32_t m_frameRate = 0;
    uint32_t m_endpointFourcc;
    uint32_t m_previewFourcc;
    std::atomic<bool> m_mirror{false};
    std::atomic<bool> m_mute{false};
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    bool m_started = false;
    std::atomic<int64_t> m_lastFrameTime{0};
    CZEV_CriticalSection m_lock;
    std::unique_ptr<IZEV_CameraBackEnd> m_device;
    ZEV_CaptureImage m_endpointImage;
    CZEV_ImageResize m_endpointConverter;
    ZEV_CaptureImage m_previewImage;
    CZEV_ImageResize m_previewConverter;
    ZEV_CaptureImage m_decodeImage;
    std::unique_ptr<CZEV_VideoDecoder> m_decoder;
};
