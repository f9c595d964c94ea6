#pragma once
// Thread priorities in the platform's terms, applied best effort to the calling thread (its nice
// value); a raise the system refuses (no privilege) is ignored.

inline constexpr int ZEV_THREAD_PRIORITY_NORMAL = 0;
inline constexpr int ZEV_THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int ZEV_THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int ZEV_THREAD_PRIORITY_TIME_CRITICAL = 15;

// True when the system took it.
bool ZEV_SetOwnThreadPriority(int priority);
