#pragma once
// A private X server for one test: Xvfb on a display it picks itself (-displayfd), reachable only
// through its socket on this machine (-nolisten tcp) and only with the cookie of its own folder.
// Stopped by Stop or at destruction, and killed with the test process whatever ends that.
// No Qt and no Xlib here: a test opens its own connections with Display() and Authority().

#include <string>

class XvfbServer
{
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH of screen 0.
    explicit XvfbServer(const std::string& screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    // ":N".
    const std::string& Display() const { return m_display; }
    // The Xauthority file holding the server's cookie.
    std::string Authority() const { return m_folder + "/Xauthority"; }
    // Points DISPLAY and XAUTHORITY of this process at the server (for code that opens the
    // default display). Call it before starting threads that read the environment.
    void Export() const;
    // Ends the server and waits for it (bounded); true when it ended.
    bool Stop();

private:
    std::string m_folder;
    std::string m_display;
    int m_pid = -1;
    bool m_ready = false;
    std::string m_error;
};
