/*
 * Carries a timer id that Clone and the copy operations pass on.
 */
#include "interface/TSTimerEventC.h"

TSTimerEventC::TSTimerEventC(uint16_t u16TimerId) : TSEventC(TT_Timer), m_u16TimerId(u16TimerId) {}

TSTimerEventC::TSTimerEventC(const TSTimerEventC& o) = default;

TSTimerEventC::~TSTimerEventC() = default;

// The base assignment is not called; both sides are TT_Timer events already.
TSTimerEventC& TSTimerEventC::operator=(const TSTimerEventC& o) {
    m_u16TimerId = o.m_u16TimerId;
    return *this;
}

uint16_t TSTimerEventC::GetTimerId() { return m_u16TimerId; }

TSEventC* TSTimerEventC::Clone() { return new TSTimerEventC(GetTimerId()); }
