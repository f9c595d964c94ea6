#include "capture/CZEV_V4L2Capture.h"

#include "core/Exceptions.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t Code(const char (&code)[5])
{
    return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
           static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
}

constexpr uint32_t kBufferCount = 4;
constexpr int kPollMs = 200;
constexpr auto kBusyWait = std::chrono::milliseconds(1000);
const char* const kErrorPrefix = "CZEV_DShowCapture error : ";

// The preferred subtypes in the order the format rules try them, each with the pixel formats that
// stand for it here.
const std::vector<std::vector<uint32_t>>& PreferredFormats()
{
    static const std::vector<std::vector<uint32_t>> formats = {
        {V4L2_PIX_FMT_YUV420},                                          // I420
        {V4L2_PIX_FMT_YUV420},                                          // IYUV
        {V4L2_PIX_FMT_YVU420},                                          // YV12
        {V4L2_PIX_FMT_YUYV},                                            // YUY2
        {V4L2_PIX_FMT_YVYU},                                            // YVYU
        {V4L2_PIX_FMT_UYVY},                                            // UYVY
        {V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_ABGR32}, // ARGB32
        {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG},                        // MJPG
    };
    return formats;
}

bool Listed(const std::vector<uint32_t>& formats, uint32_t pixelFormat)
{
    return std::find(formats.begin(), formats.end(), pixelFormat) != formats.end();
}

uint32_t Shape(uint32_t width, uint32_t height)
{
    return static_cast<uint32_t>(static_cast<float>(width) / static_cast<float>(height) * 100.0f);
}

// The same-shape rule (`shaped`) or the at-least rule: every capability that beats the best so
// far is set at once, so the last one set is the smallest that qualifies.
bool ChooseLarger(const std::vector<CZEV_V4L2Capture::Capability>& capabilities, uint32_t width,
                  uint32_t height, uint32_t rate, bool shaped,
                  std::vector<CZEV_V4L2Capture::Capability>& chosen)
{
    if (shaped && height == 0)
        return false;
    const uint32_t shape = shaped ? Shape(width, height) : 0;
    uint32_t bestWidth = 65535;
    uint32_t bestHeight = 65535;
    for (const std::vector<uint32_t>& formats : PreferredFormats()) {
        for (const CZEV_V4L2Capture::Capability& c : capabilities) {
            if (!Listed(formats, c.pixelFormat) || c.width < width || c.height < height || c.rate < rate)
                continue;
            if (shaped && (c.height == 0 || Shape(c.width, c.height) != shape))
                continue;
            if (c.width < bestWidth && c.height < bestHeight) {
                chosen.push_back(c);
                bestWidth = c.width;
                bestHeight = c.height;
            }
        }
    }
    return bestWidth != 65535;
}

std::string Message(const base_exception& error)
{
    const char* text = error.GetMessageText();
    return text ? text : "";
}

} // namespace

CZEV_V4L2Capture::CZEV_V4L2Capture(std::shared_ptr<IZEV_V4L2> v4l2) : m_v4l2(std::move(v4l2)) {}

CZEV_V4L2Capture::~CZEV_V4L2Capture()
{
    Close();
}

uint32_t CZEV_V4L2Capture::GetDeviceNames(std::string* table)
{
    m_names.clear();
    m_nodes.clear();
    std::vector<std::string> nodes = m_v4l2->DeviceNodes();
    // /dev/video2 before /dev/video10: by the node's number.
    const auto number = [](const std::string& path) {
        size_t digits = path.size();
        while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9')
            --digits;
        return digits == path.size() ? UINT64_MAX : std::stoull(path.substr(digits).substr(0, 18));
    };
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
    uint32_t repeated = 2; // one counter for every repeated name
    for (const std::string& node : nodes) {
        const int fd = m_v4l2->Open(node);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        const int result = m_v4l2->Ioctl(fd, VIDIOC_QUERYCAP, &capability);
        m_v4l2->Close(fd);
        if (result < 0)
            continue;
        const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                               : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        const auto* card = reinterpret_cast<const char*>(capability.card);
        std::string name(card, strnlen(card, sizeof capability.card));
        if (std::find(m_names.begin(), m_names.end(), name) != m_names.end())
            name += "(" + std::to_string(repeated++) + ")";
        m_names.push_back(std::move(name));
        m_nodes.push_back(node);
    }
    const size_t count = std::min<size_t>(m_names.size(), 10);
    for (size_t i = 0; i < 10 && table; ++i)
        table[i] = i < count ? m_names[i] : std::string();
    return static_cast<uint32_t>(count);
}

