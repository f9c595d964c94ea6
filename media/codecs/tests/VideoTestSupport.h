#pragma once
// Pictures, their comparison and the encoder and decoder set-up for the video codec tests.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace videotest {

uint32_t Fourcc(const char (&code)[5]);

// One picture in a library format: planes in one block, freed with the object.
class Image
{
public:
    // Rows of 64-byte multiples (the library's picture buffers).
    Image(int width, int height, uint32_t fourcc);
    // Tightly packed I420 rows (what a camera hands over).
    static std::unique_ptr<Image> TightI420(int width, int height);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    size_t size = 0;
    int width = 0;
    int height = 0;
    uint32_t fourcc = 0;

    const uint8_t* const* In() const { return planes; }

private:
    Image() = default;
};

// A smooth, moving and asymmetric test picture (frame `t`) into an I420 image; `noise` adds seeded
// grain of that amplitude, new in every frame (a picture no bit rate is too high for).
void Draw(Image& image, int t, int noise = 0);
// The picture converted into another format (through the library's converter).
std::unique_ptr<Image> ConvertTo(const Image& source, uint32_t fourcc);
// PSNR in dB over the three planes of two I420 pictures of the same size.
double Psnr(const Image& a, const Image& b);

ZEV_BitmapInfoHeader Header(int width, int height, uint16_t bits, uint32_t compression);
uint16_t BitsOf(uint32_t fourcc);

// An encoder of `index` opened for `width` x `height` input in `fourcc`.
std::unique_ptr<CZEV_VideoEncoder> OpenEncoder(uint32_t index, int width, int height, uint32_t fourcc,
                                               uint32_t bitRate = 500);
// A decoder of `index` opened for output `width` x `height` in `compression` at `bits`.
std::unique_ptr<CZEV_VideoDecoder> OpenDecoder(uint32_t index, int width, int height, uint32_t compression,
                                               uint16_t bits);

struct Payload
{
    std::vector<uint8_t> bytes;
    bool key = false;
};
// `count` frames of the test picture (from frame `first`) through the encoder; answers the
// payloads of the calls that gave one.
std::vector<Payload> EncodeFrames(CZEV_VideoEncoder& encoder, int count, int first = 0, int noise = 0);

// What ffprobe reads of the first video stream of the input given by `arguments` (format
// options and path); zeros when it cannot read it.
struct ProbeResult
{
    int width = 0;
    int height = 0;
    int frames = 0;
};
ProbeResult Probe(const std::string& arguments);

} // namespace videotest
