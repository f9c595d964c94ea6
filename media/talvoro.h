/*
 * Sets a plain C boundary between a host program and the media library: the host sends commands
 * and packets in through exported functions and gets events back through function pointers it
 * registers. The function types come first, then the setters that take them, and several setters
 * share one type. No callback type has a user-data argument, so a host function has to find its
 * own objects through global or static state. Each setter keeps one pointer, so a second
 * registration replaces the first.
 */
#ifndef TALVORO_H
#define TALVORO_H
/* The C interface of the media library: commands and queries as texts, callback registration,
 * and the packet and input entry points. Texts are zero-terminated 8-bit strings; a text handed
 * to a callback is valid only during the call. Callbacks run on the library's own threads. */

#include <stdint.h>

#if defined(__GNUC__)
/* Keeps the functions exported from a build that hides symbols by default (-fvisibility=hidden).
   Elsewhere the macro is empty, so the declarations themselves export nothing. */
#define TALVORO_API __attribute__((visibility("default")))
#else
#define TALVORO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZEV_OnLogFunc)(const char* text, int32_t level);
typedef void (*ZEV_OnErrorFunc)(const char* text);

/* The four session tool types carry no job number: sourceFile is the only link between a start and
   its later events, so two runs on one source look alike to the host. */
typedef void (*ZEV_SessionToolOnStartFunc)(const char* sourceFile);
typedef void (*ZEV_SessionToolOnEndFunc)(const char* sourceFile, const char* outputFile);
typedef void (*ZEV_SessionToolOnProgressFunc)(const char* sourceFile, const char* text);
typedef void (*ZEV_SessionToolOnErrorFunc)(const char* sourceFile, const char* message);

/* 20 per-channel voice-activity percentages of the received audio. */
typedef void (*ZEV_AudioReceiverOnVADFunc)(const int32_t* levels);
/* One percentage passed by value, whereas the receiver's type passes a pointer to 20 of them; the
   two handlers are not interchangeable. */
typedef void (*ZEV_AudioSenderOnVADFunc)(int32_t percent);

/* Channels are 1-based. */
typedef void (*ZEV_VideoOnRenderFunc)(int32_t channel, const uint8_t* image, int32_t size, int32_t width,
                                      int32_t height, int32_t stride, uint32_t fourcc);
/* Row y of plane p starts at planes[p] + y * strides[p]. Neither a plane count nor a byte size is
   passed, so the handler must derive both from fourcc and height: for I420 at 640x480 that means
   three planes, the two chroma ones with 240 rows. */
typedef void (*ZEV_VideoOnRender2Func)(int32_t channel, const uint8_t** planes, const int32_t* strides,
                                       int32_t width, int32_t height, uint32_t fourcc);

typedef void (*ZEV_ScreenReceiverOnResizeFunc)(int32_t width, int32_t height);
typedef void (*ZEV_ScreenReceiverOnRenderFunc)(const uint8_t* image, int32_t size, int32_t width,
                                               int32_t height, int32_t stride, uint32_t fourcc,
                                               uint16_t pointerX, uint16_t pointerY);
typedef void (*ZEV_ScreenReceiverOnRender2Func)(const uint8_t** planes, const int32_t* strides, int32_t width,
                                                int32_t height, uint32_t fourcc, uint16_t pointerX,
                                                uint16_t pointerY);

/* The explicit void matters in C, where before C23 empty parentheses would declare a function with
   unchecked arguments. */
typedef void (*ZEV_MovieSenderOnEndFunc)(void);
typedef void (*ZEV_SessionReaderOnEndFunc)(void);
/* The data is raw bytes and may hold zeros, so length marks its end, not a terminator. */
typedef void (*ZEV_SessionReaderOnExternalDataFunc)(const uint8_t* data, int32_t length);

/* percent arrives as text; a host that wants a number must parse it. The four DataCast types have
   the same signature, so the compiler accepts a handler registered with the wrong setter. */
typedef void (*ZEV_DataCastOnProgressFunc)(const char* transfer, const char* percent);
typedef void (*ZEV_DataCastOnEndFunc)(const char* transfer, const char* fileName);
typedef void (*ZEV_DataCastOnClientEndFunc)(const char* transfer, const char* text);
typedef void (*ZEV_DataCastOnStartFunc)(const char* transfer, const char* text);

typedef void (*ZEV_TunnelOnConnectFunc)(const char* host, int32_t port);
/* Has the same parameter types as the connect callback, but the number is an error code here and a
   port there; swapped handlers still compile. */
typedef void (*ZEV_TunnelOnDisconnectFunc)(const char* host, int32_t errorCode);
/* Stored only: nothing in the library calls it. */
typedef void (*ZEV_TunnelOnReceivePacketFunc)(const uint8_t* data, int32_t length, uint32_t port);

/* The 24-byte remote-control record received on the sharing side. */
typedef void (*ZEV_RemoteControlEventFunc)(const uint8_t* record, int32_t length);

/* Commands and queries. */
TALVORO_API int32_t SetProperties(const char* text);
/* The buffer is not const, so it must be writable memory and not a string literal. */
TALVORO_API int32_t GetProperties(char* buffer, int32_t length);