std::string CZEV_V4L2Capture::GetDeviceName(uint32_t index)
{
    return index < m_names.size() ? m_names[index] : std::string();
}

uint32_t CZEV_V4L2Capture::FormatCode(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUV420:
        return Code("I420");
    case V4L2_PIX_FMT_YVU420:
        return Code("YV12");
    case V4L2_PIX_FMT_YUYV:
        return Code("YUY2");
    case V4L2_PIX_FMT_UYVY:
        return Code("UYVY");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return Code("MJPG");
    case V4L2_PIX_FMT_NV12:
        return Code("NV12");
    case V4L2_PIX_FMT_BGR24:
        return Code("BGR2");
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
        return Code("RGB3");
    default:
        return Code("NONE");
    }
}

bool CZEV_V4L2Capture::ChooseFormat(const std::vector<Capability>& capabilities, uint32_t width,
                                    uint32_t height, uint32_t rate, std::vector<Capability>& chosen)
{
    chosen.clear();
    for (const std::vector<uint32_t>& formats : PreferredFormats()) {
        for (const Capability& c : capabilities) {
            if (Listed(formats, c.pixelFormat) && c.width == width && c.height == height && c.rate >= rate) {
                chosen.push_back(c);
                return true;
            }
        }
    }
    return ChooseLarger(capabilities, width, height, rate, true, chosen) ||
           ChooseLarger(capabilities, width, height, rate, false, chosen);
}

bool CZEV_V4L2Capture::Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate)
{
    if (index >= m_names.size() || index >= m_nodes.size())
        return false;
    Close();
    try {
        OpenDevice(m_nodes[index]);
        const std::vector<Capability> capabilities = ReadCapabilities(width, height);
        // Each capability a rule takes is set at once; the last one set wins.
        std::vector<Capability> chosen;
        if (ChooseFormat(capabilities, width, height, frameRate, chosen))
            for (const Capability& c : chosen)
                SetFormat(c);
        Connect();
        StartStreaming();
    } catch (const base_exception& error) {
        m_error = kErrorPrefix + Message(error);
        Release();
        return false;
    }
    m_stop.store(false);
    m_thread = std::thread([this] { Deliver(); });
    return true;
}

void CZEV_V4L2Capture::OpenDevice(const std::string& path)
{
    for (int attempt = 0;; ++attempt) {
        m_fd = m_v4l2->Open(path);
        if (m_fd >= 0)
            break;
        if (errno != EBUSY)
            throw exc_FindFilter(__LINE__, "Cannot create input device filter.");
        if (attempt > 0)
            throw exc_Run(__LINE__, "Unavailable Video or Audio resource.");
        std::this_thread::sleep_for(kBusyWait);
    }
    v4l2_capability capability{};
    if (m_v4l2->Ioctl(m_fd, VIDIOC_QUERYCAP, &capability) < 0)
        throw exc_camera_config(
            __LINE__,
            "Was not possible configurate the camera. Verify that the hardware is correctly installed.");
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        throw exc_camera_config(
            __LINE__,
            "Was not possible configurate the camera. Verify that the hardware is correctly installed.");
}

