/*
 * Imitates the system calls on video capture nodes in memory, failing as they do with -1 and
 * errno. Open maps an invented descriptor to a node's path, and StateOf leads later calls from it
 * to that node's state. Frames queued by the test wait until the stream is on and a buffer is
 * queued; VIDIOC_DQBUF then copies one into that buffer. A single m_lock guards the state, and
 * m_changed wakes Poll when a frame, a buffer or an unplug arrives.
 */
#include "FakeV4L2.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace cameratest {

namespace {
// Distance between the offsets that VIDIOC_QUERYBUF reports and Mmap turns back into an index:
// buffer 2 has offset 8192. Each buffer is its own vector, so images larger than this do not
// overlap.
constexpr off_t kBufferSpacing = 4096;
}

int FakeV4L2::Fail(int error)
{
    errno = error;
    return -1;
}

// Bytes of one image without row padding: 640x480 takes 460800 in the 4:2:0 formats and 614400 at
// two bytes a pixel.
uint32_t FakeV4L2::ImageSize(uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
        return width * height * 3 / 2;
    case V4L2_PIX_FMT_BGR24:
        return width * height * 3;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
        return width * height * 4;
    default: // the 4:2:2 formats, RGB565, and room for a compressed frame
        return width * height * 2;
    }
}

void FakeV4L2::AddDevice(const FakeDevice& device)
{
    std::lock_guard guard(m_lock);
    // For a node already present only the description is replaced; its frames, buffers, counters
    // and unplugged mark stay.
    m_devices[device.node].device = device;
}

void FakeV4L2::ClearDevices()
{
    std::lock_guard guard(m_lock);
    m_devices.clear();
}

// Throws std::out_of_range for an unknown node. The reference is used after the lock is released,
// so change the device while no capture thread is calling in.
FakeDevice& FakeV4L2::Device(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).device;
}

void FakeV4L2::QueueFrame(const std::string& node, std::vector<uint8_t> bytes, bool repeat, int64_t bytesUsed)
{
    std::lock_guard guard(m_lock);
    State& state = m_devices.at(node);
    FakeFrame frame;
    // Read before the move below, which would leave no size to take. A count given by the test may
    // differ from the real size, to imitate a frame the driver reports as short.
    frame.bytesUsed = bytesUsed >= 0 ? static_cast<uint32_t>(bytesUsed) : static_cast<uint32_t>(bytes.size());
    frame.bytes = std::move(bytes);
    state.frames.push_back(std::move(frame));
    // Applies to the whole queue, so the latest call decides.
    state.repeat = repeat;
    m_changed.notify_all();
}

// The node stays in the map: it is still listed and its descriptors still resolve, but calls on
// them now meet the unplugged state.
void FakeV4L2::Unplug(const std::string& node)
{
    std::lock_guard guard(m_lock);
    m_devices.at(node).unplugged = true;
    m_changed.notify_all();
}

std::vector<std::string> FakeV4L2::DeviceNodes()
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> nodes;
    for (const auto& [node, state] : m_devices)
        nodes.push_back(node);
    return nodes; // in the map's (text) order, not by number
}

int FakeV4L2::Open(const std::string& path)
{
    std::lock_guard guard(m_lock);
    const auto found = m_devices.find(path);
    if (found == m_devices.end())
        return Fail(ENOENT);
    State& state = found->second;
    if (state.unplugged)
        return Fail(ENODEV);
    // With busyOpens at 2, two opens fail with EBUSY and the third succeeds.
    if (state.device.busyOpens > 0) {
        --state.device.busyOpens;
        return Fail(EBUSY);
    }
    // Numbers are not reused, so a descriptor kept past Close gets EBADF instead of reaching a
    // later open.
    const int fd = m_nextFd++;
    m_fds[fd] = path;
    return fd;
}

int FakeV4L2::Close(int fd)
{
    std::lock_guard guard(m_lock);
    const auto found = m_fds.find(fd);
    if (found == m_fds.end())
        return Fail(EBADF);
    const auto state = m_devices.find(found->second);
    if (state != m_devices.end()) {
        // Ends the node's stream but not its mappings: MappedBuffers still counts those the
        // capture has not unmapped.
        state->second.streaming = false;
    }
    m_fds.erase(found);
    return 0;
}

// The caller holds m_lock. Null means an unknown descriptor or one whose device was cleared.
FakeV4L2::State* FakeV4L2::StateOf(int fd)
{
    const auto found = m_fds.find(fd);
    if (found == m_fds.end())
        return nullptr;
    const auto state = m_devices.find(found->second);
    return state == m_devices.end() ? nullptr : &state->second;
}

