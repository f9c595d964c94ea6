// The V4L2 camera back end on scripted devices (FakeV4L2): names, the three format rules, the
// connected formats and their planes, busy devices, short frames, a close while frames flow and
// an unplug.

#include "FakeV4L2.h"

#include "capture/CZEV_V4L2Capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cameratest;

namespace {

// Packs a four-letter code with its first letter in the lowest byte, the layout V4L2's own format
// codes use: "I420" (0x49, 0x34, 0x32, 0x30) becomes 0x30323449. The array reference of five chars
// makes a literal of any other length fail to compile.
constexpr uint32_t Code(const char (&code)[5])
{
    return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
           static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
}

// What one OnFrame call handed over, kept as values. The plane pointers are reduced to offsets and
// copied bytes, so a test can look at them after the capture has taken its buffer back.
struct Delivery
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    uint32_t strides[3] = {0, 0, 0};
    ptrdiff_t offsets[3] = {0, 0, 0}; // of each plane from the first, -1 when absent
    std::vector<uint8_t> firstBytes;  // the first plane's first 2 strides' worth (or its length)
    uint8_t firstOfPlane[3] = {0, 0, 0};
};

class Sink : public IZEV_VideoCaptureEvents
{
public:
    // Runs on the capture's delivery thread. The record is built before the lock is taken, so the
    // lock covers just the append and the wake-up of a waiting test.
    void OnFrame(int32_t, const uint8_t* const planes[3], const uint32_t strides[3], uint32_t width,
                 uint32_t height, uint32_t fourcc) override
    {
        Delivery d;
        d.width = width;
        d.height = height;
        d.fourcc = fourcc;
        for (int p = 0; p < 3; ++p) {
            d.strides[p] = strides[p];
            // The subtraction relies on the planes of a frame lying in one buffer. An absent plane
            // gives -1, which cannot be mistaken for the first plane's offset of 0.
            d.offsets[p] = planes[p] ? planes[p] - planes[0] : -1;
            d.firstOfPlane[p] = planes[p] ? planes[p][0] : 0;
        }
        // A compressed frame has no rows: its strides[0] is the length of the data, and
        // multiplying by the height would read past the end. For a raw frame the whole first plane
        // is copied, such as 16 * 4 = 64 bytes for YUYV at 8x4.
        const size_t bytes = fourcc == Code("MJPG") ? strides[0] : static_cast<size_t>(strides[0]) * height;
        d.firstBytes.assign(planes[0], planes[0] + bytes);
        {
            std::lock_guard guard(m_lock);
            deliveries.push_back(std::move(d));
            m_changed.notify_all();
        }
        // Called with the lock released, so the hook may use Count() or Last(). The waiters are
        // woken before it, so a test that returns from WaitCount cannot assume the hook has run
        // yet.
        if (afterFrame)
            afterFrame();
    }
    // Run on the delivery thread after each frame, before the capture hands its buffer back.
    std::function<void()> afterFrame;

    // The count is the total since the sink was made, as deliveries are never cleared: a test with
    // several rounds asks for Count() plus what it expects. Frames that came before the call count
    // too, and after 30 seconds without enough of them the result is false.
    bool WaitCount(size_t count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return deliveries.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard guard(m_lock);
        return deliveries.size();
    }
    // Returns a copy, which later frames do not change. At least one delivery must have come, so
    // tests call WaitCount first.
    Delivery Last()
    {
        std::lock_guard guard(m_lock);
        return deliveries.back();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Delivery> deliveries;
};

// A device with one format in one size, which is also its current format. An open that sets
// nothing therefore streams in the same format as one that chooses from the list.
FakeDevice Camera(const std::string& node, const std::string& card,
                  uint32_t pixelFormat = V4L2_PIX_FMT_YUV420, uint32_t width = 320, uint32_t height = 240)
{
    FakeDevice device;
    device.node = node;
    device.card = card;
    device.formats = {{pixelFormat, {FakeSize{width, height}}}};
    device.pixelFormat = pixelFormat;
    device.width = width;
    device.height = height;
    return device;
}

// The capture is declared last and so destroyed first, while the sink it calls through a plain
// pointer still exists.
class V4L2Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = std::make_shared<FakeV4L2>();
        capture = std::make_unique<CZEV_V4L2Capture>(fake);
        capture->SetFrameSink(&sink);
    }

    // More than a look-up for the tests: Open takes an index into the listing made here, so a test
    // calls this before its first Open.
    std::vector<std::string> Names()
    {
        std::string table[10];
        const uint32_t count = capture->GetDeviceNames(table);
        return std::vector<std::string>(table, table + count);
    }

    std::shared_ptr<FakeV4L2> fake;
    Sink sink;
    std::unique_ptr<CZEV_V4L2Capture> capture;
};

} // namespace

