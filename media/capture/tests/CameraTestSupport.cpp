#include "CameraTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cameratest {

namespace {

// The fixtures' folder, made on first use and removed when the test program ends.
struct FixtureFolderHolder
{
    ~FixtureFolderHolder()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
    fs::path folder;
} g_fixtures;

fs::path FixtureFolder()
{
    if (g_fixtures.folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "camera-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        g_fixtures.folder = pattern;
    }
    return g_fixtures.folder;
}

} // namespace

Frame I420Frame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height)
{
    Frame frame;
    const uint32_t chromaWidth = (width + 1) / 2;
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(chromaWidth) * ((height + 1) / 2);
    frame.bytes = std::move(bytes);
    frame.offsets[1] = luma;
    frame.offsets[2] = luma + chroma;
    frame.strides[0] = width;
    frame.strides[1] = frame.strides[2] = chromaWidth;
    frame.width = width;
    frame.height = height;
    frame.fourcc = Code("I420");
    frame.planes = 3;
    return frame;
}

Frame PackedFrame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height, uint32_t fourcc,
                  uint32_t bytesPerPixel)
{
    Frame frame;
    frame.bytes = std::move(bytes);
    frame.strides[0] = width * bytesPerPixel;
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    return frame;
}

Frame MjpegFrame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height)
{
    Frame frame;
    frame.strides[0] = static_cast<uint32_t>(bytes.size());
    frame.bytes = std::move(bytes);
    frame.width = width;
    frame.height = height;
    frame.fourcc = Code("MJPG");
    return frame;
}

std::vector<uint8_t> Ffmpeg(const std::string& graph, const std::string& output)
{
    static int made = 0;
    const fs::path file = FixtureFolder() / ("fixture-" + std::to_string(made++));
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + graph + "' -frames:v 1 " +
                                output + " '" + file.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ffmpeg failed: " + command);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return bytes;
}

Frame MarkedFrame(const std::string& format, uint32_t width, uint32_t height)
{
    return FfmpegFrame(format, width, height,
                       "drawbox=x=0:y=0:w=" + std::to_string(width / 2) + ":h=" + std::to_string(height / 2) +
                           ":color=white:t=fill",
                       "black");
}

Frame FfmpegFrame(const std::string& format, uint32_t width, uint32_t height, const std::string& filters,
                  const std::string& colour)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Through 4:4:4 first, so that odd sides stay as asked.
    std::string graph = "color=c=" + colour + ":s=" + size + ":d=1,format=yuv444p";
    if (!filters.empty())
        graph += "," + filters;
    if (format == "mjpeg422")
        return MjpegFrame(Ffmpeg(graph, "-pix_fmt yuvj422p -f mjpeg"), width, height);
    if (format == "mjpeg420")
        return MjpegFrame(Ffmpeg(graph, "-pix_fmt yuvj420p -f mjpeg"), width, height);
    if (format == "i420") {
        Frame frame = I420Frame(Ffmpeg(graph, "-pix_fmt yuv420p -f rawvideo"), width, height);
        if (frame.bytes.size() != frame.offsets[2] + frame.offsets[2] - frame.offsets[1])
            throw std::runtime_error("ffmpeg made a picture of another size");
        return frame;
    }
    if (format == "yuy2")
        return PackedFrame(Ffmpeg(graph, "-pix_fmt yuyv422 -f rawvideo"), width, height, Code("YUY2"), 2);
    if (format == "bgr24")
        return PackedFrame(Ffmpeg(graph + ",vflip", "-pix_fmt bgr24 -f rawvideo"), width, height,
                           Code("BGR2"), 3);
    throw std::runtime_error("unknown fixture format " + format);
}

TestCamera::TestCamera() = default;

TestCamera::~TestCamera()
{
    Close();
}

uint32_t TestCamera::GetDeviceNames(std::string* table)
{
    const size_t count = std::min<size_t>(names.size(), 10);
    for (size_t i = 0; i < 10; ++i)
        table[i] = i < count ? names[i] : std::string();
    return static_cast<uint32_t>(count);
}

std::string TestCamera::GetDeviceName(uint32_t index)
{
    return index < names.size() ? names[index] : std::string();
}

