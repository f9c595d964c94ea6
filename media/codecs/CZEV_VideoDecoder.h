#pragma once
// One received video payload to a picture in the caller's output format, for the codec chosen by
// the video codec index (VideoCodecIndex.h): FFmpeg's MPEG-4 part 2 (0, 1, 2) and Motion JPEG (8),
// libtheora (3), OpenH264 (4), libvpx's VP8 (6, 12) and VP9 (7) and libaom's AV1 (10, 11). Reads
// the payload framing CZEV_VideoEncoder writes.
//
// Threading: Decode, DecodePartition and GetPartitionFrame hold the decoder's own lock (m_lock)
// for their whole run, so receivers may hand payloads from one thread while another changes the
// post-processing level through SetPostProcessingLevel. Init and Release take no lock: the owner
// must not call them while another thread decodes. The FFmpeg opening and closing take the
// process-wide codec lock.
#include "codecs/VideoCodecIndex.h"
#include "core/AVCodecMutex.h"
#include "core/ImageResize.h"
#include "core/Sync.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct th_dec_ctx;
class ISVCDecoder;
struct ZEV_VpxDecoder;
struct ZEV_AomDecoder;

class CZEV_VideoDecoder
{
public:
    CZEV_VideoDecoder();
    virtual ~CZEV_VideoDecoder();
    CZEV_VideoDecoder(const CZEV_VideoDecoder&) = delete;
    CZEV_VideoDecoder& operator=(const CZEV_VideoDecoder&) = delete;

    // Takes the output picture description: 0, or E_FAIL (fourcc NONE) for a format the decoder
    // cannot write; a bitmap header without fourcc and an unknown bit count gives NONE and 0.
    int32_t SetOutputFormat(const ZEV_BitmapInfoHeader& format);
    // Opens the back end of m_codecIndex: 0, or E_FAIL.
    int32_t Init();
    // Decodes one payload into the caller's planes: 0 a picture was written, 1 none this time (a
    // picture of another size sets *sizeChanged and m_otherWidth/m_otherHeight), E_FAIL for a
    // payload the codec refuses, E_INVALIDARG without output planes. On anything but 0 the
    // caller's planes keep the previous picture.
    int32_t Decode(const uint8_t* payload, uint32_t length, uint8_t* const planes[4], const int strides[4],
                   bool* sizeChanged);
    // The partition calls of the VP8 partition codec; E_FAIL on every other index.
    int32_t DecodePartition(const uint8_t* payload, uint32_t length);
    int32_t GetPartitionFrame(uint8_t* const planes[4], const int strides[4], bool* sizeChanged);
    // Closes the back end; 0.
    int32_t Release();
    // Changes the Theora post-processing level, also of a running decoder (under m_lock).
    void SetPostProcessingLevel(int32_t level);

    // Set by SetOutputFormat.
    int32_t m_width = 0;
    int32_t m_height = 0; // as given; sizes use its absolute value
    uint32_t m_outputFourcc = kZEV_FourccNone;
    uint32_t m_bitCount = 0;
    uint32_t m_imageSize = 0;
    uint32_t m_rowBytes = 0;
    uint32_t m_chromaRowBytes = 0;
    uint32_t m_lumaPlaneSize = 0;
    uint32_t m_chromaPlaneSize = 0;

    // Set by the owner while the decoder is not ready.
    uint32_t m_bitRate = 350; // kbit/s; only for building the Theora headers
    uint32_t m_frameRate = 0; // only for building the Theora headers
    uint32_t m_codecIndex = VIDEO_CODEC_ZEV3;
    int32_t m_postProcessingLevel = 3;
    bool m_syncKeyFrame = false; // kept for the owner, not used by the decoder
    bool m_useHardware = false;  // kept for the owner, not used by the decoder
    bool m_partitionInput = false;

    bool m_ready = false;
    // Size of the last decoded picture that did not match the output size.
    int32_t m_otherWidth = 0;
    int32_t m_otherHeight = 0;

    CZEV_CriticalSection m_lock;
    // Converter from the decoded picture to the output format (owners may set its flip).
    CZEV_ImageResize m_resize;

private:
    int32_t InitTheora();
    int32_t InitOpenH264();
    int32_t InitFfmpeg();
    int32_t InitVpx();
    int32_t InitAom();
    void FreeVpxAom();
    int32_t DecodeVpx(const uint8_t* payload, uint32_t length, uint8_t* const planes[4], const int strides[4],
                      bool* sizeChanged);
    int32_t DecodeAom(const uint8_t* payload, uint32_t length, uint8_t* const planes[4], const int strides[4],
                      bool* sizeChanged);
    bool UsesFfmpeg() const;
    int OutputHeight() const;
    // Stores another picture size, sets the flag and answers 1.
    int32_t OtherSize(int width, int height, bool* sizeChanged);
    int32_t DecodeTheora(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                         const int strides[4], bool* sizeChanged);
    int32_t DecodeOpenH264(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                           const int strides[4], bool* sizeChanged);
    int32_t DecodeFfmpeg(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                         const int strides[4], bool* sizeChanged);
    void Deliver(const uint8_t* const source[4], const int sourceStrides[4], uint8_t* const planes[4],
                 const int strides[4], bool* sizeChanged);

    CZEV_AVCodecMutex m_codecLock;
    th_dec_ctx* m_theora = nullptr;
    ISVCDecoder* m_openh264 = nullptr;
    ZEV_VpxDecoder* m_vpx = nullptr;
    ZEV_AomDecoder* m_aom = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // Payload copy with the zeroed tail FFmpeg's readers may touch past the data.
    std::vector<uint8_t> m_padded;
};