int FakeV4L2::Ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard guard(m_lock);
    State* state = StateOf(fd);
    if (!state)
        return Fail(EBADF);
    // Checked ahead of the switch so that every request fails alike. Only the two streaming
    // requests are counted, which shows whether a capture loop keeps trying.
    if (state->unplugged) {
        if (request == VIDIOC_DQBUF || request == VIDIOC_QBUF)
            ++state->failedIoctlsAfterUnplug;
        return Fail(ENODEV);
    }
    FakeDevice& device = state->device;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        if (device.failQueryCap)
            return Fail(EIO);
        auto* capability = static_cast<v4l2_capability*>(argument);
        *capability = v4l2_capability{};
        // The struct was just zeroed and one byte is held back, so a name too long for the field
        // is cut and still ends in a zero.
        std::strncpy(reinterpret_cast<char*>(capability->card), device.card.c_str(),
                     sizeof capability->card - 1);
        capability->device_caps = device.deviceCaps;
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
        capability->capabilities = device.deviceCaps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        // EINVAL past the last index is how a V4L2 enumeration ends, here and for sizes and
        // intervals.
        if (description->index >= device.formats.size())
            return Fail(EINVAL);
        description->pixelformat = device.formats[description->index].pixelFormat;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        for (const FakeFormat& format : device.formats) {
            if (format.pixelFormat != size->pixel_format)
                continue;
            if (size->index >= format.sizes.size())
                return Fail(EINVAL);
            const FakeSize& s = format.sizes[size->index];
            if (s.stepwise) {
                size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                // Minimum, maximum and step, first for the width and then for the height; a
                // stepwise size keeps its maximum in width and height.
                size->stepwise =
                    v4l2_frmsize_stepwise{s.minWidth, s.width, s.step, s.minHeight, s.height, s.step};
            } else {
                size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size->discrete.width = s.width;
                size->discrete.height = s.height;
            }
            return 0;
        }
        return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        for (const FakeFormat& format : device.formats) {
            if (format.pixelFormat != interval->pixel_format)
                continue;
            for (const FakeSize& s : format.sizes) {
                // A stepwise size matches anything within its range; the step itself is not
                // checked.
                const bool matches = s.stepwise
                                         ? interval->width >= s.minWidth && interval->width <= s.width &&
                                               interval->height >= s.minHeight && interval->height <= s.height
                                         : interval->width == s.width && interval->height == s.height;
                if (!matches)
                    continue;
                if (interval->index >= s.intervals.size())
                    return Fail(EINVAL);
                interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                interval->discrete =
                    v4l2_fract{s.intervals[interval->index].first, s.intervals[interval->index].second};
                return 0;
            }
        }
        return Fail(EINVAL);
    }
    case VIDIOC_S_FMT: {
        if (device.failSetFormat)
            return Fail(EINVAL);
        auto* format = static_cast<v4l2_format*>(argument);
        // The request is taken as it is, without rounding to a listed size, and written into the
        // device, where Device() shows it.
        device.width = format->fmt.pix.width;
        device.height = format->fmt.pix.height;
        device.pixelFormat = format->fmt.pix.pixelformat;
        state->setFormats.push_back({device.width, device.height, device.pixelFormat});
        // Setting a format also answers with the one in force, including the image size the caller
        // needs.
        [[fallthrough]];
    }
    case VIDIOC_G_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        format->fmt.pix.width = device.width;
        format->fmt.pix.height = device.height;
        format->fmt.pix.pixelformat = device.pixelFormat;
        format->fmt.pix.sizeimage = ImageSize(device.pixelFormat, device.width, device.height);
        return 0;
    }
    case VIDIOC_S_PARM: {
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        state->rate = parameters->parm.capture.timeperframe;
        state->setRates.push_back(state->rate);
        return 0;
    }
    case VIDIOC_G_PARM: {
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        parameters->parm.capture.timeperframe = state->rate;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        if (request->memory != V4L2_MEMORY_MMAP || state->streaming)
            return Fail(EINVAL);
        // Sized by the format in force now, so the format has to be set first. The old vectors go
        // away, so addresses from earlier Mmap calls must no longer be used; a count of 0 frees
        // the buffers.
        state->buffers.assign(
            request->count,
            std::vector<uint8_t>(ImageSize(device.pixelFormat, device.width, device.height), 0));
        state->queued.assign(request->count, false);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= state->buffers.size())
            return Fail(EINVAL);
        buffer->length = static_cast<uint32_t>(state->buffers[buffer->index].size());
        buffer->m.offset = static_cast<uint32_t>(buffer->index * kBufferSpacing);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        // A buffer already queued is refused. Queuing before the stream starts is allowed.
        if (buffer->index >= state->buffers.size() || state->queued[buffer->index])
            return Fail(EINVAL);
        state->queued[buffer->index] = true;
        m_changed.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        // The lowest queued index is filled, not the one queued first: with 1 and 3 waiting, 1 is
        // taken.
        const auto queued = std::find(state->queued.begin(), state->queued.end(), true);
        if (!state->streaming || state->frames.empty() || queued == state->queued.end())
            return Fail(EAGAIN);
        const auto index = static_cast<uint32_t>(queued - state->queued.begin());
        // A copy, because pop_front may destroy the original before its bytes are used.
        const FakeFrame frame = state->frames.front();
        // With repeat the last frame stays: frames A and B are delivered as A, B, B and so on.
        // Without it the queue runs dry.
        if (state->frames.size() > 1 || !state->repeat)
            state->frames.pop_front();
        std::vector<uint8_t>& target = state->buffers[index];
        // A longer frame is cut to the buffer; a shorter one leaves the buffer's earlier bytes
        // behind it.
        std::memcpy(target.data(), frame.bytes.data(), std::min(target.size(), frame.bytes.size()));
        state->queued[index] = false;
        buffer->index = index;
        buffer->bytesused = frame.bytesUsed;
        buffer->length = static_cast<uint32_t>(target.size());
        return 0;
    }
    case VIDIOC_STREAMON:
        // Counts refused attempts as well: with busyStreamOns at 1, a capture that retries once
        // succeeds with a count of 2.
        ++state->streamOns;
        if (device.busyStreamOns > 0) {
            --device.busyStreamOns;
            return Fail(EBUSY);
        }
        if (device.failStreamOn)
            return Fail(EIO);
        state->streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        state->streaming = false;
        // Hands the buffers back to the capture, which has to queue them again before the next
        // frame; frames still waiting are kept.
        std::fill(state->queued.begin(), state->queued.end(), false);
        return 0;
    default:
        return Fail(ENOTTY);
    }
}

