#pragma once
// The GLONASS GSA parser ("$GLGSA"): fix mode, fix type, satellites used and DOPs.

#include "gnss/ActiveSatParserC.h"

class GlGsaParserC : public ActiveSatParserC {
public:
    GlGsaParserC();
};
