/*
 * Holds the values of one error-statistics sentence. parse tests the checksum before it assigns a
 * field, then overwrites the deviations together, and the getters return them until the next
 * accepted line or clear.
 */
#pragma once
// The GST parser ("$GPGST"): pseudorange error statistics of the board's position.

#include "gnss/GPSLogParserC.h"
#include "platform/SystemTime.h"

class GstParserC : public GPSLogParserC {
public:
    GstParserC();

    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    // Zeroes the float values; the UTC time stays as the last parse left it.
    void clear() override;

    [[nodiscard]] const platform::SystemTimeT& getUtcTime() const { return m_stUtcTime; }
    [[nodiscard]] float getRangeRms() const { return m_fRangeRms; }
    [[nodiscard]] float getSemiMajor() const { return m_fSemiMajor; }
    [[nodiscard]] float getSemiMinor() const { return m_fSemiMinor; }
    [[nodiscard]] float getOrientation() const { return m_fOrientation; }
    [[nodiscard]] float getLatitudeDeviation() const { return m_fLatitudeDeviation; }
    [[nodiscard]] float getLongitudeDeviation() const { return m_fLongitudeDeviation; }
    [[nodiscard]] float getAltitudeDeviation() const { return m_fAltitudeDeviation; }
    // The square root of half the sum of the squared latitude and longitude deviations.
    [[nodiscard]] float getHorizontalDeviation() const { return m_fHorizontalDeviation; }

private:
    platform::SystemTimeT m_stUtcTime;
    float m_fRangeRms = 0.0f;
    float m_fSemiMajor = 0.0f;
    float m_fSemiMinor = 0.0f;
    float m_fOrientation = 0.0f;
    float m_fLatitudeDeviation = 0.0f;
    float m_fLongitudeDeviation = 0.0f;
    float m_fAltitudeDeviation = 0.0f;
    // Computed by parse rather than read from the sentence: deviations of 3 and 4 give sqrt((9 +
    // 16) * 0.5), about 3.54.
    float m_fHorizontalDeviation = 0.0f;
};
