// One screen capture step of a 1920 x 1080 monitor on a private Xvfb (the grab through MIT-SHM,
// the pointer, the rows reversed into the bottom-up buffer, PutScreenSample into a real endpoint)
// beside a bare XShmGetImage of the same rectangle followed by one row-reversing copy and one
// plain copy (capture_1080p), and beside the bare XShmGetImage alone (grab_1080p).
#include "XvfbServer.h"
#include "capture/CZEV_ScreenCapture.h"
#include "core/Configuration.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace {

// The monitor less the border's 6-pixel strips, as the capture shares it.
constexpr int kLeft = 6;
constexpr int kTop = 6;
constexpr int kWidth = 1920 - 12;
constexpr int kHeight = 1080 - 12;

struct Capture
{
    std::shared_ptr<CZEV_TLEndPoint> endpoint = std::make_shared<CZEV_TLEndPoint>();
    std::unique_ptr<CZEV_ScreenCapture> capture;
    long images = 0;

    Capture()
    {
        endpoint->Configuration().SetComponentInt(zev::cfg::ss_fps, 0);
        capture = std::make_unique<CZEV_ScreenCapture>(endpoint);
        capture->m_sourceType = ScreenSourceType::Monitor;
        capture->m_bytesPerPixel = 4;
        capture->SetSampleObserver([this](const ZEV_ScreenImage* image) {
            if (image && image->width == kWidth && image->height == kHeight)
                ++images;
        });
        // The set-up, then steps until the border's strips are there to give the first image.
        for (int i = 0; i < 20000 && images == 0; ++i) {
            capture->Step();
            if (images == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (images == 0) {
            std::fprintf(stderr, "no image from the capture\n");
            std::abort();
        }
    }
};

// A bare shared-memory grab of the same rectangle.
struct BareGrab
{
    Display* display = XOpenDisplay(nullptr);
    XShmSegmentInfo info{};
    XImage* image = nullptr;

    BareGrab()
    {
        if (!display)
            std::abort();
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                nullptr, &info, kWidth, kHeight);
        info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
        info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        shmctl(info.shmid, IPC_RMID, nullptr);
        info.readOnly = False;
        XShmAttach(display, &info);
        XSync(display, False);
    }
    ~BareGrab()
    {
        XShmDetach(display, &info);
        XSync(display, False);
        shmdt(info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        XCloseDisplay(display);
    }
    void Grab()
    {
        if (!XShmGetImage(display, DefaultRootWindow(display), image, kLeft, kTop, AllPlanes))
            std::abort();
    }
};

void BM_CaptureStep(benchmark::State& state)
{
    Capture capture;
    for (auto _ : state)
        capture.capture->Step();
    benchmark::DoNotOptimize(capture.images);
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

void BM_BareGrabAndCopies(benchmark::State& state)
{
    BareGrab grab;
    const size_t row = size_t{kWidth} * 4;
    std::vector<uint8_t> bottomUp(row * kHeight);
    std::vector<uint8_t> copy(row * kHeight);
    for (auto _ : state) {
        grab.Grab();
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(bottomUp.data() + (kHeight - 1 - y) * row, grab.image->data + size_t(y) * grab.image->bytes_per_line,
                        row);
        std::memcpy(copy.data(), bottomUp.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

void BM_BareGrab(benchmark::State& state)
{
    BareGrab grab;
    for (auto _ : state) {
        grab.Grab();
        benchmark::DoNotOptimize(grab.image->data);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

} // namespace

BENCHMARK(BM_CaptureStep)->Name("capture_1080p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGrabAndCopies)->Name("capture_1080p:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureStep)->Name("grab_1080p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGrab)->Name("grab_1080p:reference")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The benchmark's own X server with one 1920 x 1080 monitor.
    XvfbServer server("1920x1080x24");
    if (!server.Ready()) {
        std::fprintf(stderr, "Xvfb: %s\n", server.Error().c_str());
        return 1;
    }
    server.Export();
    XInitThreads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