/* Registration: each stores its pointer (null switches the callback off); any time. */
TALVORO_API void SetOnLogFunction(ZEV_OnLogFunc callback);
TALVORO_API void SetOnErrorFunction(ZEV_OnErrorFunc callback);
TALVORO_API void SetSessionToolOnStart(ZEV_SessionToolOnStartFunc callback);
TALVORO_API void SetSessionToolOnEnd(ZEV_SessionToolOnEndFunc callback);
TALVORO_API void SetSessionToolOnProgress(ZEV_SessionToolOnProgressFunc callback);
TALVORO_API void SetSessionToolOnError(ZEV_SessionToolOnErrorFunc callback);
TALVORO_API void SetAudioReceiverOnVAD(ZEV_AudioReceiverOnVADFunc callback);
TALVORO_API void SetAudioSenderOnVAD(ZEV_AudioSenderOnVADFunc callback);
TALVORO_API void SetVideoPreviewOnRender(ZEV_VideoOnRenderFunc callback);
TALVORO_API void SetVideoPreviewOnRender2(ZEV_VideoOnRender2Func callback);
TALVORO_API void SetVideoReceiverOnRender(ZEV_VideoOnRenderFunc callback);
TALVORO_API void SetVideoReceiverOnRender2(ZEV_VideoOnRender2Func callback);
/* Takes the same type as the ordinary receiver's setter. One function can serve both, but its
   arguments then don't tell which receiver the image came from. */
TALVORO_API void SetVideoReceiverLightOnRender(ZEV_VideoOnRenderFunc callback);
TALVORO_API void SetVideoReceiverLightOnRender2(ZEV_VideoOnRender2Func callback);
TALVORO_API void SetScreenReceiverOnResize(ZEV_ScreenReceiverOnResizeFunc callback);
TALVORO_API void SetScreenReceiverOnRender(ZEV_ScreenReceiverOnRenderFunc callback);
TALVORO_API void SetScreenReceiverOnRender2(ZEV_ScreenReceiverOnRender2Func callback);
TALVORO_API void SetScreenSenderOnRemoteControlEvent(ZEV_RemoteControlEventFunc callback);
TALVORO_API void SetMovieSenderOnEnd(ZEV_MovieSenderOnEndFunc callback);
TALVORO_API void SetSessionReaderOnEnd(ZEV_SessionReaderOnEndFunc callback);
TALVORO_API void SetSessionReaderOnExternalData(ZEV_SessionReaderOnExternalDataFunc callback);
TALVORO_API void SetDataCastSenderOnStart(ZEV_DataCastOnStartFunc callback);
TALVORO_API void SetDataCastSenderOnProgress(ZEV_DataCastOnProgressFunc callback);
TALVORO_API void SetDataCastSenderOnEnd(ZEV_DataCastOnEndFunc callback);
TALVORO_API void SetDataCastSenderOnClientEnd(ZEV_DataCastOnClientEndFunc callback);
/* The receiving side reuses the sender's types, so a function shared by both can't tell the
   direction from its arguments. It has no client-end setter. */
TALVORO_API void SetDataCastReceiverOnStart(ZEV_DataCastOnStartFunc callback);
TALVORO_API void SetDataCastReceiverOnProgress(ZEV_DataCastOnProgressFunc callback);
TALVORO_API void SetDataCastReceiverOnEnd(ZEV_DataCastOnEndFunc callback);
TALVORO_API void SetTunnelOnConnect(ZEV_TunnelOnConnectFunc callback);
TALVORO_API void SetTunnelOnDisconnect(ZEV_TunnelOnDisconnectFunc callback);
TALVORO_API void SetTunnelOnReceivePacket(ZEV_TunnelOnReceivePacketFunc callback);

/* Packet and input entry points. */
TALVORO_API int32_t SendTunnelExternalPacket(const uint8_t* data, uint32_t length, uint32_t port);
/* length is unsigned here but signed in the callbacks. Check a signed length before passing it on:
   -1 would become 4294967295. */
TALVORO_API int32_t SaveExternalPacket(const uint8_t* data, uint32_t length, uint32_t tag);
/* Takes four 32-bit values, 16 bytes together, while the callback on the sharing side delivers a
   24-byte record; the two forms are not the same layout. */
TALVORO_API void SendScreenReceiverRemoteControlEvent(int32_t kind, uint32_t code, int32_t value,
                                                      uint32_t flags);
/* Planes and strides have the form used by the Render2 callbacks, but width and height are
   unsigned here, so a host that feeds a received image back in converts them. */
TALVORO_API void PutInputScreenImage(const uint8_t** planes, const int32_t* strides, uint32_t width,
                                     uint32_t height, uint32_t fourcc, uint16_t pointerX, uint16_t pointerY);

/* Kept for hosts that call them; they do nothing. */
TALVORO_API void SetScreenSenderFrame(void);
TALVORO_API void SetScreenReceiverMouseEvent(void);

#ifdef __cplusplus
}
#endif

#endif
