#include "core/interface/Library.h"

#include "core/Message.h"

ZEV_Library& ZEV_TheLibrary()
{
    static ZEV_Library library;
    return library;
}

void ReportError(const std::string& text, int32_t code)
{
    ZEV_Library& lib = ZEV_TheLibrary();
    if (lib.endpoint)
        ZEV_ReportError(&lib.endpoint->Messages(), text, code);
}

void InitLibraryObjects()
{
    ZEV_Library& lib = ZEV_TheLibrary();
    if (lib.endpoint)
        return;
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    lib.audio = std::make_shared<CZEV_AudioCaptureRender>(endpoint);
    lib.camera = std::make_shared<CZEV_VideoCapture>(endpoint, &lib.previewRecord);
    lib.screen = std::make_shared<CZEV_ScreenCaptureThread>(endpoint);
    lib.endpoint = endpoint;
    lib.messageThread = std::make_unique<CZEV_MessageThread>(
        endpoint, &endpoint->Messages(), ZEV_MessageSinks{&lib.onLog, &lib.onError, &lib.quit});
    endpoint->Messages().PostLog("Running CZEV_MessageThread", 2);
    lib.messageThread->Start();
}

namespace {

void TunnelError(const char* text, int32_t code)
{
    ReportError(text ? text : "", code);
}

bool TunnelAcknowledge()
{
    return true;
}

} // namespace

void ConnectLibraryEvents()
{
    ZEV_Library& lib = ZEV_TheLibrary();
    lib.quit.store(false);
    if (lib.eventsConnected || !lib.endpoint)
        return;
    lib.eventsConnected = true;
    lib.tunnelRecord.OnError.store(&TunnelError);
    lib.tunnelRecord.OnAcknowledge.store(&TunnelAcknowledge);
    lib.endpoint->SetTunnelEvents(&lib.tunnelRecord);
    lib.endpoint->SetAudioReceiverVadSlot(&lib.audioReceiverOnVad);
    lib.endpoint->SetAudioSenderVadHolder(&lib.audioSenderOnVad);
}
