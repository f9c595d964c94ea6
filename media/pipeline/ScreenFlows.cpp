// The screen sender: the endpoint's screen images, encoded (codecs 3 and above) or cut into changed
// blocks (below 3) by the sharing side's screen-sharing engine, on a thread of its own.
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/MediaHelpers.h"
#include "screen/ImageManager.h"
#include "screen/ScreenSharing.h"
#include "pipeline/CZEV_TLConnection.h"

using namespace zev::cfg;

namespace {

// The engines' and the thread's frame period: 1000 / fps, 50 ms for an fps of 0 (the thread's
// period is also 50 when the division gives 0).
uint32_t FramePeriod(int32_t fps)
{
    return fps == 0 ? 50u : 1000u / static_cast<uint32_t>(fps);
}

// The longest time one step spends sending changed blocks.
constexpr int64_t kBlockSendingLimitMs = 300;

} // namespace

std::shared_ptr<IZEV_SocketStackFactory> CZEV_TLConnection::ComponentTunnel()
{
    CZEV_AutoLock lock(m_connectionLock);
    return m_tunnel;
}

CZEV_TLScreenSenderThread::CZEV_TLScreenSenderThread(CZEV_TLConnection* connection, uint32_t periodMs)
    : CZEV_MediaThread(periodMs), m_connection(connection)
{
}

CZEV_TLScreenSenderThread::~CZEV_TLScreenSenderThread()
{
    Stop();
    m_connection->FreeScreenSenderObjects();
    m_connection->m_message.PostLog("Talvoro screen sender stopped.", 2);
}

int CZEV_TLScreenSenderThread::Step()
{
    m_connection->SendScreen();
    return 0;
}

void CZEV_TLConnection::FreeScreenSenderObjects()
{
    m_screenSharing.reset();
    ZEV_FreePlanes(m_screenImagePlanes[0]);
    for (int p = 0; p < 3; ++p) {
        m_screenImagePlanes[p] = nullptr;
        m_screenImageStrides[p] = 0;
    }
    m_screenImageWidth = m_screenImageHeight = 0;
    m_screenPictureWidth = m_screenPictureHeight = 0;
    m_screenImageFourcc = 0;
}

void CZEV_TLConnection::StartScreenSender()
{
    CZEV_AutoLock lock(m_screenSenderLock);
    const uint32_t period = FramePeriod(m_configuration.GetInt(ss_fps));
    // A thread object that does not run was left by a failed creation: it is replaced (its
    // destructor takes the engine with it), so that a later start can succeed.
    if (m_screenSenderThread && !m_screenSenderThread->IsRunning())
        m_screenSenderThread.reset();
    if (m_screenSenderThread) {
        m_screenPeriod.store(period == 0 ? 50 : period);
        return;
    }
    if (period == 0)
        m_message.PostError("Running Talvoro screen sender, period = 0.");
    m_screenPeriod.store(period == 0 ? 50 : period);
    // The thread paces its steps at the period; each step also waits at most one period for a
    // new screen image.
    auto thread =
        std::make_unique<CZEV_TLScreenSenderThread>(this, static_cast<uint32_t>(m_screenPeriod.load()));
    if (CreateScreenSender() && thread->Start())
        m_message.PostLog("Running Talvoro screen sender.", 2);
    m_screenSenderThread = std::move(thread);
}

bool CZEV_TLConnection::CreateScreenSender()
{
    if (m_screenSharing)
        return true;
    auto engine = std::make_unique<CZEV_ScreenSharing>(true);
    const auto codec = static_cast<uint32_t>(m_configuration.GetInt(ss_codec));
    if (codec < 10)
        engine->mode = codec;
    engine->destinationAddress = m_configuration.GetText(s_dest_address);
    engine->destinationPort = static_cast<uint32_t>(m_configuration.GetInt(ss_dest_port));
    engine->bitRate = static_cast<uint32_t>(m_configuration.GetInt(ss_bitrate));
    engine->frameRate = static_cast<uint32_t>(m_configuration.GetInt(ss_fps));
    engine->verticalFlip = m_configuration.GetFlag(ss_image_vflip);
    engine->pacedSending = m_configuration.GetFlag(ss_enable_t_sender);
    engine->ringSlots = static_cast<uint32_t>(m_configuration.GetInt(ss_t_sender_buffer_size));
    engine->socketStackFactory = ComponentTunnel();
    m_screenSharing = std::move(engine);
    return m_screenSharing->Init() == 0;
}