std::vector<CZEV_V4L2Capture::Capability> CZEV_V4L2Capture::ReadCapabilities(uint32_t requestedWidth,
                                                                             uint32_t requestedHeight)
{
    std::vector<Capability> capabilities;
    for (uint32_t f = 0;; ++f) {
        v4l2_fmtdesc description{};
        description.index = f;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_v4l2->Ioctl(m_fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        for (uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = description.pixelformat;
            if (m_v4l2->Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            uint32_t width = 0;
            uint32_t height = 0;
            const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
            if (discrete) {
                width = size.discrete.width;
                height = size.discrete.height;
            } else {
                // A range gives the requested size when it lies on its steps, else its largest.
                const auto onSteps = [](uint32_t value, uint32_t low, uint32_t high, uint32_t step) {
                    return value >= low && value <= high && (step <= 1 || (value - low) % step == 0);
                };
                const v4l2_frmsize_stepwise& range = size.stepwise;
                const bool fits =
                    onSteps(requestedWidth, range.min_width, range.max_width, range.step_width) &&
                    onSteps(requestedHeight, range.min_height, range.max_height, range.step_height);
                width = fits ? requestedWidth : range.max_width;
                height = fits ? requestedHeight : range.max_height;
            }
            for (uint32_t i = 0;; ++i) {
                v4l2_frmivalenum interval{};
                interval.index = i;
                interval.pixel_format = description.pixelformat;
                interval.width = width;
                interval.height = height;
                if (m_v4l2->Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0)
                    break;
                const v4l2_fract fraction =
                    interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
                if (fraction.numerator != 0) {
                    Capability c;
                    c.pixelFormat = description.pixelformat;
                    c.width = width;
                    c.height = height;
                    c.rate = fraction.denominator / fraction.numerator;
                    c.intervalNumerator = fraction.numerator;
                    c.intervalDenominator = fraction.denominator;
                    capabilities.push_back(c);
                }
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
            if (!discrete)
                break;
        }
    }
    return capabilities;
}

void CZEV_V4L2Capture::SetFormat(const Capability& capability)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = capability.width;
    format.fmt.pix.height = capability.height;
    format.fmt.pix.pixelformat = capability.pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (m_v4l2->Ioctl(m_fd, VIDIOC_S_FMT, &format) < 0)
        throw exc_camera_config(__LINE__, "Setting media types.");
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe.numerator = capability.intervalNumerator;
    parameters.parm.capture.timeperframe.denominator = capability.intervalDenominator;
    // A driver without frame-rate control keeps its own rate.
    m_v4l2->Ioctl(m_fd, VIDIOC_S_PARM, &parameters);
}

void CZEV_V4L2Capture::Connect()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_v4l2->Ioctl(m_fd, VIDIOC_G_FMT, &format) < 0)
        throw exc_graph_video(__LINE__, "SampleGrabber getting media type failed.");
    m_width = format.fmt.pix.width;
    m_height = format.fmt.pix.height;
    m_fourcc = FormatCode(format.fmt.pix.pixelformat);
    if (m_fourcc == Code("NONE") || m_width == 0 || m_height == 0)
        throw exc_graph_video(__LINE__, "SampleGrabber getting media type failed: no valid ZEV format.");
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_frameRate = 0;
    if (m_v4l2->Ioctl(m_fd, VIDIOC_G_PARM, &parameters) == 0 &&
        parameters.parm.capture.timeperframe.numerator != 0)
        m_frameRate =
            parameters.parm.capture.timeperframe.denominator / parameters.parm.capture.timeperframe.numerator;

    const uint32_t w = m_width;
    const uint32_t h = m_height;
    if (m_fourcc == Code("I420") || m_fourcc == Code("YV12") || m_fourcc == Code("NV12"))
        m_bitCount = 12;
    else if (m_fourcc == Code("YUY2") || m_fourcc == Code("UYVY"))
        m_bitCount = 16;
    else if (m_fourcc == Code("BGR2"))
        m_bitCount = 24;
    else if (m_fourcc == Code("RGB3"))
        m_bitCount = 32;
    else
        m_bitCount = 0; // MJPG: the first stride is each buffer's length
    const uint32_t first = m_bitCount == 12 ? w : m_bitCount / 8 * w;
    m_strides[0] = first;
    m_strides[1] = m_strides[2] = 0;
    if (m_fourcc == Code("I420") || m_fourcc == Code("YV12"))
        m_strides[1] = m_strides[2] = first / 2;
    else if (m_fourcc == Code("NV12"))
        m_strides[1] = first;
    m_lumaSize = h * w;
    m_chromaSize = h * w / 4;
    if (m_fourcc == Code("I420") || m_fourcc == Code("YV12"))
        m_imageSize = m_lumaSize + 2 * m_chromaSize;
    else if (m_fourcc == Code("NV12"))
        m_imageSize = m_lumaSize + m_lumaSize / 2;
    else
        m_imageSize = first * h;
}

