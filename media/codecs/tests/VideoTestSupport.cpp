/*
 * Draws synthetic I420 pictures, runs them through the library's encoders and decoders and
 * measures the outcome for the codec tests. EncodeFrames ties the parts together: Draw fills one
 * I420 picture per frame number, ConvertTo turns it into the encoder's input format where that
 * differs, and each payload is kept with its key flag. A drawn picture depends only on its size,
 * frame number and noise, so a test can draw the same frame again and compare it with decoder
 * output through Psnr. Failed set-up throws std::runtime_error, while Probe answers zeros.
 */
#include "VideoTestSupport.h"

#include "CodecTestSupport.h"

#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace videotest {

// The reference to an array of five characters takes a four-character literal with its terminator;
// a literal of another length does not compile.
uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

Image::Image(int w, int h, uint32_t code) : width(w), height(h), fourcc(code)
{
    size = CZEV_ImageResize::AllocImage(planes, strides, w, h, code);
    if (size == 0)
        throw std::runtime_error("picture allocation");
}

std::unique_ptr<Image> Image::TightI420(int w, int h)
{
    // The default constructor is private, so std::make_unique cannot reach it and the object is
    // created with new here.
    std::unique_ptr<Image> image(new Image());
    image->width = w;
    image->height = h;
    image->fourcc = Fourcc("I420");
    image->size = ZEV_AllocPlanes(image->planes, image->strides, w, h, image->fourcc);
    if (image->size == 0)
        throw std::runtime_error("picture allocation");
    return image;
}

Image::~Image()
{
    // All planes lie in one block that starts at planes[0], so this one call releases the chroma
    // planes too.
    ZEV_FreePlanes(planes[0]);
}

void Draw(Image& image, int t, int noise)
{
    const int w = image.width;
    const int h = image.height;
    // Seeding from the frame number gives frame t the same grain in every call, whatever was drawn
    // before it.
    std::mt19937 grain(static_cast<uint32_t>(t) * 7919u + 1u);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.planes[0] + static_cast<size_t>(y) * image.strides[0];
        for (int x = 0; x < w; ++x) {
            // The wave moves two pixels to the left per frame, and the ramp brightens the picture
            // downwards. In a picture 288 rows high the ramp adds at most 71.75.
            double value = 110 + 50 * std::sin((x + 2.0 * t) / 23.0) * std::cos(y / 17.0) + 0.25 * y;
            // A bright block moving right in the upper left quarter: no mirror image of the
            // picture looks like it.
            const int bx = (w / 8 + 3 * t) % (w / 2);
            // With a width of 176 the block is 29 wide, starts at x = 22, moves 3 per frame and
            // wraps to x = 0 at t = 22.
            if (x >= bx && x < bx + w / 6 && y >= h / 8 && y < h / 8 + h / 5)
                value = 225;
            // The remainder runs from 0 to 2 * noise, so noise 40 adds a value from -40 to 40.
            // Only luma gets grain.
            if (noise != 0)
                value += static_cast<int>(grain() % static_cast<uint32_t>(2 * noise + 1)) - noise;
            // At 480 rows the ramp alone reaches 119.75 on top of a wave peak of 160, and
            // converting a double beyond 255 to uint8_t is undefined, hence the clamp first.
            row[x] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* u = image.planes[1] + static_cast<size_t>(y) * image.strides[1];
        uint8_t* v = image.planes[2] + static_cast<size_t>(y) * image.strides[2];
        for (int x = 0; x < w / 2; ++x) {
            // Chroma does not depend on t: U climbs from 96 towards 160 across the picture and V
            // falls from 160 towards 96 down it.
            u[x] = static_cast<uint8_t>(96 + (x * 64) / (w / 2));
            v[x] = static_cast<uint8_t>(160 - (y * 64) / (h / 2));
        }
    }
}

std::unique_ptr<Image> ConvertTo(const Image& source, uint32_t fourcc)
{
    auto out = std::make_unique<Image>(source.width, source.height, fourcc);
    CZEV_ImageResize resize;
    if (!resize.Init(source.width, source.height, source.fourcc, source.width, source.height, fourcc))
        throw std::runtime_error("converter");
    resize.Convert(source.planes, source.strides, out->planes, out->strides);
    return out;
}