void CZEV_TLConnection::StopScreenSender()
{
    CZEV_AutoLock lock(m_screenSenderLock);
    if (m_screenSenderThread) {
        if (!m_screenSenderThread->Stop())
            m_message.PostError("Talvoro screen sender thread was not correctly killed.");
        m_screenSenderThread.reset();
    }
    m_screenInputEvent.Reset();
}

bool CZEV_TLConnection::IsScreenSenderRunning()
{
    CZEV_AutoLock lock(m_screenSenderLock);
    return m_screenSenderThread && m_screenSenderThread->IsRunning();
}

void CZEV_TLConnection::SetScreenCursorPosition(uint16_t x, uint16_t y)
{
    CZEV_AutoLock lock(m_screenSenderLock);
    if (m_screenSharing)
        m_screenSharing->SetCursor(x, y);
}

void CZEV_TLConnection::SendScreen()
{
    try {
        if (m_screenInputEvent.Wait(m_screenPeriod.load()) != 1)
            return;
        if (!GetInputScreen(m_screenImagePlanes, m_screenImageStrides, &m_screenImageWidth,
                            &m_screenImageHeight, &m_screenPictureWidth, &m_screenPictureHeight,
                            &m_screenImageFourcc))
            return;
        // The engine lives as long as this thread: only the thread's destructor deletes it.
        CZEV_ScreenSharing* engine = m_screenSharing.get();
        if (!engine)
            return;
        const uint32_t mode = engine->mode.load();
        // Block mode 1 sends 1 byte a pixel for a palette screen, else 4; the header says the same.
        const uint32_t depth = m_screenColorDepth.load() == 1 ? 1u : 4u;
        const uint8_t* const planes[4] = {m_screenImagePlanes[0], m_screenImagePlanes[1], m_screenImagePlanes[2],
                                          nullptr};
        const int strides[4] = {m_screenImageStrides[0], m_screenImageStrides[1], m_screenImageStrides[2], 0};
        int32_t length = 0;
        uint32_t blocks = 0;
        {
            CZEV_AutoLock lock(engine->MainLock());
            CZEV_ImageManager* manager = engine->ImageManager();
            if (!manager)
                return;
            ZEV_BitmapInfoHeader& format = engine->imageFormat;
            format.biBitCount = 32;
            format.biCompression = m_screenImageFourcc;
            if (mode >= 3) {
                format.biWidth = static_cast<int32_t>(m_screenImageWidth);
                format.biHeight = static_cast<int32_t>(m_screenImageHeight);
                format.biSizeImage = m_screenImageWidth * m_screenImageHeight * 4;
                if (!engine->ReserveWorkBuffer(format.biSizeImage))
                    return;
                length = manager->Encode(format, planes, strides, engine->WorkBuffer(), engine->WorkCapacity());
            } else {
                // Block modes: the picture (not the padded image) is cut into its changed blocks.
                format.biWidth = static_cast<int32_t>(m_screenPictureWidth);
                format.biHeight = static_cast<int32_t>(m_screenPictureHeight);
                format.biSizeImage = m_screenPictureWidth * m_screenPictureHeight * 4;
                manager->bytesPerPixelOut = depth;
                blocks = manager->EncodeBlocks(format, planes, strides);
            }
        }
        if (mode >= 3) {
            if (length > 0)
                engine->SendEncodedFrame(m_screenPictureWidth, m_screenPictureHeight, static_cast<uint32_t>(length));
            return;
        }
        if (blocks == 0)
            return;
        // The blocks that changed, for at most 300 ms a step; those left go with the next step.
        const int64_t first = zev::MonotonicMs();
        while (engine->SendBlocks(m_screenPictureWidth, m_screenPictureHeight, depth) &&
               zev::MonotonicMs() - first <= kBlockSendingLimitMs) {
        }
    } catch (const base_exception& e) {
        m_message.PostErrorString(ZEV_ExceptionReport(e));
    } catch (...) {
        m_message.PostErrorString(kZEV_UnknownExceptionReport);
    }
}
