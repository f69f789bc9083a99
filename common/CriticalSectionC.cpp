/*
 * Passes locking to the platform section; a scope's destructor releases it on early returns too.
 */
#include "CriticalSectionC.h"

void CriticalSectionC::Lock(uint32_t /*nTimeoutMs*/) { m_oSection.Lock(); }

void CriticalSectionC::Unlock() { m_oSection.Unlock(); }

ScopedLockC::ScopedLockC(CriticalSectionC* pLock) : m_pLock(pLock) { m_pLock->Lock(INFINITE); }

ScopedLockC::~ScopedLockC() { m_pLock->Unlock(); }