void* FakeV4L2::Mmap(size_t length, int fd, off_t offset)
{
    std::lock_guard guard(m_lock);
    State* state = StateOf(fd);
    const auto index = static_cast<size_t>(offset / kBufferSpacing);
    // The length must be exactly what VIDIOC_QUERYBUF reported.
    if (!state || offset % kBufferSpacing != 0 || index >= state->buffers.size() ||
        length != state->buffers[index].size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The address is the buffer's own storage, so what VIDIOC_DQBUF copies is visible there
    // without a real mapping.
    void* address = state->buffers[index].data();
    m_mapped[address] = length;
    return address;
}

int FakeV4L2::Munmap(void* address, size_t length)
{
    std::lock_guard guard(m_lock);
    const auto found = m_mapped.find(address);
    // Needs the full length of the mapping. No descriptor is involved, so unmapping still works
    // after Close or Unplug.
    if (found == m_mapped.end() || found->second != length)
        return Fail(EINVAL);
    m_mapped.erase(found);
    return 0;
}

int FakeV4L2::Poll(int fd, int timeoutMs)
{
    std::unique_lock guard(m_lock);
    State* state = StateOf(fd);
    if (!state)
        return Fail(EBADF);
    if (state->unplugged) {
        ++state->pollsAfterUnplug;
        return 1; // POLLERR: the next call fails with ENODEV
    }
    // The wait releases m_lock while state is still in use, so ClearDevices must not run during a
    // Poll. A frame alone is not enough: the stream must be on and a buffer queued.
    const auto ready = [&] {
        return state->unplugged ||
               (state->streaming && !state->frames.empty() &&
                std::find(state->queued.begin(), state->queued.end(), true) != state->queued.end());
    };
    if (m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        // An unplug during the wait ends it early and is counted like a poll made afterwards.
        if (state->unplugged)
            ++state->pollsAfterUnplug;
        return 1;
    }
    return 0;
}

std::vector<FakeV4L2::SetFormatRecord> FakeV4L2::SetFormats(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).setFormats;
}

std::vector<v4l2_fract> FakeV4L2::SetRates(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).setRates;
}

int FakeV4L2::OpenFds()
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_fds.size());
}

size_t FakeV4L2::MappedBuffers()
{
    std::lock_guard guard(m_lock);
    return m_mapped.size();
}

int FakeV4L2::PollsAfterUnplug(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).pollsAfterUnplug;
}

int FakeV4L2::FailedIoctlsAfterUnplug(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).failedIoctlsAfterUnplug;
}

int FakeV4L2::StreamOns(const std::string& node)
{
    std::lock_guard guard(m_lock);
    return m_devices.at(node).streamOns;
}

} // namespace cameratest
