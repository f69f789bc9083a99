#pragma once
// The PSRDOPA parser: the dilution of precision of the board's pseudorange solution and the
// satellites it used. The registry's parser runs on the board's command-port reader; the DOP
// output reads its DOP text.

#include <array>
#include <cstdint>

#include "gnss/GPSLogParserC.h"

class PsrDopParserC : public GPSLogParserC {
public:
    static constexpr int32_t MAX_SATELLITES = 32;

    PsrDopParserC();

    // A negative satellite count refuses the line; a count above MAX_SATELLITES is taken with
    // its first MAX_SATELLITES numbers.
    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // Builds and keeps the HDOP, VDOP and TDOP texts ("%.4f" each; VDOP the square root of
    // PDOP² - HDOP², 0.0000 when PDOP is below HDOP) and returns them joined by commas.
    StringC buildDopText();

    [[nodiscard]] double getGdop() const { return m_dGdop; }
    [[nodiscard]] double getPdop() const { return m_dPdop; }
    [[nodiscard]] double getHdop() const { return m_dHdop; }
    [[nodiscard]] double getHtdop() const { return m_dHtdop; }
    [[nodiscard]] double getTdop() const { return m_dTdop; }
    [[nodiscard]] double getElevationCutoff() const { return m_dElevationCutoff; }
    // The count as the log gives it (may exceed the numbers kept).
    [[nodiscard]] int32_t getSatelliteCount() const { return m_nSatellites; }
    // Satellite number i (0 to MAX_SATELLITES - 1); 0 outside that range.
    [[nodiscard]] int32_t getSatellite(int32_t i) const;
    [[nodiscard]] const StringC& getHdopText() const { return m_sHdopText; }
    [[nodiscard]] const StringC& getVdopText() const { return m_sVdopText; }
    [[nodiscard]] const StringC& getTdopText() const { return m_sTdopText; }

private:
    double m_dGdop = 0.0;
    double m_dPdop = 0.0;
    double m_dHdop = 0.0;
    double m_dHtdop = 0.0;
    double m_dTdop = 0.0;
    double m_dElevationCutoff = 0.0;
    int32_t m_nSatellites = 0;
    std::array<int32_t, MAX_SATELLITES> m_anSatellites{};
    StringC m_sHdopText;
    StringC m_sVdopText;
    StringC m_sTdopText;
};
