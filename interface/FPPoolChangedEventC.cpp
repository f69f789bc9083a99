/*
 * Carries a pool and an entry number fixed at construction; Clone builds an independent object
 * from both, so a copy can outlive the sender's event.
 */
#include "interface/FPPoolChangedEventC.h"

FPPoolChangedEventC::FPPoolChangedEventC(SPL_POOL_SELECT ePool, uint16_t u16EntryId)
    : TSEventC(TT_PoolChanged), m_ePool(ePool), m_u16EntryId(u16EntryId) {}

FPPoolChangedEventC::~FPPoolChangedEventC() = default;

SPL_POOL_SELECT FPPoolChangedEventC::GetPoolID() { return m_ePool; }

uint16_t FPPoolChangedEventC::GetPoolEntryID() { return m_u16EntryId; }

TSEventC* FPPoolChangedEventC::Clone() { return new FPPoolChangedEventC(m_ePool, m_u16EntryId); }
