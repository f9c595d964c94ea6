#include "core/AVCodecMutex.h"

#include <mutex>

namespace {

std::atomic<int32_t> g_instanceCount{0};

// Never destroyed: codec users are destroyed from many threads, also during process exit, and a
// lock freed with the last instance could be freed while held.
std::mutex& CodecLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// Made when the library is loaded.
[[maybe_unused]] const bool g_codecLockMade = (CodecLock(), true);

} // namespace

CZEV_AVCodecMutex::CZEV_AVCodecMutex()
{
    g_instanceCount.fetch_add(1);
}

CZEV_AVCodecMutex::~CZEV_AVCodecMutex()
{
    g_instanceCount.fetch_sub(1);
}

int32_t CZEV_AVCodecMutex::InstanceCount()
{
    return g_instanceCount.load();
}

void CZEV_AVCodecMutex::LockCodecs()
{
    CodecLock().lock();
}

void CZEV_AVCodecMutex::UnlockCodecs()
{
    CodecLock().unlock();
}

CZEV_AVCodecMutexAutoLock::CZEV_AVCodecMutexAutoLock(CZEV_AVCodecMutex* instance) : m_instance(instance)
{
    if (m_instance)
        CZEV_AVCodecMutex::LockCodecs();
}

CZEV_AVCodecMutexAutoLock::~CZEV_AVCodecMutexAutoLock()
{
    if (m_instance)
        CZEV_AVCodecMutex::UnlockCodecs();
}
