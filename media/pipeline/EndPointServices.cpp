// The endpoint's services beyond the conference streams: snapshots, the screen receiver, remote
// control, file transfer (datacast) and the session player. Each start makes its component from
// the configuration and replaces what was there; each stop deletes it.
#include "core/Exceptions.h"
#include "core/Results.h"
#include "net/Tunnel.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <cstring>
#include <string>

using namespace zev::cfg;

namespace {

// Runs a component's start, turning what it throws into one "[500]" error; false then.
template <typename Work> bool Reported(CZEV_Message& message, Work&& work)
{
    try {
        work();
        return true;
    } catch (const base_exception& e) {
        message.PostErrorString(ZEV_ExceptionReport(e));
    } catch (...) {
        message.PostErrorString(kZEV_UnknownExceptionReport);
    }
    return false;
}

bool IsRgbOrNone(uint32_t fourcc)
{
    for (const int32_t code :
         {ZEV_Fourcc("RGB3"), ZEV_Fourcc("RGBA"), ZEV_Fourcc("BGRA"), ZEV_Fourcc("ARGB"), ZEV_Fourcc("ABGR"),
          ZEV_Fourcc("RGB0"), ZEV_Fourcc("RGB1"), ZEV_Fourcc("RGB2"), ZEV_Fourcc("BGR2"), ZEV_Fourcc("NONE")})
        if (static_cast<uint32_t>(code) == fourcc)
            return true;
    return fourcc == 0;
}

} // namespace

// ---- snapshots ----

int32_t CZEV_TLEndPoint::TakeSenderSnapshot(uint8_t* buffer, uint32_t length)
{
    CZEV_AutoLock lock(m_videoInputLock);
    if (!m_cameraPlanes[0] || !buffer)
        return 0;
    m_senderSnapshot = std::make_unique<CZEV_Snapshot>(m_cameraWidth, m_cameraHeight, m_cameraFourcc);
    const uint8_t* const planes[4] = {m_cameraPlanes[0], m_cameraPlanes[1], m_cameraPlanes[2],
                                      m_cameraPlanes[3]};
    return static_cast<int32_t>(m_senderSnapshot->Take(
        planes, m_cameraStrides, buffer, length, static_cast<uint32_t>(m_configuration.GetInt(sshot_width)),
        static_cast<uint32_t>(m_configuration.GetInt(sshot_height))));
}

int32_t CZEV_TLEndPoint::TakeReceiverSnapshot(int channel, bool mirror, uint8_t* buffer, uint32_t length)
{
    if (!m_receiverSnapshot || !buffer || channel < 1 || channel > kMaxChannels)
        return 0;
    CZEV_AutoLock lock(m_receiverFrameLock);
    const ZEV_ChannelFrame& frame = m_channelFrames[static_cast<size_t>(channel - 1)];
    if (!frame.planes[0])
        return 0;
    // The snapshot maker reads pictures of the format it was made for; frames made again for
    // other receiver settings since then are not handed to it (it would read past them).
    CZEV_Snapshot& snapshot = *m_receiverSnapshot;
    if (snapshot.SourceWidth() != static_cast<uint32_t>(m_channelFrameWidth) ||
        snapshot.SourceHeight() != static_cast<uint32_t>(m_channelFrameHeight) ||
        snapshot.SourceFourcc() != m_channelFrameFourcc)
        return 0;
    const auto width = static_cast<uint32_t>(m_configuration.GetInt(sshot_width));
    const auto height = static_cast<uint32_t>(m_configuration.GetInt(sshot_height));
    const auto fourcc = static_cast<int32_t>(m_channelFrameFourcc);
    if (mirror && (fourcc == ZEV_Fourcc("RGBA") || fourcc == ZEV_Fourcc("BGRA"))) {
        // A left-right mirror of a copy: the channel's frame stays as it was received.
        ZEV_AlignedBytes copy = ZEV_AllocAligned(m_channelFrameSize, 64);
        if (!copy)
            return 0;
        std::memcpy(copy.get(), frame.planes[0], m_channelFrameSize);
        CZEV_ImageResize::MirrorHorizontal(copy.get(), m_channelFrameStrides[0], m_channelFrameWidth,
                                           m_channelFrameHeight);
        const uint8_t* const planes[4] = {copy.get(), nullptr, nullptr, nullptr};
        return static_cast<int32_t>(
            snapshot.Take(planes, m_channelFrameStrides, buffer, length, width, height));
    }
    const uint8_t* const planes[4] = {frame.planes[0], frame.planes[1], frame.planes[2], frame.planes[3]};
    return static_cast<int32_t>(snapshot.Take(planes, m_channelFrameStrides, buffer, length, width, height));
}

