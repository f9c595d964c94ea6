#pragma once
// The process-wide objects behind the exported functions: the callback slots and records, the
// interface state, the endpoint with the three device objects, the message thread and the render
// threads.
//
// Threading: the slots and records are atomic pointers, written by the registration exports at
// any time and read by the library's threads on every use. Everything else is touched only by
// SetProperties and GetProperties on the host's thread (the host must not overlap them), except
// the quit flag, which the message thread reads.
#include "capture/CZEV_AudioCaptureRender.h"
#include "capture/CZEV_ScreenCaptureThread.h"
#include "capture/CZEV_VideoCapture.h"
#include "core/CallbackRecords.h"
#include "core/MessageThread.h"
#include "core/interface/CZEV_TalvoroConfiguration.h"
#include "core/interface/RenderThreads.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "sessiontool/SessionToolThread.h"

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <string>

struct ZEV_Library
{
    // Slots and records: live for the process, never cleared by the library.
    std::atomic<ZEV_OnLogFunc> onLog{nullptr};
    std::atomic<ZEV_OnErrorFunc> onError{nullptr};
    ZEV_SessionToolEvents sessionToolEvents;
    std::atomic<ZEV_AudioReceiverOnVADFunc> audioReceiverOnVad{nullptr};
    ZEV_AudioVadHolder audioSenderOnVad; // its one slot
    std::atomic<ZEV_RemoteControlEventFunc> remoteControlEvent{nullptr};
    IZEV_VideoRender2 previewRecord;
    IZEV_VideoRender2 receiverRecord;
    IZEV_VideoRender2 lightReceiverRecord;
    IZEV_ScreenReceiver screenReceiverRecord;
    IMovieReaderEvents2 movieSenderRecord;
    IZEV_SessionReaderEvents2 sessionReaderRecord;
    IDataCastEvents2 dataCastSenderRecord;
    IDataCastEvents2 dataCastReceiverRecord;
    IZEV_TunnelEvents2 tunnelRecord;
    std::atomic<bool> quit{false};

    CZEV_TalvoroConfiguration state;
    bool eventsConnected = false;

    // Released in the reverse order: the threads that use the endpoint end before it does.
    std::shared_ptr<CZEV_TLEndPoint> endpoint;
    std::shared_ptr<CZEV_AudioCaptureRender> audio;
    std::shared_ptr<CZEV_VideoCapture> camera;
    std::shared_ptr<CZEV_ScreenCaptureThread> screen;
    std::unique_ptr<CZEV_MessageThread> messageThread;
    std::array<std::unique_ptr<CZEV_VideoRenderThread>, 20> renderThreads;
    std::unique_ptr<CZEV_LightRenderThread> lightRenderThread;
    std::unique_ptr<CZEV_ScreenRenderThread> screenRenderThread;
    // The session-tool runs, oldest first, under their own lock; finished ones that no stop named
    // are dropped at the next start.
    CZEV_CriticalSection sessionToolLock;
    std::list<std::unique_ptr<CSessionToolThread>> sessionTools;
};

ZEV_Library& ZEV_TheLibrary();

// Creates the endpoint, the device objects and the running message thread once per process.
void InitLibraryObjects();
// Clears the quit flag; on its first call hands the endpoint the tunnel record and the two
// voice-activity slots.
void ConnectLibraryEvents();
// "<code> : <text>" on the endpoint's error queue, the code in signed decimal; nothing before the
// endpoint exists.
void ReportError(const std::string& text, int32_t code);

// The command loop and the query (the exports wrap them in their catch blocks).
int32_t ZEV_SetProperties(const char* text);
int32_t ZEV_GetProperties(char* buffer, int32_t length);
