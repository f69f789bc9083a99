/*
 * Carries nothing but its type, so Clone simply builds a fresh event.
 */
#include "interface/TSAngleMeasEventC.h"

TSAngleMeasEventC::TSAngleMeasEventC() : TSEventC(TT_AngleMeas) {}

TSAngleMeasEventC::~TSAngleMeasEventC() = default;

TSEventC* TSAngleMeasEventC::Clone() { return new TSAngleMeasEventC(); }
