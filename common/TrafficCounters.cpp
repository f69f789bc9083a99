#include "common/TrafficCounters.h"

#include "common/CriticalSectionC.h"

namespace {
struct TrafficCounterT {
    CriticalSectionC oLock;
    uint64_t nBytes = 0;  // guarded by oLock
};

// Created during static initialisation and never destroyed: the link threads that count run
// until the process ends, and may still add after the static destructors have run.
TrafficCounterT* const s_pBaseNtrip = new TrafficCounterT;
TrafficCounterT* const s_pBaseRadio = new TrafficCounterT;
TrafficCounterT* const s_pRoverNtrip = new TrafficCounterT;
TrafficCounterT* const s_pRoverRadio = new TrafficCounterT;

void Add(TrafficCounterT& oCounter, uint32_t nBytes) {
    ScopedLockC oGuard(&oCounter.oLock);
    oCounter.nBytes += nBytes;
}

void Reset(TrafficCounterT& oCounter) {
    ScopedLockC oGuard(&oCounter.oLock);
    oCounter.nBytes = 0;
}

uint64_t Get(TrafficCounterT& oCounter) {
    ScopedLockC oGuard(&oCounter.oLock);
    return oCounter.nBytes;
}
}  // namespace

void AddBaseNtripBytes(uint32_t nBytes) { Add(*s_pBaseNtrip, nBytes); }
void ResetBaseNtripBytes() { Reset(*s_pBaseNtrip); }
uint64_t GetBaseNtripBytes() { return Get(*s_pBaseNtrip); }

void AddBaseRadioBytes(uint32_t nBytes) { Add(*s_pBaseRadio, nBytes); }
void ResetBaseRadioBytes() { Reset(*s_pBaseRadio); }
uint64_t GetBaseRadioBytes() { return Get(*s_pBaseRadio); }

void AddRoverNtripBytes(uint32_t nBytes) { Add(*s_pRoverNtrip, nBytes); }
void ResetRoverNtripBytes() { Reset(*s_pRoverNtrip); }
uint64_t GetRoverNtripBytes() { return Get(*s_pRoverNtrip); }

void AddRoverRadioBytes(uint32_t nBytes) { Add(*s_pRoverRadio, nBytes); }
void ResetRoverRadioBytes() { Reset(*s_pRoverRadio); }
uint64_t GetRoverRadioBytes() { return Get(*s_pRoverRadio); }
