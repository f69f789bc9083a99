/*
 * Marks whether a line is combined, then leaves decoding to the base; rejected lines change the
 * flag too.
 */
#include "gnss/GsaParserC.h"

#include <string_view>

#include "gnss/GPSSentenceC.h"

GsaParserC::GsaParserC() : ActiveSatParserC("GSA", GPS_LOG_GSA) {}

bool GsaParserC::parse(const GPSSentenceC& oSentence) {
    m_nCombined = std::string_view(oSentence.getText().str()).starts_with("$GNGSA,") ? 1 : 0;
    return ActiveSatParserC::parse(oSentence);
}
