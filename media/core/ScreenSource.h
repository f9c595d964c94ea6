#pragma once
// The screen source of screen sharing, as the commands and the remote-control receiver see the
// screen capture controller: the capture's depth, what to share, and the injection of a viewer's
// input into the shared desktop.
//
// Threading: the command thread calls every operation but the injection, which the remote-control
// receiver's thread calls; the implementation guards its own state.
#include "core/RemoteControl.h"

#include <cstdint>
#include <string>

class IZEV_ScreenSharing
{
public:
    // Bytes per pixel from the configuration: 4 when ss_codec is 3 or more or ss_color_mode is not
    // 0, else 1. The command passes the new colour mode, which is already in the configuration and
    // is not read here.
    virtual void UpdateColorMode(uint32_t colorMode) = 0;
    // The name of the source to select: a window's title, or a monitor's display name.
    virtual void SetWindowName(const std::string& name) = 0;
    virtual void SetMonitorName(const std::string& name) = 0;
    // 0 to 3 are kept (0 area, 1 window, 2 monitor, 3 none), larger values ignored.
    virtual void SetSourceType(uint32_t type) = 0;
    // Does nothing.
    virtual void SetFrame() = 0;
    // One viewer's record, read during the call; kinds other than 1 are mouse events. Called on
    // the remote-control receiver's thread, which its owner ends before the source goes.
    virtual void InjectRemoteControlEvent(const RemoteControlEvent* event) = 0;
    virtual ~IZEV_ScreenSharing() = default;
};