// ---- screen receiver ----

bool CZEV_TLEndPoint::StartScreenReceiver()
{
    StopScreenReceiver();
    CZEV_AutoLock lock(m_screenReceiverLock);
    auto engine = std::make_unique<CZEV_ScreenSharing>(false);
    engine->multicastGroup = m_configuration.GetText(r_source_address);
    engine->localPort = static_cast<uint32_t>(m_configuration.GetInt(ss_local_port));
    engine->frameRate = static_cast<uint32_t>(m_configuration.GetInt(sr_fps));
    engine->verticalFlip = m_configuration.GetFlag(sr_image_vflip);
    const auto fourcc = static_cast<uint32_t>(m_configuration.GetInt(sr_image_fourcc));
    if (fourcc != static_cast<uint32_t>(ZEV_Fourcc("NONE")))
        engine->outputFourcc = fourcc;
    if (IsRgbOrNone(fourcc))
        engine->verticalFlip = true;
    engine->socketStackFactory = ComponentTunnel();
    // A failed Init leaves an engine whose thread ends at once; the receiver counts as started.
    engine->Init();
    engine->Start();
    m_screenReceiver = std::move(engine);
    return true;
}

void CZEV_TLEndPoint::StopScreenReceiver()
{
    CZEV_AutoLock lock(m_screenReceiverLock);
    m_screenReceiver.reset();
}

bool CZEV_TLEndPoint::GetScreenReceiverImage(uint8_t* planes[3], const int strides[3], uint32_t& width,
                                             uint32_t& height, uint32_t& fourcc)
{
    CZEV_AutoLock lock(m_screenReceiverLock);
    if (!m_screenReceiver)
        return false;
    uint8_t* const image[4] = {planes[0], planes[1], planes[2], nullptr};
    const int imageStrides[4] = {strides[0], strides[1], strides[2], 0};
    return m_screenReceiver->GetScreenImage(image, imageStrides, width, height, fourcc) == 1;
}

bool CZEV_TLEndPoint::GetScreenReceiverPointer(uint16_t& x, uint16_t& y)
{
    CZEV_AutoLock lock(m_screenReceiverLock);
    if (!m_screenReceiver)
        return false;
    m_screenReceiver->GetCursor(x, y);
    return true;
}

// ---- remote control ----

void CZEV_TLEndPoint::SetRemoteControlSource(std::shared_ptr<IZEV_ScreenSharing> screenSource)
{
    CZEV_AutoLock lock(m_remoteControlLock);
    m_remoteControlSource = std::move(screenSource);
}

namespace {

std::unique_ptr<CZEV_RemoteControl> MakeRemoteControl(bool sender, const CZEV_Configuration& configuration,
                                                      std::shared_ptr<IZEV_SocketStackFactory> tunnel,
                                                      IZEV_ScreenSharing* source)
{
    auto component = std::make_unique<CZEV_RemoteControl>(sender);
    component->peerAddress = configuration.GetText(ss_rc_dest_addr);
    component->localAddress = configuration.GetText(ss_rc_local_addr);
    component->port = static_cast<uint32_t>(configuration.GetInt(ss_rc_base_port));
    component->socketStackFactory = std::move(tunnel);
    component->screenSource = source;
    return component;
}

} // namespace

