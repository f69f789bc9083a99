#pragma once
// The expiry of one of the host's event timers: the timer's id (1 to 10).

#include <cstdint>

#include "interface/TSEventC.h"

class DRUV_EXPORT TSTimerEventC : public TSEventC {
public:
    explicit TSTimerEventC(uint16_t u16TimerId);
    TSTimerEventC(const TSTimerEventC& o);
    ~TSTimerEventC() override;
    // Takes the other's timer id only.
    TSTimerEventC& operator=(const TSTimerEventC& o);
    uint16_t GetTimerId() override;
    TSEventC* Clone() override;

private:
    uint16_t m_u16TimerId;
};
