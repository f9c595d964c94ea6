/*
 * Builds the library's exception objects and turns a caught one into report text. A constructor
 * passes its fixed source path and the thrower's line to base_exception, then sets the name and
 * message through the protected setters. File and message are optional strings, so a missing one
 * is told apart from an empty one until ZEV_ExceptionReport reads them back through the getters.
 */
#include "core/Exceptions.h"

base_exception::base_exception(const char* file, uint32_t line) : m_line(line)
{
    if (file)
        m_file = file;
}

// Null clears the message and GetMessageText then returns null, while "" is stored as a present
// but empty message.
void base_exception::SetMessage(const char* message)
{
    if (message)
        m_message = message;
    else
        m_message.reset();
}

// Name and path are fixed per class here; the throw site supplies just line and message. No error
// code is set, so GetErrorCode stays 0 for these classes.
#define ZEV_DEFINE_EXCEPTION(cls, name, file)                                                                \
    cls::cls(uint32_t line, const char* message) : base_exception(file, line)                                \
    {                                                                                                        \
        SetName(name);                                                                                       \
        SetMessage(message);                                                                                 \
    }

ZEV_DEFINE_EXCEPTION(exc_SessionTool, "SessionTool", "libtalvoro/src/SessionTool")
ZEV_DEFINE_EXCEPTION(exc_graph_video, "graph_video", "libtalvoro/windows/DShow/CDDShowCapture")
ZEV_DEFINE_EXCEPTION(exc_camera_config, "camera_config", "libtalvoro/windows/DShow/CDDShowCapture")
ZEV_DEFINE_EXCEPTION(exc_Init, "Init", "libtalvoro/windows/DShow/CDShowUtility")
ZEV_DEFINE_EXCEPTION(exc_Run, "Run", "libtalvoro/windows/DShow/CDShowUtility")
ZEV_DEFINE_EXCEPTION(exc_FindFilter, "FindFilter", "libtalvoro/windows/DShow/CDShowUtility")
ZEV_DEFINE_EXCEPTION(exc_DestroyGraph, "DestroyGraph", "libtalvoro/windows/DShow/CDShowUtility")
ZEV_DEFINE_EXCEPTION(exc_GetPin, "GetPin", "libtalvoro/windows/DShow/CDShowUtility")
ZEV_DEFINE_EXCEPTION(exc_ZEVTunnel, "ZEVTunnel", "CTunnel_library/src/CTunnel")
ZEV_DEFINE_EXCEPTION(exc_FileSenderAns, "FileSenderAns", "CDataCast_library/src/DataCast")
ZEV_DEFINE_EXCEPTION(exc_FileSender, "FileSender", "CDataCast_library/src/DataCast")
ZEV_DEFINE_EXCEPTION(exc_FileReceiver, "FileReceiver", "CDataCast_library/src/DataCast")

#undef ZEV_DEFINE_EXCEPTION

exc_ZEVSocket::exc_ZEVSocket(uint32_t line, const char* message, int32_t errorCode)
    : base_exception("CTunnel_library/src/CZEVSocket", line)
{
    SetName("ZEVSocket");
    SetMessage(message);
    SetErrorCode(errorCode);
}

exc_CZEV_TLConnection::exc_CZEV_TLConnection(uint32_t line, const char* message, int32_t errorCode)
    : base_exception("CMedia_library/src/ZEV_TLConnection", line)
{
    SetName("CZEV_TLConnection");
    SetMessage(message);
    SetErrorCode(errorCode);
}

// The error code is not part of the text. For example, exc_Init(42, nullptr) gives the heading,
// "Init", an empty line, the CDShowUtility path and "42".
std::string ZEV_ExceptionReport(const base_exception& e)
{
    std::string text = "[500] Exception : \n";
    text += e.GetName();
    text += '\n';
    // Appending a null pointer to a std::string is undefined, hence the test.
    if (const char* message = e.GetMessageText())
        text += message;
    text += '\n';
    if (const char* file = e.GetFile())
        text += file;
    text += '\n';
    text += std::to_string(e.GetLine());
    text += '\n';
    return text;
}
