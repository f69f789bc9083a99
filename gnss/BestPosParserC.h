#pragma once
// The BESTPOSA parser: the board's best position solution. Besides the decoded fields it keeps
// the position quality code, the position payload of the POS and TPV outputs, and drives the POS
// status LED. The registry's parser runs on the board's command-port reader; the position query
// and the static recorder hold parsers of their own.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "gnss/GPSLogParserC.h"

class GnssEnvironmentC;

// Position quality codes (getQuality).
enum POS_QUALITY : int32_t {
    POS_QUALITY_NONE = 0,
    POS_QUALITY_RTK_FIXED = 2,       // an INT type within 0.1 m
    POS_QUALITY_SINGLE = 3,          // a single-point-like type, computed, solution age 0
    POS_QUALITY_FIXED_POSITION = 4,  // FIXEDPOS or FIXEDHEIGHT, computed
    POS_QUALITY_FIXED_PENDING = 200,
    POS_QUALITY_INVALID = 201,
    POS_QUALITY_INTEGRITY_WARNING = 202,
    POS_QUALITY_FLOAT = 253,  // PSRDIFF, the FLOAT types, an INT type beyond 0.1 m
    POS_QUALITY_OTHER = 255,
};

class BestPosParserC : public GPSLogParserC {
public:
    // pEnvironment: where the phase-centre height, the recording state and the LED are reached;
    // null uses the one bound at start-up (GnssEnvironmentC::Bound).
    explicit BestPosParserC(GnssEnvironmentC* pEnvironment = nullptr);

    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // Sets the quality from the solution status, the position type, the deviations and the
    // solution age; a position type word it does not know leaves the quality as it was.
    void calcQuality();
    // Builds and keeps the 14-field position payload from the decoded fields, and returns it:
    //   00,<rec>,0,<quality>,0,0,0,0,<lat ddmm>,<lon dddmm>,<height>,<sd lat>,<sd lon>,<sd hgt>
    // rec "1" while static recording runs, else "0"; lat/lon "%.10lf" ddmm.mmmm with sign;
    // height = height + undulation - phase-centre height; the last four "%.4lf".
    StringC buildPosPayload();

    [[nodiscard]] int32_t getQuality() const { return m_nQuality; }
    [[nodiscard]] const StringC& getPosPayload() const { return m_sPosPayload; }
    [[nodiscard]] const StringC& getSolutionStatus() const { return m_sSolutionStatus; }
    [[nodiscard]] const StringC& getPositionType() const { return m_sPositionType; }
    [[nodiscard]] double getLatitude() const { return m_dLatitude; }
    [[nodiscard]] double getLongitude() const { return m_dLongitude; }
    [[nodiscard]] double getHeight() const { return m_dHeight; }
    [[nodiscard]] double getUndulation() const { return m_dUndulation; }
    [[nodiscard]] const StringC& getDatum() const { return m_sDatum; }
    [[nodiscard]] double getLatitudeDeviation() const { return m_dLatitudeDeviation; }
    [[nodiscard]] double getLongitudeDeviation() const { return m_dLongitudeDeviation; }
    [[nodiscard]] double getHeightDeviation() const { return m_dHeightDeviation; }
    [[nodiscard]] const StringC& getStationId() const { return m_sStationId; }
    [[nodiscard]] double getDifferentialAge() const { return m_dDifferentialAge; }
    [[nodiscard]] double getSolutionAge() const { return m_dSolutionAge; }
    [[nodiscard]] int32_t getSatellitesTracked() const { return m_nSatellitesTracked; }
    [[nodiscard]] int32_t getSatellitesInSolution() const { return m_nSatellitesInSolution; }
    [[nodiscard]] const StringC& getField16() const { return m_sField16; }
    [[nodiscard]] const StringC& getField17() const { return m_sField17; }

private:
    [[nodiscard]] GnssEnvironmentC& environment() const;
    // The POS LED mode for the decoded line; set when it differs from the last one set.
    void updatePosLed();

    std::map<std::string, int32_t, std::less<>> m_mapPositionTypes;
    std::map<std::string, int32_t, std::less<>> m_mapSolutionStatus;
    StringC m_sSolutionStatus;
    StringC m_sPositionType;
    double m_dLatitude = 0.0;
    double m_dLongitude = 0.0;
    double m_dHeight = 0.0;
    double m_dUndulation = 0.0;
    StringC m_sDatum;
    double m_dLatitudeDeviation = 0.0;
    double m_dLongitudeDeviation = 0.0;
    double m_dHeightDeviation = 0.0;
    StringC m_sStationId;
    double m_dDifferentialAge = 0.0;
    double m_dSolutionAge = 0.0;
    int32_t m_nSatellitesTracked = 0;
    int32_t m_nSatellitesInSolution = 0;
    StringC m_sField16;
    StringC m_sField17;
    StringC m_sPosPayload;
    int32_t m_nQuality = POS_QUALITY_NONE;
    GnssEnvironmentC* m_pEnvironment;

    // The POS LED mode last set by any BESTPOSA parser of the process.
    static std::atomic<int32_t> s_nLastPosLed;
};
