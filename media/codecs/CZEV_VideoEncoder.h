#pragma once
// One picture at a time to the compressed payload of the codec chosen by the video codec index
// (VideoCodecIndex.h): FFmpeg's MPEG-4 part 2 (0, 1, 2) and Motion JPEG (8), libtheora (3),
// OpenH264 (4), libvpx's VP8 (6, and 12 with its token partitions one payload each) and VP9 (7),
// and libaom's AV1 (10, and 11 with spatial layers). The payload framing written here is the one
// CZEV_VideoDecoder reads.
//
// Threading: one thread at a time (the video sender's thread, or the snapshot's caller). The
// FFmpeg set-up and release take the process-wide codec lock.
#include "codecs/VideoCodecIndex.h"
#include "core/AVCodecMutex.h"
#include "core/Aligned.h"
#include "core/ImageResize.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct th_enc_ctx;
class ISVCEncoder;
struct ZEV_VpxEncoder;
struct ZEV_AomEncoder;

class CZEV_VideoEncoder
{
public:
    CZEV_VideoEncoder();
    virtual ~CZEV_VideoEncoder();
    CZEV_VideoEncoder(const CZEV_VideoEncoder&) = delete;
    CZEV_VideoEncoder& operator=(const CZEV_VideoEncoder&) = delete;

    // Takes the input picture description; 0, or E_FAIL (fourcc NONE) for a format the encoder
    // does not take.
    int32_t SetInputFormat(const ZEV_BitmapInfoHeader& format);
    // Opens the back end of m_codecIndex with the current fields: 0, E_INVALIDARG for a size the
    // codec cannot take, E_FAIL otherwise.
    int32_t Init();
    // Encodes one picture in the input format. `length` holds the capacity of `out` on entry and
    // the payload size on exit; a payload that does not fit gives E_FAIL with length 0 and nothing
    // written past the capacity. 0 with a payload (FFmpeg: possibly length 0), 1 nothing produced.
    int32_t Encode(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t* length,
                   bool* keyFrame);
    // The partition calls of the VP8 partition codec; E_FAIL (no partition) on every other index.
    int32_t EncodePartitions(const uint8_t* const planes[4], const int strides[4]);
    int32_t GetNextPartition(uint8_t* out, uint32_t* length, bool* keyFrame);
    // Frees every back end and the internal picture; 0.
    int32_t Release();

    // Set by SetInputFormat.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_inputFourcc = kZEV_FourccNone;
    uint32_t m_inputBitCount = 0;
    uint32_t m_inputImageSize = 0;
    uint32_t m_inputRowBytes = 0;
    uint32_t m_inputChromaRowBytes = 0;
    uint32_t m_lumaPlaneSize = 0;
    uint32_t m_chromaPlaneSize = 0;

    // Set by the owner before Init.
    uint32_t m_keyFrameInterval = 80; // frames
    uint32_t m_bitRate = 350;         // kbit/s; a change between frames reaches the running encoder
    uint32_t m_frameRate = 20;
    uint32_t m_codecIndex = VIDEO_CODEC_ZEV3;
    bool m_slowPicture = false;
    int32_t m_quality = 4;      // kept for the owner, not used by the encoder
    bool m_useHardware = false; // kept for the owner, not used by the encoder
    bool m_screenContent = false;
    bool m_partitionMode = false;
    int32_t m_jpegQuality = 3; // handed to the Motion JPEG encoder as the frame's quality; 0: none

    bool m_opened = false;
    uint32_t m_frameCounter = 0;
    bool m_forceKeyFrame = true;
    int64_t m_lastKeyFrameMs = 0; // 0: none yet
    int64_t m_keyFramePeriodMs = 0;

    // Converter from the input fourcc to the back end's picture (owners may set its flip).
    CZEV_ImageResize m_resize;

private:
    bool UsesFfmpeg() const;
    bool ShouldForceKeyFrame() const;
    void NoteKeyFrame();
    int32_t InitTheora();
    int32_t InitOpenH264();
    int32_t InitFfmpeg(bool rateChanged = false);
    int32_t InitVpx();
    int32_t InitAom();
    void FreeVpx();
    void FreeAom();
    int32_t EncodeVpx(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t* length,
                      bool* keyFrame);
    int32_t EncodeAom(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t* length,
                      bool* keyFrame);
    // Submits one picture to libvpx (forcing a key frame when due).
    bool SubmitVpx(const uint8_t* const planes[4], const int strides[4]);
    void FreeTheora();
    void FreeOpenH264();
    void FreeFfmpeg();
    void FreeBackEnds();
    // The back end's I420 planes: the caller's own for I420 input, else the converted picture.
    void SourcePicture(const uint8_t* const planes[4], const int strides[4], const uint8_t* out[3],
                       int outStrides[3]);
    int32_t EncodeTheora(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t* length,
                         bool* keyFrame);
    int32_t EncodeOpenH264(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                           uint32_t* length, bool* keyFrame);
    int32_t EncodeFfmpeg(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t* length,
                         bool* keyFrame);
    void ApplyBitRate();

    CZEV_AVCodecMutex m_codecLock;

    // The internal I420 picture of converted input.
    ZEV_AlignedBytes m_picture{nullptr, ZEV_AlignedDeleter{64}};
    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_strides[3] = {0, 0, 0};

    th_enc_ctx* m_theora = nullptr;
    uint32_t m_theoraBitRate = 0;

    ISVCEncoder* m_openh264 = nullptr;

    ZEV_VpxEncoder* m_vpx = nullptr;
    ZEV_AomEncoder* m_aom = nullptr;

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_pixelFormat = -1;
    uint32_t m_ffmpegBitRate = 0;
};
