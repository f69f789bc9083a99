#pragma once
// The VERSIONA parser: the board's component versions, for the INF request. Not in the
// registry: its user wraps the captured version line in a GPSSentenceC and parses it on its own
// thread. No checksum test.

#include "gnss/GPSLogParserC.h"

class VersionParserC : public GPSLogParserC {
public:
    VersionParserC();

    // Always takes the line.
    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    // Nothing to return to initial values.
    void clear() override;

    // "%02d,%02d" of the decimal values of characters 7-8 and 9-10 (counted from 1) of the
    // field-6 text; characters the text lacks read as nothing (value 0).
    [[nodiscard]] StringC formatVersion() const;
    // The line from its first '"' up to its next '*' (to the end without one); empty when the
    // line has no '"'.
    [[nodiscard]] StringC getVersionText() const { return m_sVersionText; }
    [[nodiscard]] const StringC& getField6Text() const { return m_sField6; }

private:
    StringC m_sField6;
    StringC m_sVersionText;
};
