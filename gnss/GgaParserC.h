#pragma once
// The GGA parser ("$GPGGA"): the board's position fix, kept both as values and as the fourteen
// field texts that the rebuilt "$GPGGA" output joins, the altitude text already reduced by the
// antenna phase-centre height. The registry's parser runs on the board's command-port reader.

#include <array>
#include <cstdint>

#include "gnss/GPSLogParserC.h"
#include "platform/SystemTime.h"

class GnssEnvironmentC;

class GgaParserC : public GPSLogParserC {
public:
    static constexpr int DATA_FIELDS = 14;

    // pEnvironment: where the phase-centre height is read; null uses GnssEnvironmentC::Bound.
    explicit GgaParserC(GnssEnvironmentC* pEnvironment = nullptr);

    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // The text of data field n (1 to 14) as kept; empty for any other n.
    [[nodiscard]] StringC getFieldText(int nField) const;
    [[nodiscard]] const platform::SystemTimeT& getUtcTime() const { return m_stUtcTime; }
    // ddmm.mmmm and dddmm.mmmm as numbers.
    [[nodiscard]] double getLatitude() const { return m_dLatitude; }
    [[nodiscard]] double getLongitude() const { return m_dLongitude; }
    [[nodiscard]] int32_t getQuality() const { return m_nQuality; }
    [[nodiscard]] int32_t getSatellites() const { return m_nSatellites; }
    [[nodiscard]] double getHdop() const { return m_dHdop; }
    // The altitude as the board gave it.
    [[nodiscard]] double getAltitude() const { return m_dAltitude; }
    [[nodiscard]] double getGeoidSeparation() const { return m_dGeoidSeparation; }
    [[nodiscard]] double getDifferentialAge() const { return m_dDifferentialAge; }
    [[nodiscard]] int32_t getStationId() const { return m_nStationId; }

private:
    // The altitude text rewritten as altitude minus the phase-centre height, with as many
    // decimals as the board's text had (all its characters when it has no point); an empty
    // text (no fix, or a 2-D fix) stays empty.
    void correctAltitude();

    std::array<StringC, DATA_FIELDS> m_asFields;
    platform::SystemTimeT m_stUtcTime;
    double m_dLatitude = 0.0;
    double m_dLongitude = 0.0;
    int32_t m_nQuality = 0;
    int32_t m_nSatellites = 0;
    double m_dHdop = 0.0;
    double m_dAltitude = 0.0;
    double m_dGeoidSeparation = 0.0;
    double m_dDifferentialAge = 0.0;
    int32_t m_nStationId = 0;
    GnssEnvironmentC* m_pEnvironment;
};
