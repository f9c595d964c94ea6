#pragma once
// The transport's own locks: a recursive mutex and a scoped guard over one.
//
// Threading: any thread may enter; the thread that holds the section may enter it again and must
// leave it as often. The channel's send pump holds its queue lock for a whole run and re-enters
// it from callbacks raised inside that run.
#include <mutex>

class LibHTCriticalSection
{
public:
    LibHTCriticalSection() = default;
    LibHTCriticalSection(const LibHTCriticalSection&) = delete;
    LibHTCriticalSection& operator=(const LibHTCriticalSection&) = delete;
    LibHTCriticalSection(LibHTCriticalSection&&) = delete;
    LibHTCriticalSection& operator=(LibHTCriticalSection&&) = delete;
    // The section must not be held any more.
    virtual ~LibHTCriticalSection() = default;

    // Throws std::system_error when the mutex refuses the lock.
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

// Enters the section for the extent of a block, also when the block is left by an exception.
// A null section is not entered.
class Lock
{
public:
    explicit Lock(LibHTCriticalSection* aSection) : FSection(aSection)
    {
        if (FSection)
            FSection->Enter();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    virtual ~Lock()
    {
        if (FSection)
            FSection->Leave();
    }

private:
    LibHTCriticalSection* FSection; // not owned
};
