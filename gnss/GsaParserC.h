#pragma once
// The GSA parser for "$GPGSA" (GPS) and "$GNGSA" (combined systems): one object serves both
// registry keys and tells them apart by its combined flag.

#include <cstdint>

#include "gnss/ActiveSatParserC.h"

class GsaParserC : public ActiveSatParserC {
public:
    GsaParserC();

    // Sets the combined flag from the line's head before the checksum test, then decodes as
    // every GSA-family parser does.
    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;

    // 1 when the last line given began with "$GNGSA,", else 0.
    [[nodiscard]] uint8_t getCombined() const { return m_nCombined; }

private:
    uint8_t m_nCombined = 0;
};
