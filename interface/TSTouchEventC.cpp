/*
 * Holds one x, y position, hands it out through two reference outputs and repeats it in Clone.
 */
#include "interface/TSTouchEventC.h"

TSTouchEventC::TSTouchEventC(uint16_t u16X, uint16_t u16Y) : TSEventC(TT_Touch), m_u16X(u16X), m_u16Y(u16Y) {}

TSTouchEventC::~TSTouchEventC() = default;

void TSTouchEventC::GetTouchCode(uint16_t& u16X, uint16_t& u16Y) {
    u16X = m_u16X;
    u16Y = m_u16Y;
}

TSEventC* TSTouchEventC::Clone() { return new TSTouchEventC(m_u16X, m_u16Y); }