TEST_F(V4L2Capture, RepeatedNamesShareOneCounterAndNodesComeInNumberOrder)
{
    fake->AddDevice(Camera("/dev/video10", "Webcam"));
    fake->AddDevice(Camera("/dev/video2", "Webcam"));
    fake->AddDevice(Camera("/dev/video0", "Webcam"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Webcam", "Webcam(2)", "Webcam(3)"}));
    EXPECT_EQ(capture->GetDeviceName(1), "Webcam(2)");

    // One counter runs on over all names instead of starting again for each: the second "Front"
    // takes 2, so the second "Side" takes 3, although no "Side(2)" exists.
    fake->ClearDevices();
    fake->AddDevice(Camera("/dev/video0", "Front"));
    fake->AddDevice(Camera("/dev/video1", "Front"));
    fake->AddDevice(Camera("/dev/video2", "Side"));
    fake->AddDevice(Camera("/dev/video3", "Side"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Front", "Front(2)", "Side", "Side(3)"}));
}

TEST_F(V4L2Capture, MetadataFailingAndUnopenableNodesAreSkippedAndTheTableHoldsTen)
{
    FakeDevice metadata = Camera("/dev/video1", "Webcam metadata");
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    FakeDevice failing = Camera("/dev/video2", "Failing");
    failing.failQueryCap = true;
    FakeDevice busy = Camera("/dev/video3", "Busy");
    // One refused open is enough to lose the node: the listing does not try again, unlike Open,
    // which gives a busy device a second chance.
    busy.busyOpens = 1;
    fake->AddDevice(Camera("/dev/video0", "Webcam"));
    fake->AddDevice(metadata);
    fake->AddDevice(failing);
    fake->AddDevice(busy);
    EXPECT_EQ(Names(), std::vector<std::string>{"Webcam"});

    fake->ClearDevices();
    // One camera more than the table holds. The listing stops at ten names, yet the look-up by
    // index still reaches the eleventh.
    for (int i = 0; i < 11; ++i)
        fake->AddDevice(Camera("/dev/video" + std::to_string(i), "Camera " + std::to_string(i)));
    std::string table[10];
    EXPECT_EQ(capture->GetDeviceNames(table), 10u);
    EXPECT_EQ(table[9], "Camera 9");
    EXPECT_EQ(capture->GetDeviceName(10), "Camera 10");

    fake->ClearDevices();
    EXPECT_TRUE(Names().empty());
}

// For a request of 640x480 at 30, an exact size is looked for first, then a size of the same
// shape, then one at least as large in both directions. A rule goes through all subtypes before
// the next rule gets its turn, and a capability that is too slow is passed over by each of them.
TEST(V4L2Formats, TheThreeRulesChooseAsTheirOrderSays)
{
    using C = CZEV_V4L2Capture::Capability;
    const uint32_t i420 = V4L2_PIX_FMT_YUV420;
    const uint32_t yuyv = V4L2_PIX_FMT_YUYV;
    const uint32_t mjpeg = V4L2_PIX_FMT_MJPEG;
    const auto cap = [](uint32_t format, uint32_t w, uint32_t h, uint32_t rate) {
        C c;
        c.pixelFormat = format;
        c.width = w;
        c.height = h;
        c.rate = rate;
        c.intervalDenominator = rate;
        return c;
    };
    struct Case
    {
        const char* name;
        std::vector<C> capabilities;
        bool found;
        // A choice can have several steps: each better candidate is appended as it is met, and the
        // last entry is the one that stays in force.
        std::vector<std::pair<uint32_t, uint32_t>> set; // sizes set, in order
        uint32_t lastFormat;
    };
    // The subtypes are taken as I420, YUYV, MJPEG, whatever the order of the list. In the second
    // case YUYV's exact size therefore beats both the MJPEG one listed first and I420's 4:3 size.
    // In the third, 800x600 replaces 1600x1200, 1024x768 is no smaller and 1280x720 has another
    // shape. In the fourth, 640x360 is too low, YUYV's 1920x1080 is taken and MJPEG's smaller
    // 1280x720 replaces it. In the last, one size is too small and the other too slow.
    const Case cases[] = {
        {"slow exact size, fast larger one",
         {cap(i420, 640, 480, 15), cap(i420, 1280, 720, 30)},
         true,
         {{1280, 720}},
         i420},
        {"exact match in a later subtype",
         {cap(mjpeg, 640, 480, 30), cap(i420, 1280, 960, 30), cap(yuyv, 640, 480, 30)},
         true,
         {{640, 480}},
         yuyv},
        {"same shape down to the smallest",
         {cap(i420, 1600, 1200, 30), cap(i420, 800, 600, 30), cap(i420, 1024, 768, 30),
          cap(i420, 1280, 720, 30)},
         true,
         {{1600, 1200}, {800, 600}},
         i420},
        {"at least, across subtypes",
         {cap(mjpeg, 1280, 720, 30), cap(yuyv, 1920, 1080, 30), cap(i420, 640, 360, 30)},
         true,
         {{1920, 1080}, {1280, 720}},
         mjpeg},
        {"nothing qualifies", {cap(i420, 320, 240, 30), cap(i420, 1280, 720, 10)}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<C> chosen;
        EXPECT_EQ(CZEV_V4L2Capture::ChooseFormat(c.capabilities, 640, 480, 30, chosen), c.found);
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (const C& one : chosen)
            sizes.emplace_back(one.width, one.height);
        EXPECT_EQ(sizes, c.set);
        // With nothing chosen there is no last entry to read, so the case's lastFormat is not
        // compared.
        if (!chosen.empty()) {
            EXPECT_EQ(chosen.back().pixelFormat, c.lastFormat);
        }
    }
}

TEST_F(V4L2Capture, TheOpenSetsTheChosenFormatsAndRatesAndAStepwiseRangeGivesTheRequestedSize)
{
    FakeDevice device = Camera("/dev/video0", "Webcam");
    // The exact size runs at 15 frames a second only, half of the 30 asked for below, so the open
    // has to take 1280x720.
    device.formats = {
        {V4L2_PIX_FMT_YUV420, {FakeSize{640, 480, false, 0, 0, 1, {{1, 15}}}, FakeSize{1280, 720}}}};
    fake->AddDevice(device);
    ASSERT_EQ(Names().size(), 1u);
    ASSERT_TRUE(capture->Open(0, 640, 480, 30));
    auto set = fake->SetFormats("/dev/video0");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].width, 1280u);
    EXPECT_EQ(fake->SetRates("/dev/video0").back().denominator, 30u);
    EXPECT_EQ(capture->Width(), 1280u);
    EXPECT_EQ(capture->FrameRate(), 30u);
    ASSERT_TRUE(capture->Close());

    // A range of sizes: the requested one when it lies on the steps, else the largest.
    FakeDevice ranged = Camera("/dev/video1", "Ranged", V4L2_PIX_FMT_YUYV);
    // Sizes in steps of 16 from 160 up to 1920x1080. 640x480 lies on them (160 + 30 * 16 and 160 +
    // 20 * 16), while 650x490 falls between two steps in both directions and gets the largest
    // size.
    ranged.formats = {{V4L2_PIX_FMT_YUYV, {FakeSize{1920, 1080, true, 160, 160, 16}}}};
    fake->ClearDevices();
    fake->AddDevice(ranged);
    ASSERT_EQ(Names().size(), 1u);
    ASSERT_TRUE(capture->Open(0, 640, 480, 20));
    EXPECT_EQ(capture->Width(), 640u);
    EXPECT_EQ(capture->Height(), 480u);
    ASSERT_TRUE(capture->Close());
    ASSERT_TRUE(capture->Open(0, 650, 490, 20));
    EXPECT_EQ(capture->Width(), 1920u);
    EXPECT_EQ(capture->Height(), 1080u);
    ASSERT_TRUE(capture->Close());

    // Nothing qualifies: the device keeps its own format.
    FakeDevice slow = Camera("/dev/video2", "Slow", V4L2_PIX_FMT_YUV420, 320, 240);
    fake->ClearDevices();
    fake->AddDevice(slow);
    ASSERT_EQ(Names().size(), 1u);
    ASSERT_TRUE(capture->Open(0, 640, 480, 30));
    EXPECT_TRUE(fake->SetFormats("/dev/video2").empty());
    EXPECT_EQ(capture->Width(), 320u);
    EXPECT_EQ(capture->Fourcc(), Code("I420"));
}

TEST_F(V4L2Capture, EachConnectedFormatIsHandedOnWithItsPlanesAndStrides)
{
    constexpr uint32_t W = 8;
    constexpr uint32_t H = 4;
    struct Case
    {
        uint32_t pixelFormat;
        uint32_t fourcc;
        uint32_t strides[3];
        ptrdiff_t offsets[3];
        uint32_t bytes;
    };
    // With 8x4 the luma takes 32 bytes and each chroma plane 8, so I420 has U at 32 and V at 40 in
    // a frame of 48 bytes. YV12 stores V first, but the planes are still handed on as Y, U, V,
    // which gives the offsets 0, 40, 32. NV12 has one interleaved chroma plane with the full
    // stride. The MJPEG length of 37 has nothing to do with the size and comes back as the stride.
    const Case cases[] = {
        {V4L2_PIX_FMT_YUV420, Code("I420"), {W, W / 2, W / 2}, {0, W * H, W * H + W * H / 4}, W * H * 3 / 2},
        // V follows the luma, U is handed on second.
        {V4L2_PIX_FMT_YVU420, Code("YV12"), {W, W / 2, W / 2}, {0, W * H + W * H / 4, W * H}, W * H * 3 / 2},
        {V4L2_PIX_FMT_NV12, Code("NV12"), {W, W, 0}, {0, W * H, -1}, W * H * 3 / 2},
        {V4L2_PIX_FMT_YUYV, Code("YUY2"), {2 * W, 0, 0}, {0, -1, -1}, 2 * W * H},
        {V4L2_PIX_FMT_UYVY, Code("UYVY"), {2 * W, 0, 0}, {0, -1, -1}, 2 * W * H},
        {V4L2_PIX_FMT_BGR24, Code("BGR2"), {3 * W, 0, 0}, {0, -1, -1}, 3 * W * H},
        {V4L2_PIX_FMT_XBGR32, Code("RGB3"), {4 * W, 0, 0}, {0, -1, -1}, 4 * W * H},
        {V4L2_PIX_FMT_MJPEG, Code("MJPG"), {37, 0, 0}, {0, -1, -1}, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        fake->ClearDevices();
        fake->AddDevice(Camera("/dev/video0", "Webcam", c.pixelFormat, W, H));
        ASSERT_EQ(Names().size(), 1u);
        ASSERT_TRUE(capture->Open(0, W, H, 30)) << capture->GetErrorText();
        // Each row carries its number; each chroma plane starts with its own mark.
        std::vector<uint8_t> frame(c.bytes);
        // A compressed frame counts as a single row, so all its bytes are 0. For BGR24 a row is 24
        // bytes, and the 96 bytes carry the numbers 0 to 3.
        const uint32_t rowBytes = c.fourcc == Code("MJPG") ? c.bytes : c.strides[0];
        for (uint32_t i = 0; i < c.bytes; ++i)
            frame[i] = static_cast<uint8_t>(i / rowBytes);
        // Read before the frame is queued: the delivery may come at once, and a count taken
        // afterwards could include it and leave the wait below without its frame.
        const size_t before = sink.Count();
        fake->QueueFrame("/dev/video0", frame);
        ASSERT_TRUE(sink.WaitCount(before + 1));
        const Delivery d = sink.Last();
        EXPECT_EQ(d.fourcc, c.fourcc);
        EXPECT_EQ(d.width, W);
        EXPECT_EQ(d.height, H);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(d.strides[p], c.strides[p]) << p;
            EXPECT_EQ(d.offsets[p], c.offsets[p]) << p;
        }
        // The copied plane covers all four rows, so its first and last byte show the order: 3 in
        // front and 0 at the end mean that the rows were turned over.
        if (c.fourcc == Code("BGR2") || c.fourcc == Code("RGB3")) {
            // Top-down rows are handed on bottom-up.
            EXPECT_EQ(d.firstBytes.front(), H - 1);
            EXPECT_EQ(d.firstBytes.back(), 0);
        } else {
            EXPECT_EQ(d.firstBytes.front(), 0);
        }
        ASSERT_TRUE(capture->Close());
    }
}

TEST_F(V4L2Capture, AConnectedFormatTheLibraryDoesNotTakeFailsTheOpenWithItsText)
{
    for (const uint32_t format : {V4L2_PIX_FMT_YVYU, V4L2_PIX_FMT_RGB565}) {
        SCOPED_TRACE(format);
        fake->ClearDevices();
        fake->AddDevice(Camera("/dev/video0", "Webcam", format));
        ASSERT_EQ(Names().size(), 1u);
        EXPECT_FALSE(capture->Open(0, 320, 240, 15));
        EXPECT_EQ(capture->GetErrorText(),
                  "CZEV_DShowCapture error : SampleGrabber getting media type failed: no valid ZEV format.");
        // A refused open has to close the node it opened, since the caller gets no open capture to
        // close.
        EXPECT_EQ(fake->OpenFds(), 0);
    }
}

TEST_F(V4L2Capture, OpenFailuresGiveTheirTexts)
{
    struct Case
    {
        const char* name;
        void (*change)(FakeDevice&);
        const char* text;
    };
    const Case cases[] = {
        {"gone after the listing", [](FakeDevice& d) { d.node = "/dev/video9"; },
         "Cannot create input device filter."},
        {"no capture any more", [](FakeDevice& d) { d.deviceCaps = V4L2_CAP_STREAMING; },
         "Was not possible configurate the camera. Verify that the hardware is correctly installed."},
        {"format refused", [](FakeDevice& d) { d.failSetFormat = true; }, "Setting media types."},
        {"stream refused", [](FakeDevice& d) { d.failStreamOn = true; },
         "Video or Audio initialization failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->ClearDevices();
        fake->AddDevice(Camera("/dev/video0", "Webcam"));
        ASSERT_EQ(Names().size(), 1u);
        // A copy, because the device itself goes with ClearDevices. The listing was made from the
        // working camera, so the change is first met by the open, at the stage the case is about.
        FakeDevice changed = fake->Device("/dev/video0");
        c.change(changed);
        fake->ClearDevices();
        fake->AddDevice(changed);
        EXPECT_FALSE(capture->Open(0, 320, 240, 15));
        EXPECT_EQ(capture->GetErrorText(), std::string("CZEV_DShowCapture error : ") + c.text);
        EXPECT_EQ(fake->OpenFds(), 0);
        // Matters most for the refused stream: V4L2 streaming starts after the buffers are set up,
        // so that failure has mappings to undo as well as a descriptor.
        EXPECT_EQ(fake->MappedBuffers(), 0u);
    }
}

TEST_F(V4L2Capture, AnOpenBeforeTheListingOrOutsideItFailsAndKeepsTheText)
{
    // A format the library does not take, so that the open after the listing fails with a text of
    // its own.
    fake->AddDevice(Camera("/dev/video0", "Webcam", V4L2_PIX_FMT_YVYU));
    EXPECT_FALSE(capture->Open(0, 320, 240, 15));
    EXPECT_EQ(capture->GetErrorText(), "");
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_FALSE(capture->Open(0, 320, 240, 15));
    const std::string text = capture->GetErrorText();
    EXPECT_FALSE(text.empty());
    // An index outside the listing is refused without touching the error text. A caller has to go
    // by the return value, as the text may belong to an earlier open.
    EXPECT_FALSE(capture->Open(1, 320, 240, 15));
    EXPECT_EQ(capture->GetErrorText(), text);
}

TEST_F(V4L2Capture, ABusyDeviceIsTriedOnceMoreAfterASecond)
{
    struct Case
    {
        const char* name;
        int busyOpens;
        int busyStreamOns;
        bool opens;
    };
    // There are two tries in all, so one busy answer is survived and two are not, whether it is
    // the open or the start of the stream that meets them.
    const Case cases[] = {
        {"busy open once", 1, 0, true},
        {"busy open twice", 2, 0, false},
        {"busy stream once", 0, 1, true},
        {"busy stream twice", 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->ClearDevices();
        fake->AddDevice(Camera("/dev/video0", "Webcam"));
        ASSERT_EQ(Names().size(), 1u);
        // Set after the listing, which opens the node too and would use up a busy answer.
        fake->Device("/dev/video0").busyOpens = c.busyOpens;
        fake->Device("/dev/video0").busyStreamOns = c.busyStreamOns;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(capture->Open(0, 320, 240, 15), c.opens);
        // The wait shows in the failing cases too, as it lies between the two tries. The bound is
        // a little under the second to leave room for timing.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
        if (!c.opens) {
            EXPECT_EQ(capture->GetErrorText(),
                      "CZEV_DShowCapture error : Unavailable Video or Audio resource.");
        }
        // Close also succeeds after an open that failed.
        ASSERT_TRUE(capture->Close());
        EXPECT_EQ(fake->OpenFds(), 0);
    }
}

TEST_F(V4L2Capture, AShortRawFrameAndOneLongerThanItsBufferAreDropped)
{
    fake->AddDevice(Camera("/dev/video0", "Webcam", V4L2_PIX_FMT_YUV420, 32, 16));
    ASSERT_EQ(Names().size(), 1u);
    ASSERT_TRUE(capture->Open(0, 32, 16, 15));
    // 32 * 16 luma bytes and half as many for chroma: 768.
    const uint32_t full = 32 * 16 * 3 / 2;
    // The fill values 1, 2 and 3 tell which frame got through. This one is a single byte short,
    // with 767.
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(full - 1, 1));
    // The data has the right size, but the length reported with it is 100000, far more than the
    // buffer holds. Believing it would mean reading beyond the mapping.
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(full, 2), false, 100000);
    // Queued last, so its arrival shows that the two before it were already dealt with, and no
    // waiting time is needed to prove that they were dropped.
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(full, 3));
    ASSERT_TRUE(sink.WaitCount(1));
    EXPECT_EQ(sink.Last().firstBytes.front(), 3);
    ASSERT_TRUE(capture->Close());
    EXPECT_EQ(sink.Count(), 1u);
}

TEST_F(V4L2Capture, ACloseWhileFramesFlowEndsTheDeliveriesAndReleasesEverything)
{
    fake->AddDevice(Camera("/dev/video0", "Webcam", V4L2_PIX_FMT_MJPEG, 1280, 720));
    ASSERT_EQ(Names().size(), 1u);
    // The later rounds open again from the same listing, which a close leaves usable.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(capture->Open(0, 1280, 720, 30));
        EXPECT_EQ(fake->MappedBuffers(), 4u);
        // The last argument keeps this frame coming, so one call feeds the 20 deliveries awaited
        // below and frames are still flowing when Close is called.
        fake->QueueFrame("/dev/video0", std::vector<uint8_t>(50000, 7), true);
        ASSERT_TRUE(sink.WaitCount(sink.Count() + 20));
        ASSERT_TRUE(capture->Close());
        // Taken once Close has returned. From then on the sink must not be called, or a caller
        // could not destroy its sink after closing.
        const size_t delivered = sink.Count();
        EXPECT_EQ(fake->MappedBuffers(), 0u);
        EXPECT_EQ(fake->OpenFds(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a stray delivery
        EXPECT_EQ(sink.Count(), delivered);
    }
}

TEST_F(V4L2Capture, AnUnpluggedCameraEndsItsDeliveriesWithoutSpinningUntilTheNextOpen)
{
    fake->AddDevice(Camera("/dev/video0", "Webcam"));
    ASSERT_EQ(Names().size(), 1u);
    ASSERT_TRUE(capture->Open(0, 320, 240, 15));
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(320 * 240 * 3 / 2, 5));
    ASSERT_TRUE(sink.WaitCount(1));
    fake->Unplug("/dev/video0");
    // The delivery thread meets the error once and stops asking: at its next poll and dequeue,
    // or at once when the camera went while the thread was handing its buffer back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Closing before the thread has met the error could stop it first and leave the count at 0, so
    // the test waits for the first failure.
    while (fake->FailedIoctlsAfterUnplug("/dev/video0") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The stop ends the thread: one that went on after the error would have asked again, at
    // once, many times before it.
    EXPECT_TRUE(capture->Close());
    // Read after Close, so that it covers the thread's whole life after the unplug.
    EXPECT_EQ(fake->FailedIoctlsAfterUnplug("/dev/video0"), 1);
    EXPECT_LE(fake->PollsAfterUnplug("/dev/video0"), 1);
    EXPECT_EQ(fake->OpenFds(), 0);
    EXPECT_EQ(fake->MappedBuffers(), 0u);

    // Plugged in again: the next open streams.
    fake->ClearDevices();
    fake->AddDevice(Camera("/dev/video0", "Webcam"));
    // Opens by the listing made at the start, as the camera is back under the same node.
    ASSERT_TRUE(capture->Open(0, 320, 240, 15));
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(320 * 240 * 3 / 2, 6));
    // The total since the test began: one frame from before the unplug and this one.
    ASSERT_TRUE(sink.WaitCount(2));
}

// The camera goes while its frame is being handed over: the buffer's return meets the error,
// and the thread asks nothing more, not even a poll.
TEST_F(V4L2Capture, ACameraUnpluggedWhileItsFrameIsHandedOverEndsItsDeliveriesAtOnce)
{
    fake->AddDevice(Camera("/dev/video0", "Webcam"));
    ASSERT_EQ(Names().size(), 1u);
    // Set before the open, because the delivery thread reads the hook without a lock. It runs
    // while the capture still holds the frame's buffer, which makes the return of that buffer the
    // first request to fail.
    sink.afterFrame = [this] { fake->Unplug("/dev/video0"); };
    ASSERT_TRUE(capture->Open(0, 320, 240, 15));
    fake->QueueFrame("/dev/video0", std::vector<uint8_t>(320 * 240 * 3 / 2, 5));
    ASSERT_TRUE(sink.WaitCount(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait above can end before the hook has pulled the camera, so the failure itself is
    // awaited too.
    while (fake->FailedIoctlsAfterUnplug("/dev/video0") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(capture->Close());
    EXPECT_EQ(fake->FailedIoctlsAfterUnplug("/dev/video0"), 1);
    // Exactly none here, where the test before allows one: the error comes with the buffer's
    // return, ahead of the next poll.
    EXPECT_EQ(fake->PollsAfterUnplug("/dev/video0"), 0);
    EXPECT_EQ(sink.Count(), 1u);
    EXPECT_EQ(fake->OpenFds(), 0);
    EXPECT_EQ(fake->MappedBuffers(), 0u);
}
