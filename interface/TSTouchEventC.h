#pragma once
// A touch at a screen position. Internal: only the event manager builds it, for AddEvent; the
// library does not export it.

#include <cstdint>

#include "interface/TSEventC.h"

class TSTouchEventC : public TSEventC {
public:
    TSTouchEventC(uint16_t u16X, uint16_t u16Y);
    ~TSTouchEventC() override;
    void GetTouchCode(uint16_t& u16X, uint16_t& u16Y) override;
    TSEventC* Clone() override;

private:
    uint16_t m_u16X;
    uint16_t m_u16Y;
};
