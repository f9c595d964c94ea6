// The exported C functions. None lets an exception reach the host: a failure inside is reported
// in the "[500]" form on the error queue, and the function gives E_FAIL (a void one only reports).
#include "core/Exceptions.h"
#include "core/RemoteControl.h"
#include "core/Results.h"
#include "core/interface/Library.h"
#include "talvoro.h"

#include <exception>
#include <string>
#include <system_error>

namespace {

void PostReport(const char* text) noexcept
{
    try {
        ZEV_Library& lib = ZEV_TheLibrary();
        if (lib.endpoint)
            lib.endpoint->Messages().PostError(text);
    } catch (...) {
        // Nothing left to report with.
    }
}

void ReportCurrentException() noexcept
{
    try {
        throw;
    } catch (const base_exception& e) {
        try {
            PostReport(ZEV_ExceptionReport(e).c_str());
        } catch (...) {
            PostReport(kZEV_UnknownExceptionReport);
        }
    } catch (const std::exception& e) {
        try {
            PostReport((std::string("[500] Exception : \n") + e.what() + "\n").c_str());
        } catch (...) {
            PostReport(kZEV_UnknownExceptionReport);
        }
    } catch (...) {
        PostReport(kZEV_UnknownExceptionReport);
    }
}

template <typename Work> int32_t Guarded(Work&& work) noexcept
{
    try {
        return work();
    } catch (...) {
        ReportCurrentException();
        return ZEV_E_FAIL;
    }
}

template <typename Work> void GuardedVoid(Work&& work) noexcept
{
    try {
        work();
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace

extern "C" {

int32_t SetProperties(const char* text)
{
    return Guarded([text] { return ZEV_SetProperties(text); });
}

int32_t GetProperties(char* buffer, int32_t length)
{
    return Guarded([buffer, length]() -> int32_t {
        try {
            return ZEV_GetProperties(buffer, length);
        } catch (const std::system_error&) {
            // A lock of the library that failed.
            ReportError("GetProperties", ZEV_E_INVALIDARG);
            return ZEV_E_INVALIDARG;
        }
    });
}

void SetOnLogFunction(ZEV_OnLogFunc callback)
{
    ZEV_TheLibrary().onLog.store(callback);
}

void SetOnErrorFunction(ZEV_OnErrorFunc callback)
{
    ZEV_TheLibrary().onError.store(callback);
}

void SetSessionToolOnStart(ZEV_SessionToolOnStartFunc callback)
{
    ZEV_TheLibrary().sessionToolEvents.OnStart.store(callback);
}

void SetSessionToolOnEnd(ZEV_SessionToolOnEndFunc callback)
{
    ZEV_TheLibrary().sessionToolEvents.OnEnd.store(callback);
}

void SetSessionToolOnProgress(ZEV_SessionToolOnProgressFunc callback)
{
    ZEV_TheLibrary().sessionToolEvents.OnProgress.store(callback);
}

void SetSessionToolOnError(ZEV_SessionToolOnErrorFunc callback)
{
    ZEV_TheLibrary().sessionToolEvents.OnError.store(callback);
}

void SetAudioReceiverOnVAD(ZEV_AudioReceiverOnVADFunc callback)
{
    ZEV_TheLibrary().audioReceiverOnVad.store(callback);
}

void SetAudioSenderOnVAD(ZEV_AudioSenderOnVADFunc callback)
{
    ZEV_TheLibrary().audioSenderOnVad.callback.store(callback);
}

void SetVideoPreviewOnRender(ZEV_VideoOnRenderFunc callback)
{
    ZEV_TheLibrary().previewRecord.OnRender.store(callback);
}

void SetVideoPreviewOnRender2(ZEV_VideoOnRender2Func callback)
{
    ZEV_TheLibrary().previewRecord.OnRender2.store(callback);
}

void SetVideoReceiverOnRender(ZEV_VideoOnRenderFunc callback)
{
    ZEV_TheLibrary().receiverRecord.OnRender.store(callback);
}

void SetVideoReceiverOnRender2(ZEV_VideoOnRender2Func callback)
{
    ZEV_TheLibrary().receiverRecord.OnRender2.store(callback);
}

void SetVideoReceiverLightOnRender(ZEV_VideoOnRenderFunc callback)
{
    ZEV_TheLibrary().lightReceiverRecord.OnRender.store(callback);
}

void SetVideoReceiverLightOnRender2(ZEV_VideoOnRender2Func callback)
{
    ZEV_TheLibrary().lightReceiverRecord.OnRender2.store(callback);
}

void SetScreenReceiverOnResize(ZEV_ScreenReceiverOnResizeFunc callback)
{
    ZEV_TheLibrary().screenReceiverRecord.OnResize.store(callback);
}

void SetScreenReceiverOnRender(ZEV_ScreenReceiverOnRenderFunc callback)
{
    ZEV_TheLibrary().screenReceiverRecord.OnRender.store(callback);
}

void SetScreenReceiverOnRender2(ZEV_ScreenReceiverOnRender2Func callback)
{
    ZEV_TheLibrary().screenReceiverRecord.OnRender2.store(callback);
}

void SetScreenSenderOnRemoteControlEvent(ZEV_RemoteControlEventFunc callback)
{
    ZEV_TheLibrary().remoteControlEvent.store(callback);
}

void SetMovieSenderOnEnd(ZEV_MovieSenderOnEndFunc callback)
{
    ZEV_TheLibrary().movieSenderRecord.OnEnd.store(callback);
}

void SetSessionReaderOnEnd(ZEV_SessionReaderOnEndFunc callback)
{
    ZEV_TheLibrary().sessionReaderRecord.OnEnd.store(callback);
}

void SetSessionReaderOnExternalData(ZEV_SessionReaderOnExternalDataFunc callback)
{
    ZEV_TheLibrary().sessionReaderRecord.OnExternalData.store(callback);
}

void SetDataCastSenderOnStart(ZEV_DataCastOnStartFunc callback)
{
    ZEV_TheLibrary().dataCastSenderRecord.OnStart.store(callback);
}

void SetDataCastSenderOnProgress(ZEV_DataCastOnProgressFunc callback)
{
    ZEV_TheLibrary().dataCastSenderRecord.OnProgress.store(callback);
}

void SetDataCastSenderOnEnd(ZEV_DataCastOnEndFunc callback)
{
    ZEV_TheLibrary().dataCastSenderRecord.OnEnd.store(callback);
}

void SetDataCastSenderOnClientEnd(ZEV_DataCastOnClientEndFunc callback)
{
    ZEV_TheLibrary().dataCastSenderRecord.OnClientEnd.store(callback);
}

void SetDataCastReceiverOnStart(ZEV_DataCastOnStartFunc callback)
{
    ZEV_TheLibrary().dataCastReceiverRecord.OnStart.store(callback);
}

void SetDataCastReceiverOnProgress(ZEV_DataCastOnProgressFunc callback)
{
    ZEV_TheLibrary().dataCastReceiverRecord.OnProgress.store(callback);
}

void SetDataCastReceiverOnEnd(ZEV_DataCastOnEndFunc callback)
{
    ZEV_TheLibrary().dataCastReceiverRecord.OnEnd.store(callback);
}

void SetTunnelOnConnect(ZEV_TunnelOnConnectFunc callback)
{
    ZEV_TheLibrary().tunnelRecord.OnConnect.store(callback);
}

void SetTunnelOnDisconnect(ZEV_TunnelOnDisconnectFunc callback)
{
    ZEV_TheLibrary().tunnelRecord.OnDisconnect.store(callback);
}

void SetTunnelOnReceivePacket(ZEV_TunnelOnReceivePacketFunc callback)
{
    ZEV_TheLibrary().tunnelRecord.OnReceivePacket.store(callback);
}

int32_t SendTunnelExternalPacket(const uint8_t* data, uint32_t length, uint32_t port)
{
    return Guarded([=]() -> int32_t {
        ZEV_Library& lib = ZEV_TheLibrary();
        if (!lib.endpoint || !lib.endpoint->HasTunnel())
            return ZEV_E_FAIL;
        if (!data && length > 0)
            return ZEV_E_INVALIDARG;
        return lib.endpoint->SendTunnelExternalPacket(data, length, port);
    });
}

int32_t SaveExternalPacket(const uint8_t* data, uint32_t length, uint32_t tag)
{
    return Guarded([=]() -> int32_t {
        ZEV_Library& lib = ZEV_TheLibrary();
        if (!lib.endpoint || !lib.endpoint->HasTunnel())
            return ZEV_E_FAIL;
        if (!data && length > 0)
            return ZEV_E_INVALIDARG;
        return lib.endpoint->SaveExternalPacket(data, length, tag);
    });
}

void SendScreenReceiverRemoteControlEvent(int32_t kind, uint32_t code, int32_t value, uint32_t flags)
{
    GuardedVoid([=] {
        ZEV_Library& lib = ZEV_TheLibrary();
        const std::optional<RemoteControlEvent> event = ZEV_MakeRemoteControlEvent(kind, code, value, flags);
        if (!event || !lib.endpoint)
            return;
        const auto bytes = event->ToBytes();
        lib.endpoint->SendRemoteControlEvent(bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

void PutInputScreenImage(const uint8_t** planes, const int32_t* strides, uint32_t width, uint32_t height,
                         uint32_t fourcc, uint16_t pointerX, uint16_t pointerY)
{
    GuardedVoid([=] {
        ZEV_Library& lib = ZEV_TheLibrary();
        if (!lib.endpoint)
            return;
        lib.endpoint->SetScreenCursorPosition(pointerX, pointerY);
        lib.endpoint->PutInputScreenImage(planes, strides, width, height, fourcc);
    });
}

// Both names lead here.
void SetScreenSenderFrame(void) {}

} // extern "C"

// An alias of the one empty function, exported under the second name.
extern "C" void SetScreenReceiverMouseEvent(void) __attribute__((alias("SetScreenSenderFrame")));
