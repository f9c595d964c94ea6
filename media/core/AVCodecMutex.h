#pragma once
// The process-wide lock around every opening and closing of codec, resampler and scaler contexts
// (the media codec library's context set-up is not safe to run concurrently).
//
// Threading: any thread. Instances only count the codec users; the lock itself lives for the whole
// process, so a user that is destroyed while another holds the lock cannot take it away.

#include <atomic>
#include <cstdint>

class CZEV_AVCodecMutex
{
public:
    CZEV_AVCodecMutex();
    virtual ~CZEV_AVCodecMutex();
    CZEV_AVCodecMutex(const CZEV_AVCodecMutex&) = delete;
    CZEV_AVCodecMutex& operator=(const CZEV_AVCodecMutex&) = delete;

    // Number of live instances in the process.
    static int32_t InstanceCount();

private:
    friend class CZEV_AVCodecMutexAutoLock;
    static void LockCodecs();
    static void UnlockCodecs();
};

// Holds the process-wide codec lock for its lifetime when given an instance; with none it does
// nothing.
class CZEV_AVCodecMutexAutoLock
{
public:
    explicit CZEV_AVCodecMutexAutoLock(CZEV_AVCodecMutex* instance);
    virtual ~CZEV_AVCodecMutexAutoLock();
    CZEV_AVCodecMutexAutoLock(const CZEV_AVCodecMutexAutoLock&) = delete;
    CZEV_AVCodecMutexAutoLock& operator=(const CZEV_AVCodecMutexAutoLock&) = delete;

private:
    CZEV_AVCodecMutex* m_instance;
};