bool TestCamera::Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate)
{
    ++opens;
    openedIndex = index;
    openedWidth = width;
    openedHeight = height;
    openedRate = frameRate;
    if (openFails || index >= names.size())
        return false;
    {
        std::lock_guard guard(m_lock);
        m_stop = false;
        m_closed = false;
        m_delivered = 0;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

bool TestCamera::Close()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard guard(m_lock);
    m_closed = true;
    m_queue.clear();
    m_repeat = false;
    return true;
}

void TestCamera::Deliver(const Frame& frame, bool repeat)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(frame);
    m_repeat = repeat;
    m_changed.notify_all();
}

bool TestCamera::WaitDelivered(uint64_t count)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_delivered >= count; });
}

uint64_t TestCamera::Delivered()
{
    std::lock_guard guard(m_lock);
    return m_delivered;
}

bool TestCamera::DeliveredAfterClose()
{
    std::lock_guard guard(m_lock);
    return m_afterClose;
}

void TestCamera::Loop()
{
    std::unique_lock guard(m_lock);
    while (true) {
        m_changed.wait(guard, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        Frame frame = m_queue.front();
        if (m_queue.size() > 1 || !m_repeat)
            m_queue.pop_front();
        guard.unlock();
        const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        for (int p = 0; p < frame.planes; ++p)
            planes[p] = frame.bytes.data() + frame.offsets[p];
        if (m_sink)
            m_sink->OnFrame(0, planes, frame.strides, frame.width, frame.height, frame.fourcc);
        guard.lock();
        if (m_closed)
            m_afterClose = true;
        ++m_delivered;
        m_changed.notify_all();
    }
}

PreviewRecorder& PreviewRecorder::Get()
{
    static PreviewRecorder recorder;
    return recorder;
}

void PreviewRecorder::Reset()
{
    std::lock_guard guard(m_lock);
    m_count = 0;
    m_renderCount = 0;
    m_last = PreviewCall{};
}

uint64_t PreviewRecorder::Count()
{
    std::lock_guard guard(m_lock);
    return m_count;
}

uint64_t PreviewRecorder::RenderCount()
{
    std::lock_guard guard(m_lock);
    return m_renderCount;
}

PreviewCall PreviewRecorder::Last()
{
    std::lock_guard guard(m_lock);
    return m_last;
}

bool PreviewRecorder::WaitCount(uint64_t count)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_count >= count; });
}

void PreviewRecorder::Record(PreviewCall call)
{
    std::lock_guard guard(m_lock);
    if (!call.render2)
        ++m_renderCount;
    m_last = std::move(call);
    ++m_count;
    m_changed.notify_all();
}

void OnPreviewRender(int32_t channel, const uint8_t* image, int32_t size, int32_t width, int32_t height,
                     int32_t stride, uint32_t fourcc)
{
    PreviewCall call;
    call.channel = channel;
    call.size = size;
    call.width = width;
    call.height = height;
    call.strides[0] = stride;
    call.planes[0] = image != nullptr;
    call.fourcc = fourcc;
    if (image && stride > 0 && height > 0)
        call.firstPlane.assign(image, image + static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (image && size > 0)
        call.block.assign(image, image + size);
    PreviewRecorder::Get().Record(std::move(call));
}

void OnPreviewRender2(int32_t channel, const uint8_t** planes, const int32_t* strides, int32_t width,
                      int32_t height, uint32_t fourcc)
{
    PreviewCall call;
    call.render2 = true;
    call.channel = channel;
    call.width = width;
    call.height = height;
    for (int p = 0; p < 3; ++p) {
        call.strides[p] = strides[p];
        call.planes[p] = planes[p] != nullptr;
    }
    call.fourcc = fourcc;
    if (planes[0] && strides[0] > 0 && height > 0)
        call.firstPlane.assign(planes[0],
                               planes[0] + static_cast<size_t>(strides[0]) * static_cast<size_t>(height));
    for (int p = 1; p < 3; ++p)
        if (planes[p] && strides[p] > 0 && height > 0)
            call.chromaPlanes[p - 1].assign(planes[p],
                                            planes[p] + static_cast<size_t>(strides[p]) *
                                                            ((static_cast<size_t>(height) + 1) / 2));
    PreviewRecorder::Get().Record(std::move(call));
}

} // namespace cameratest
