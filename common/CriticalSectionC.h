#pragma once
// The locks of the whole program: one recursive critical section, and a scope that holds it.

#include <cstdint>

#include "platform/CriticalSection.h"

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// One platform critical section. Created in the constructor and never deleted: the objects are
// members of managers that live until the process ends, and some are static.
class CriticalSectionC {
public:
    CriticalSectionC() = default;
    ~CriticalSectionC() = default;
    CriticalSectionC(const CriticalSectionC&) = delete;
    CriticalSectionC& operator=(const CriticalSectionC&) = delete;

    // Waits until the lock is entered; the time-out is not used (callers pass INFINITE).
    void Lock(uint32_t nTimeoutMs = INFINITE);
    void Unlock();

private:
    platform::CriticalSection m_oSection;
};

// Enters a critical section for the life of a scope.
class ScopedLockC {
public:
    explicit ScopedLockC(CriticalSectionC* pLock);
    ~ScopedLockC();
    ScopedLockC(const ScopedLockC&) = delete;
    ScopedLockC& operator=(const ScopedLockC&) = delete;

private:
    CriticalSectionC* m_pLock;
};

// The lock over the creation of T's singleton (and over its pointer where the singleton can be
// destroyed): two threads that reach the singleton first at once get the same instance.
template <typename T>
CriticalSectionC& InstanceLock() {
    static CriticalSectionC s_csInstance;
    return s_csInstance;
}
