#pragma once
// The media library's exceptions: thrown by value, caught by reference (`const base_exception&`).
// The catch blocks of the components' steps and start routines turn them into one "[500]" error
// text (ZEV_ExceptionReport).

#include <cstdint>
#include <optional>
#include <string>

class base_exception
{
public:
    base_exception(const char* file, uint32_t line);

    // Narrow text of the source file, null when there is none.
    const char* GetFile() const { return m_file ? m_file->c_str() : nullptr; }
    // Narrow text of the message, null when there is none.
    const char* GetMessageText() const { return m_message ? m_message->c_str() : nullptr; }
    const char* GetName() const { return m_name.c_str(); }
    uint32_t GetLine() const { return m_line; }
    int32_t GetErrorCode() const { return m_errorCode; }

protected:
    void SetName(const char* name) { m_name = name ? name : ""; }
    void SetMessage(const char* message);
    void SetErrorCode(int32_t code) { m_errorCode = code; }

private:
    uint32_t m_line;
    int32_t m_errorCode = 0;
    std::optional<std::string> m_file;
    std::string m_name = "Exception";
    std::optional<std::string> m_message;
};

#define ZEV_DECLARE_EXCEPTION(cls)                                                                           \
    class cls : public base_exception                                                                        \
    {                                                                                                        \
    public:                                                                                                  \
        cls(uint32_t line, const char* message);                                                             \
    };

ZEV_DECLARE_EXCEPTION(exc_SessionTool)
ZEV_DECLARE_EXCEPTION(exc_graph_video)
ZEV_DECLARE_EXCEPTION(exc_camera_config)
ZEV_DECLARE_EXCEPTION(exc_Init)
ZEV_DECLARE_EXCEPTION(exc_Run)
ZEV_DECLARE_EXCEPTION(exc_FindFilter)
ZEV_DECLARE_EXCEPTION(exc_DestroyGraph)
ZEV_DECLARE_EXCEPTION(exc_GetPin)
ZEV_DECLARE_EXCEPTION(exc_ZEVTunnel)
ZEV_DECLARE_EXCEPTION(exc_FileSenderAns)
ZEV_DECLARE_EXCEPTION(exc_FileSender)
ZEV_DECLARE_EXCEPTION(exc_FileReceiver)

#undef ZEV_DECLARE_EXCEPTION

// The tunnel socket's exception carries the socket's last error code.
class exc_ZEVSocket : public base_exception
{
public:
    exc_ZEVSocket(uint32_t line, const char* message, int32_t errorCode = 0);
};

// The meeting connection's exception also carries an error code.
class exc_CZEV_TLConnection : public base_exception
{
public:
    exc_CZEV_TLConnection(uint32_t line, const char* message, int32_t errorCode);
};

// "[500] Exception : ", name, message, file and line, each followed by a line end (an absent piece
// gives an empty line).
std::string ZEV_ExceptionReport(const base_exception& e);
// The report for anything that is not one of ours.
inline constexpr const char* kZEV_UnknownExceptionReport = "[500] ZEV Unknown exception_msg.\n";
