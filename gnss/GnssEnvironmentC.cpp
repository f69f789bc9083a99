/*
 * Gives parsers one replaceable environment, with a do-nothing object standing in while none is
 * bound.
 */
#include "gnss/GnssEnvironmentC.h"

#include <atomic>

namespace {
GnssEnvironmentC s_oDefaults;
std::atomic<GnssEnvironmentC*> s_pBound{nullptr};
}  // namespace

double GnssEnvironmentC::PhaseCenterHeight() const { return 0.0; }

void GnssEnvironmentC::SetPosLed(int32_t /*nMode*/) {}

bool GnssEnvironmentC::IsRecording() const { return false; }

GnssEnvironmentC& GnssEnvironmentC::Bound() {
    // A single load keeps the tested and dereferenced pointer the same during a concurrent Bind.
    GnssEnvironmentC* pBound = s_pBound.load();
    return pBound != nullptr ? *pBound : s_oDefaults;
}

void GnssEnvironmentC::Bind(GnssEnvironmentC* pEnvironment) { s_pBound.store(pEnvironment); }
