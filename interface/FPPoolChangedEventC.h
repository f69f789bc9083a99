#pragma once
// A change in one of the host's pools: the pool and the entry that changed.

#include <cstdint>

#include "interface/TSEventC.h"

class DRUV_EXPORT FPPoolChangedEventC : public TSEventC {
public:
    FPPoolChangedEventC(SPL_POOL_SELECT ePool, uint16_t u16EntryId);
    ~FPPoolChangedEventC() override;
    SPL_POOL_SELECT GetPoolID() override;
    uint16_t GetPoolEntryID() override;
    TSEventC* Clone() override;

private:
    SPL_POOL_SELECT m_ePool;
    uint16_t m_u16EntryId;
};
