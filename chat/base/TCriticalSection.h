#pragma once
// The class library's only lock: a named recursive mutex, taken only through a TAutoLock for the
// extent of one block. The thread that holds it may take it again; it is free once every
// TAutoLock of that thread has ended.
#include <mutex>
#include <string>

class TCriticalSection
{
public:
    explicit TCriticalSection(std::string aName) : FName(std::move(aName)) {}
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;
    // The lock must not be held any more.
    virtual ~TCriticalSection() = default;

private:
    friend class TAutoLock;
    std::recursive_mutex FMutex;
    std::string FName; // stored for debugging only
};

class TAutoLock
{
public:
    // A null lock holds nothing. Throws std::system_error when the mutex refuses the lock.
    explicit TAutoLock(TCriticalSection* aLock) : FLock(aLock)
    {
        if (FLock)
            FLock->FMutex.lock();
    }
    TAutoLock(const TAutoLock&) = delete;
    TAutoLock& operator=(const TAutoLock&) = delete;
    virtual ~TAutoLock()
    {
        if (FLock)
            FLock->FMutex.unlock();
    }

private:
    TCriticalSection* FLock;
};