bool CZEV_TLEndPoint::StartRemoteControlSender()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    m_remoteControlSender.reset();
    m_remoteControlSender =
        MakeRemoteControl(true, m_configuration, ComponentTunnel(), m_remoteControlSource.lock().get());
    return m_remoteControlSender->Start();
}

bool CZEV_TLEndPoint::StartRemoteControlReceiver()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    m_remoteControlReceiver.reset();
    m_remoteControlReceiver =
        MakeRemoteControl(false, m_configuration, ComponentTunnel(), m_remoteControlSource.lock().get());
    return m_remoteControlReceiver->Start();
}

void CZEV_TLEndPoint::DeleteRemoteControlSender()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    m_remoteControlSender.reset();
}

void CZEV_TLEndPoint::DeleteRemoteControlReceiver()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    m_remoteControlReceiver.reset();
}

void CZEV_TLEndPoint::StopRemoteControlReceiver()
{
    DeleteRemoteControlReceiver();
}

bool CZEV_TLEndPoint::HasRemoteControlSender()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    return m_remoteControlSender != nullptr;
}

bool CZEV_TLEndPoint::HasRemoteControlReceiver()
{
    CZEV_AutoLock lock(m_remoteControlLock);
    return m_remoteControlReceiver != nullptr;
}

bool CZEV_TLEndPoint::SendRemoteControlEvent(const uint8_t* record, uint32_t length)
{
    CZEV_AutoLock lock(m_remoteControlLock);
    if (!m_remoteControlSender || !record || length != RemoteControlEvent::kSize)
        return false;
    CZEV_RemoteControl& sender = *m_remoteControlSender;
    const auto port = static_cast<uint16_t>(sender.port);
    // Through a tunnel the record is queued for the tunnel's sender, which reports its own faults.
    if (const auto& stack = sender.SocketStack()) {
        stack->SendTo(record, length, ZEV_TunnelAddress{"", port});
        return true;
    }
    return sender.Socket().SendTo(sender.peerAddress.c_str(), port, record, length) >= 0;
}

// ---- file transfer ----

bool CZEV_TLEndPoint::StartDataCastSender(IDataCastEvents2* events)
{
    return Reported(m_message, [&] {
        m_dataCastSender.reset();
        m_dataCastSender = std::make_unique<CFileSender>(events);
        CFileSender& sender = *m_dataCastSender;
        sender.filePath = m_configuration.GetText(dc_file_path);
        sender.bitRate = static_cast<uint32_t>(m_configuration.GetInt(dc_bitrate));
        sender.destinationAddress = m_configuration.GetText(dc_dst_addr);
        sender.sendPort = static_cast<uint32_t>(m_configuration.GetInt(dc_snd_port));
        sender.answerPort = static_cast<uint32_t>(m_configuration.GetInt(dc_rcv_port));
        sender.tunnel = ComponentTunnel();
        sender.Start(m_configuration.GetInt(dc_user_id));
    });
}

void CZEV_TLEndPoint::StopDataCastSender()
{
    DeleteDataCastSender();
}

void CZEV_TLEndPoint::DeleteDataCastSender()
{
    m_dataCastSender.reset();
}

bool CZEV_TLEndPoint::StartDataCastReceiver(IDataCastEvents2* events)
{
    CZEV_AutoLock lock(m_dataCastReceiverLock);
    bool running = false;
    return Reported(m_message, [&] {
        if (m_dataCastReceiver)
            m_dataCastReceiver->Stop();
        m_dataCastReceiver.reset();
        m_dataCastReceiver = std::make_unique<CFileReceiver>(events);
        CFileReceiver& receiver = *m_dataCastReceiver;
        receiver.folder = m_configuration.GetText(dc_file_path);
        receiver.destinationAddress = m_configuration.GetText(dc_dst_addr);
        receiver.answerPort = static_cast<uint32_t>(m_configuration.GetInt(dc_snd_port));
        receiver.receivePort = static_cast<uint32_t>(m_configuration.GetInt(dc_rcv_port));
        receiver.maxOpenTransfers = m_configuration.GetInt(dc_max_transfers);
        receiver.tunnel = ComponentTunnel();
        receiver.errors = &m_message;
        running = receiver.Init(m_configuration.GetInt(dc_user_id));
    }) && running;
}

