#pragma once
// What the GSA-family parsers share: the fix mode, the fix type, the twelve satellites used and
// the three DOPs of a "$..GSA" sentence. GsaParserC ("$GPGSA", "$GNGSA") and GlGsaParserC
// ("$GLGSA") derive from it. Used on the thread of the registry's owner.

#include <array>
#include <cstdint>

#include "gnss/GPSLogParserC.h"

class ActiveSatParserC : public GPSLogParserC {
public:
    static constexpr int SATELLITE_FIELDS = 12;

    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // 1 automatic ('A'), 2 manual ('M'), 0 otherwise.
    [[nodiscard]] int32_t getMode() const { return m_nMode; }
    // 1 no fix, 2 2-D, 3 3-D; 0 for any other value.
    [[nodiscard]] int32_t getFixType() const { return m_nFixType; }
    // Satellite number i (0 to 11); 0 outside that range.
    [[nodiscard]] int32_t getSatellite(int i) const;
    [[nodiscard]] double getPdop() const { return m_dPdop; }
    [[nodiscard]] double getHdop() const { return m_dHdop; }
    [[nodiscard]] double getVdop() const { return m_dVdop; }

protected:
    ActiveSatParserC(std::string_view sName, GPS_LOG_ID eId);

private:
    int32_t m_nMode = 0;
    int32_t m_nFixType = 0;
    std::array<int32_t, SATELLITE_FIELDS> m_anSatellites{};
    double m_dPdop = 0.0;
    double m_dHdop = 0.0;
    double m_dVdop = 0.0;
};
