#pragma once
// The camera as the library sees it: the front end's interface (IZEV_VideoCapture), the sink
// that receives every captured image (IZEV_VideoCaptureEvents) and the camera back end the front
// end opens cameras through (IZEV_CameraBackEnd).
//
// Image format codes are 32-bit values whose four bytes, in memory order, spell the code ("I420"
// is the bytes I, 4, 2, 0); 0 is plain RGB. An image travels as three plane pointers and three
// strides; an MJPEG image has one plane and its first stride holds the compressed length.

#include <cstdint>
#include <memory>
#include <string>

class IZEV_VideoCapture
{
public:
    virtual ~IZEV_VideoCapture() = default;
    virtual void SetMute(bool muted) = 0;
    virtual bool StartCapture(uint32_t deviceIndex) = 0;
    virtual bool StopCapture() = 0;
    // Fills at most 10 entries of the table; the number of cameras (at most 10).
    virtual uint32_t GetDeviceNames(std::string* table) = 0;
    // Milliseconds of the steady clock at the latest image; 0 after a stop.
    virtual int64_t GetLastFrameTime() = 0;
};

class IZEV_VideoCaptureEvents
{
public:
    virtual ~IZEV_VideoCaptureEvents() = default;
    // `reserved` is always 0.
    virtual void OnFrame(int32_t reserved, const uint8_t* const planes[3], const uint32_t strides[3],
                         uint32_t width, uint32_t height, uint32_t fourcc) = 0;
};

// One camera at a time, opened by its index in the back end's own list (the list of the last
// GetDeviceNames). Images reach the sink on the back end's own delivery thread, only between an
// Open that succeeded and the next Close; Close ends the deliveries before it returns.
//
// Threading: the owner calls everything but the sink from one thread at a time.
class IZEV_CameraBackEnd
{
public:
    virtual ~IZEV_CameraBackEnd() = default;
    // The sink of every image; set once, before the first Open.
    virtual void SetFrameSink(IZEV_VideoCaptureEvents* sink) = 0;
    // Fills at most 10 entries of the table with the camera names; the count (at most 10).
    virtual uint32_t GetDeviceNames(std::string* table) = 0;
    // Opens camera `index` asking for the size and at least the frame rate; false with the
    // error text set when it cannot.
    virtual bool Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate) = 0;
    virtual bool Close() = 0;
    // The text of the last failure of an Open or a Close.
    virtual std::string GetErrorText() = 0;
    // The name at `index` in the back end's list; empty outside it.
    virtual std::string GetDeviceName(uint32_t index) = 0;
};

// The process's camera back end: the one that the environment's TALVORO_DEVICES names when one of
// that name was registered, else the machine's cameras through V4L2 (CZEV_V4L2Capture).
std::unique_ptr<IZEV_CameraBackEnd> ZEV_MakeCameraBackEnd();

using ZEV_CameraBackEndFactory = std::unique_ptr<IZEV_CameraBackEnd> (*)();
// Makes a back end selectable by name; true.
bool ZEV_RegisterCameraBackEnd(const std::string& name, ZEV_CameraBackEndFactory factory);
