#pragma once
// Remote-control events as a viewer's side sends them, for the planner and controller tests.
#include "core/RemoteControl.h"

#include <cstdint>

inline RemoteControlEvent KeyEvent(uint16_t message, uint32_t code, uint32_t data = 0)
{
    RemoteControlEvent event;
    event.kind = 1;
    event.keyMessage = message;
    event.keyCode = code;
    event.keyData = data;
    return event;
}

inline RemoteControlEvent MouseEvent(uint32_t x, uint32_t y, uint32_t flags)
{
    RemoteControlEvent event;
    event.kind = 2;
    event.x = x;
    event.y = y;
    event.mouseFlags = flags;
    return event;
}
