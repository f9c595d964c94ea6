#pragma once
// Best-effort priorities for the calling thread (its nice value); a refused raise is ignored.

enum class ZEV_ThreadPriority
{
    HighestNormal,
    TimeCritical,
};

void ZEV_RaiseOwnThreadPriority(ZEV_ThreadPriority priority);