void CZEV_TLEndPoint::StopDataCastReceiver()
{
    CZEV_AutoLock lock(m_dataCastReceiverLock);
    if (m_dataCastReceiver)
        m_dataCastReceiver->Stop();
    m_dataCastReceiver.reset();
}

// ---- session player ----

namespace {

void StopTunnelObject(std::shared_ptr<CZEV_Tunnel>& tunnel)
{
    if (tunnel)
        tunnel->Shutdown();
    tunnel.reset();
}

} // namespace

bool CZEV_TLEndPoint::StartSessionPlayer(IZEV_SessionReaderEvents2* events)
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    if (m_sessionPlayer) {
        m_sessionPlayer->Stop();
        m_sessionPlayer.reset();
        m_sessionPlaying.store(false);
    }
    // The recorded tunnel packets are replayed into a fresh tunnel, which hands them to the
    // local receivers through their socket stacks.
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    tunnel->SetEvents(static_cast<IZEV_TunnelEvents2*>(m_tunnelEvents));
    {
        CZEV_AutoLock connection(m_connectionLock);
        StopTunnelObject(m_tunnel);
        m_tunnel = tunnel;
        m_configuration.SetComponentInt(enable_tunnel, 1);
    }
    m_sessionPlayer = std::make_unique<CZEV_SessionReader>(tunnel);
    m_sessionPlayer->SetExternalDataHandler(events);
    if (m_sessionPlayer->Open(m_configuration.GetText(sp_file_path))) {
        m_sessionPlayer->loop.store(m_configuration.GetFlag(sp_enable_loop));
        if (m_sessionPlayer->Start()) {
            m_sessionPlaying.store(true);
            return true;
        }
    }
    // A file that cannot be opened at all leaves the player without a reason: the host still
    // learns which file it was.
    m_message.PostErrorString(m_sessionPlayer->lastError.empty()
                                  ? "Cannot open session file " + m_configuration.GetText(sp_file_path)
                                  : m_sessionPlayer->lastError);
    return false;
}

void CZEV_TLEndPoint::StopSessionPlayer()
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    // Only a player's stop ends the playback tunnel: with no player, the tunnel is the meeting's,
    // and its receivers still use it.
    if (!m_sessionPlayer)
        return;
    m_sessionPlayer->Stop();
    m_sessionPlayer.reset();
    m_sessionPlaying.store(false);
    CZEV_AutoLock connection(m_connectionLock);
    StopTunnelObject(m_tunnel);
}

void CZEV_TLEndPoint::PauseSessionPlayer()
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    if (m_sessionPlayer)
        m_sessionPlayer->TogglePause();
}

int32_t CZEV_TLEndPoint::SeekSessionPlayer(int32_t ms)
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    if (!m_sessionPlayer)
        return 0;
    return m_sessionPlayer->Seek(ms) ? ZEV_S_OK : ZEV_E_INVALIDARG;
}

void CZEV_TLEndPoint::SetSessionPlayerLoop(bool loop)
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    if (m_sessionPlayer)
        m_sessionPlayer->loop.store(loop);
}

bool CZEV_TLEndPoint::GetSessionPlayerTimes(int64_t& lengthMs, int64_t& positionMs)
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    if (!m_sessionPlayer)
        return false;
    // The file's duration is unsigned 32-bit: above 2^31 ms it must not read as negative.
    lengthMs = static_cast<int64_t>(m_sessionPlayer->Duration());
    positionMs = m_sessionPlayer->PlayPosition();
    return true;
}

bool CZEV_TLEndPoint::HasSessionPlayer()
{
    CZEV_AutoLock lock(m_sessionPlayerLock);
    return m_sessionPlayer != nullptr;
}