void CZEV_V4L2Capture::StartStreaming()
{
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (m_v4l2->Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
        throw exc_Run(__LINE__, "Video or Audio initialization failed.");
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (m_v4l2->Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
            throw exc_Run(__LINE__, "Video or Audio initialization failed.");
        void* address = m_v4l2->Mmap(buffer.length, m_fd, static_cast<off_t>(buffer.m.offset));
        if (address == MAP_FAILED)
            throw exc_Run(__LINE__, "Video or Audio initialization failed.");
        m_buffers.push_back(Buffer{address, buffer.length});
        if (m_v4l2->Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            throw exc_Run(__LINE__, "Video or Audio initialization failed.");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (int attempt = 0;; ++attempt) {
        if (m_v4l2->Ioctl(m_fd, VIDIOC_STREAMON, &type) == 0)
            break;
        if (errno != EBUSY)
            throw exc_Run(__LINE__, "Video or Audio initialization failed.");
        if (attempt > 0)
            throw exc_Run(__LINE__, "Unavailable Video or Audio resource.");
        std::this_thread::sleep_for(kBusyWait);
    }
    m_streaming = true;
}

void CZEV_V4L2Capture::Deliver()
{
    while (!m_stop.load()) {
        const int ready = m_v4l2->Poll(m_fd, kPollMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            return;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (m_v4l2->Ioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // The camera is gone (ENODEV) or broken: its images end until the next open.
            return;
        }
        if (buffer.index < m_buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR) &&
            buffer.bytesused <= m_buffers[buffer.index].length)
            HandOver(static_cast<const uint8_t*>(m_buffers[buffer.index].address), buffer.bytesused);
        if (m_v4l2->Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0 && errno != EINVAL)
            return;
    }
}

void CZEV_V4L2Capture::HandOver(const uint8_t* data, uint32_t bytesUsed)
{
    if (!m_sink || bytesUsed == 0)
        return;
    uint32_t strides[3] = {m_strides[0], m_strides[1], m_strides[2]};
    const uint8_t* planes[3] = {data, nullptr, nullptr};
    if (m_fourcc == Code("MJPG")) {
        strides[0] = bytesUsed;
    } else {
        // A raw frame must fill its whole image; a short one would be read past its data.
        if (bytesUsed < m_imageSize)
            return;
        if (m_fourcc == Code("I420")) {
            planes[1] = data + m_lumaSize;
            planes[2] = data + m_lumaSize + m_chromaSize;
        } else if (m_fourcc == Code("YV12")) {
            // V follows the luma; U is handed on second.
            planes[2] = data + m_lumaSize;
            planes[1] = data + m_lumaSize + m_chromaSize;
        } else if (m_fourcc == Code("NV12")) {
            planes[1] = data + m_lumaSize;
        } else if (m_fourcc == Code("BGR2") || m_fourcc == Code("RGB3")) {
            // V4L2 rows run top-down; the front end takes RGB camera images bottom-up.
            const size_t row = strides[0];
            m_flipped.resize(row * m_height);
            for (uint32_t y = 0; y < m_height; ++y)
                std::memcpy(m_flipped.data() + (m_height - 1 - y) * row, data + y * row, row);
            planes[0] = m_flipped.data();
        }
    }
    m_sink->OnFrame(0, planes, strides, m_width, m_height, m_fourcc);
}

bool CZEV_V4L2Capture::Close()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    Release();
    return true;
}

void CZEV_V4L2Capture::Release()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_v4l2->Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Buffer& buffer : m_buffers)
        m_v4l2->Munmap(buffer.address, buffer.length);
    m_buffers.clear();
    m_v4l2->Close(m_fd);
    m_fd = -1;
}
