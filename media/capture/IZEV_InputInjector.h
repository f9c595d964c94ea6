#pragma once
// Where the planned input records of remote control go: the window system's input, and the
// primary screen's size that the records' absolute coordinates are normalised against.
// CZEV_XTestInjector speaks XTest; tests record the records with a fake. (A Wayland desktop would
// take them through its remote-desktop portal behind this same seam.)
//
// Threading: the controller calls Inject and PrimarySize on the remote-control receiver's thread
// and Restore on the host's thread when sharing stops; an implementation guards its own state.

#include "capture/RemoteInput.h"

#include <cstdint>
#include <functional>
#include <memory>

class IZEV_InputInjector
{
public:
    virtual ~IZEV_InputInjector() = default;
    // Sends one record; false when the window system refused it (nobody is told: the next record
    // is sent all the same).
    virtual bool Inject(const ZEV_InputRecord& record) = 0;
    // The primary screen's size in pixels; false when there is no screen to read.
    virtual bool PrimarySize(uint32_t& width, uint32_t& height) = 0;
    // Undoes what injecting changed on the desktop for the share (keys mapped for characters) and
    // lets the window system go until the next record.
    virtual void Restore() = 0;
};

using ZEV_InputInjectorFactory = std::function<std::unique_ptr<IZEV_InputInjector>()>;