double Psnr(const Image& a, const Image& b)
{
    // The error is pooled over all samples, so luma counts for two thirds: at 352x288 it has
    // 101376 samples against 25344 in each chroma plane.
    double squares = 0;
    size_t count = 0;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? a.width : a.width / 2;
        const int h = p == 0 ? a.height : a.height / 2;
        for (int y = 0; y < h; ++y) {
            const uint8_t* ra = a.planes[p] + static_cast<size_t>(y) * a.strides[p];
            const uint8_t* rb = b.planes[p] + static_cast<size_t>(y) * b.strides[p];
            for (int x = 0; x < w; ++x) {
                const double d = static_cast<double>(ra[x]) - rb[x];
                squares += d * d;
            }
        }
        count += static_cast<size_t>(w) * static_cast<size_t>(h);
    }
    const double mse = squares / static_cast<double>(count);
    // Equal pictures would divide by zero and get 99 dB instead. A mean squared error of 100 gives
    // about 28.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

ZEV_BitmapInfoHeader Header(int width, int height, uint16_t bits, uint32_t compression)
{
    ZEV_BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = bits;
    header.biCompression = compression;
    return header;
}

uint16_t BitsOf(uint32_t fourcc)
{
    const int bits = CZEV_ImageResize::GetBitsPerPixel(fourcc);
    return static_cast<uint16_t>(bits);
}

std::unique_ptr<CZEV_VideoEncoder> OpenEncoder(uint32_t index, int width, int height, uint32_t fourcc,
                                               uint32_t bitRate)
{
    auto encoder = std::make_unique<CZEV_VideoEncoder>();
    if (encoder->SetInputFormat(Header(width, height, BitsOf(fourcc), fourcc)) != ZEV_S_OK)
        throw std::runtime_error("input format");
    // Codec index and bit rate have to be in place before Init, which opens the codec with them.
    encoder->m_codecIndex = index;
    encoder->m_bitRate = bitRate;
    if (encoder->Init() != ZEV_S_OK)
        throw std::runtime_error("encoder set-up");
    return encoder;
}

std::unique_ptr<CZEV_VideoDecoder> OpenDecoder(uint32_t index, int width, int height, uint32_t compression,
                                               uint16_t bits)
{
    auto decoder = std::make_unique<CZEV_VideoDecoder>();
    decoder->m_codecIndex = index;
    decoder->m_frameRate = 20;
    if (decoder->SetOutputFormat(Header(width, height, bits, compression)) != ZEV_S_OK)
        throw std::runtime_error("output format");
    if (decoder->Init() != ZEV_S_OK)
        throw std::runtime_error("decoder set-up");
    return decoder;
}

std::vector<Payload> EncodeFrames(CZEV_VideoEncoder& encoder, int count, int first, int noise)
{
    auto source = Image::TightI420(static_cast<int>(encoder.m_width), static_cast<int>(encoder.m_height));
    std::unique_ptr<Image> converted;
    std::vector<Payload> payloads;
    std::vector<uint8_t> buffer(4 << 20);
    for (int t = first; t < first + count; ++t) {
        Draw(*source, t, noise);
        const Image* input = source.get();
        if (encoder.m_inputFourcc != Fourcc("I420")) {
            converted = ConvertTo(*source, encoder.m_inputFourcc);
            input = converted.get();
        }
        // The length is the buffer's capacity going in and the payload's size coming back, so it
        // is set afresh for each frame.
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        const int32_t result = encoder.Encode(input->In(), input->strides, buffer.data(), &length, &key);
        // A call that answers ZEV_S_NOTHING adds no payload, so the result can be shorter than
        // count.
        if (result == ZEV_S_OK && length > 0)
            payloads.push_back(Payload{std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), key});
        else if (result != ZEV_S_OK && result != ZEV_S_NOTHING)
            throw std::runtime_error("encoding");
    }
    return payloads;
}

ProbeResult Probe(const std::string& arguments)
{
    std::string output;
    // With -count_frames ffprobe decodes the stream and counts what it read, and the csv form
    // prints one line such as 352,288,12.
    const int status = codectest::RunTool(
        "ffprobe",
        "-count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames -of csv=p=0 " +
            arguments,
        &output);
    ProbeResult result;
    if (status != 0)
        return result;
    std::sscanf(output.c_str(), "%d,%d,%d", &result.width, &result.height, &result.frames);
    return result;
}

} // namespace videotest
