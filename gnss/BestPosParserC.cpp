/*
 * Turns a BESTPOSA line into a quality code, a comma-separated position payload and a status LED
 * mode. parse() verifies the CRC, stores the fields, then runs calcQuality(), buildPosPayload()
 * and updatePosLed() in that order, because the last two read the quality that the first sets. A
 * line with a bad CRC changes none of the decoded values. The decoded values belong to one parser,
 * but the last LED mode is shared by all parsers of the process, so that a repeated mode is not
 * sent again.
 */
#include "gnss/BestPosParserC.h"

#include <cmath>

#include "common/NmeaDegrees.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GnssEnvironmentC.h"

std::atomic<int32_t> BestPosParserC::s_nLastPosLed{0};

namespace {
// Stands in for a status word missing from the map. It equals INSUFFICIENT_OBS, so an unknown word
// never counts as computed.
constexpr int32_t kUnknownStatus = 1;

// Position type codes that the quality table singles out; 32-34 are the FLOAT types and 48-50
// the INT types.
constexpr int32_t kTypeNone = 0;
constexpr int32_t kTypeFixedPos = 1;
constexpr int32_t kTypeFixedHeight = 2;
constexpr int32_t kTypePsrDiff = 17;

constexpr int32_t kStatusComputed = 0;
constexpr int32_t kStatusIntegrityWarning = 13;
constexpr int32_t kStatusPending = 18;
constexpr int32_t kStatusInvalidFix = 19;

// Metres; applied to the combined horizontal deviation and to the height deviation separately.
constexpr double kRtkDeviationLimit = 0.1;

StringC Decimals4(double dValue) {
    StringC s;
    s.fromDouble(dValue, 4);
    return s;
}
}  // namespace

BestPosParserC::BestPosParserC(GnssEnvironmentC* pEnvironment)
    : GPSLogParserC("BESTPOSA", GPS_LOG_BESTPOS),
      m_mapPositionTypes{{"NONE", 0},           {"FIXEDPOS", 1},        {"FIXEDHEIGHT", 2},
                         {"DOPPLER_VELOCITY", 8}, {"SINGLE", 16},      {"PSRDIFF", 17},
                         {"SBAS", 18},          {"WAAS", 18},           {"PROPAGATED", 19},
                         {"OMNISTAR", 20},      {"L1_FLOAT", 32},       {"IONOFREE_FLOAT", 33},
                         {"NARROW_FLOAT", 34},  {"L1_INT", 48},         {"WIDE_INT", 49},
                         {"NARROW_INT", 50},    {"OMNISTAR_HP", 64},    {"OMNISTAR_XP", 65}},
      m_mapSolutionStatus{{"SOL_COMPUTED", 0},   {"INSUFFICIENT_OBS", 1}, {"NO_CONVERGENCE", 2},
                          {"SINGULARITY", 3},    {"COV_TRACE", 4},        {"TEST_DIST", 5},
                          {"COLD_START", 6},     {"V_H_LIMT", 7},         {"VARIANCE", 8},
                          {"RESIDUALS", 9},      {"DELTA_POS", 10},       {"NEGATIVE_VAR", 11},
                          {"Reserved", 12},      {"INTEGRITY_WARNING", 13}, {"PENDING", 18},
                          {"INVALID_FIX", 19},   {"UNAUTHORIZED", 20},    {"ANTENNA_WARNING", 21}},
      m_pEnvironment(pEnvironment) {}

// Looked up at each use and not kept from construction, so a parser built without an environment
// follows whatever is bound at that moment.
GnssEnvironmentC& BestPosParserC::environment() const {
    return m_pEnvironment != nullptr ? *m_pEnvironment : GnssEnvironmentC::Bound();
}

// #BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;SOL_COMPUTED,NARROW_INT,
//  51.11635910984,-114.03833105168,1063.8416,-16.2712,WGS84,0.0135,0.0084,0.0172,"AAAA",1.000,
//  0.000,8,8,8,8,0,01,0,03*072421c0
//  field 0  header (port, sequence, idle, time status, week, seconds, status, reserved, version)
//  1 solution status    2 position type      3 latitude (deg)     4 longitude (deg)
//  5 height MSL (m)     6 undulation (m)     7 datum              8-10 lat/lon/height sd (m)
//  11 station id        12 differential age  13 solution age (s)  14 satellites tracked
//  15 satellites in solution                 16, 17 kept as text  18-21 not used
//  after the last '*': the CRC-32 in hexadecimal
bool BestPosParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NOVATEL_CRC32)) {
        return false;
    }
    const GPSSentenceC oData = oSentence.withoutChecksum();
    m_sSolutionStatus = oData.getField(1);
    m_sPositionType = oData.getField(2);
    m_dLatitude = oData.getDouble(3);
    m_dLongitude = oData.getDouble(4);
    m_dHeight = oData.getDouble(5);
    m_dUndulation = oData.getDouble(6);
    m_sDatum = oData.getField(7);
    m_dLatitudeDeviation = oData.getDouble(8);
    m_dLongitudeDeviation = oData.getDouble(9);
    m_dHeightDeviation = oData.getDouble(10);
    m_sStationId = oData.getField(11);
    m_dDifferentialAge = oData.getDouble(12);
    m_dSolutionAge = oData.getDouble(13);
    m_nSatellitesTracked = oData.getInt(14);
    m_nSatellitesInSolution = oData.getInt(15);
    m_sField16 = oData.getField(16);
    m_sField17 = oData.getField(17);
    // The quality must be set before the payload and the LED, which both use it. The returned
    // payload is ignored here because buildPosPayload() also keeps it for getPosPayload().
    calcQuality();
    static_cast<void>(buildPosPayload());
    updatePosLed();
    return true;
}

void BestPosParserC::calcQuality() {
    const auto itType = m_mapPositionTypes.find(m_sPositionType.str());
    // The quality of the previous line stays, and the payload built next carries it together with
    // the new coordinates.
    if (itType == m_mapPositionTypes.end()) {
        return;
    }
    const auto itStatus = m_mapSolutionStatus.find(m_sSolutionStatus.str());
    const int32_t nStatus = itStatus != m_mapSolutionStatus.end() ? itStatus->second : kUnknownStatus;
    const int32_t nType = itType->second;
    if (nType == kTypeNone) {
        m_nQuality = nStatus == kStatusInvalidFix ? POS_QUALITY_INVALID : POS_QUALITY_NONE;
    } else if (nType == kTypeFixedPos || nType == kTypeFixedHeight) {
        switch (nStatus) {
            case kStatusComputed: m_nQuality = POS_QUALITY_FIXED_POSITION; break;
            case kStatusIntegrityWarning: m_nQuality = POS_QUALITY_INTEGRITY_WARNING; break;
            case kStatusPending: m_nQuality = POS_QUALITY_FIXED_PENDING; break;
            default: m_nQuality = POS_QUALITY_INVALID; break;
        }
    } else if (nType == kTypePsrDiff || (nType >= 32 && nType <= 34)) {
        m_nQuality = POS_QUALITY_FLOAT;
    } else if (nType >= 48 && nType <= 50) {
        // With the deviations of the example line, sqrt(0.0135² + 0.0084²) is about 0.0159 and the
        // height deviation is 0.0172, so the result is RTK_FIXED. With 0.08 and 0.08 the root is
        // about 0.113, which gives FLOAT although each value alone is under the limit.
        const double dHorizontal = std::sqrt(m_dLatitudeDeviation * m_dLatitudeDeviation +
                                             m_dLongitudeDeviation * m_dLongitudeDeviation);
        const bool bBeyond = dHorizontal > kRtkDeviationLimit || m_dHeightDeviation > kRtkDeviationLimit;
        m_nQuality = bBeyond ? POS_QUALITY_FLOAT : POS_QUALITY_RTK_FIXED;
    } else {
        // Reached by the known types not handled above, such as SINGLE (16), SBAS (18) or
        // OMNISTAR_HP (64). The age must be exactly 0: a computed SINGLE solution with age 1.000
        // becomes OTHER.
        const bool bSingle = nStatus == kStatusComputed && m_dSolutionAge == 0.0;
        m_nQuality = bSingle ? POS_QUALITY_SINGLE : POS_QUALITY_OTHER;
    }
}

StringC BestPosParserC::buildPosPayload() {
    const GnssEnvironmentC& oEnvironment = environment();
    std::string s = "00,";
    s += oEnvironment.IsRecording() ? "1" : "0";
    s += ",0,";
    s += std::to_string(m_nQuality);
    s += ",0,0,0,0,";
    s += DegreesToNmea(m_dLatitude);
    s += ',';
    s += DegreesToNmea(m_dLongitude);
    s += ',';
    // For the example line, 1063.8416 + (-16.2712) gives 1047.5704; a phase-centre height of 0.1
    // would then make the field 1047.4704.
    s += Decimals4(m_dHeight + m_dUndulation - oEnvironment.PhaseCenterHeight()).str();
    s += ',';
    s += Decimals4(m_dLatitudeDeviation).str();
    s += ',';
    s += Decimals4(m_dLongitudeDeviation).str();
    s += ',';
    s += Decimals4(m_dHeightDeviation).str();
    m_sPosPayload = StringC(s);
    return m_sPosPayload;
}

// Too few satellites outweigh the quality: none tracked gives mode 0, and one to three give mode 1
// even when the quality is RTK_FIXED. From four on, the quality chooses the mode.
void BestPosParserC::updatePosLed() {
    int32_t nMode = 1;
    if (m_nSatellitesTracked == 0) {
        nMode = 0;
    } else if (m_nSatellitesTracked >= 4) {
        switch (m_nQuality) {
            // Codes 1 and 254 are in the LED table although no quality rule makes them.
            case 1:
            case POS_QUALITY_FLOAT: nMode = 3; break;
            case POS_QUALITY_RTK_FIXED:
            case 254: nMode = 4; break;
            case POS_QUALITY_SINGLE:
            case POS_QUALITY_FIXED_POSITION:
            case POS_QUALITY_INVALID:
            case POS_QUALITY_INTEGRITY_WARNING: nMode = 2; break;
            default: nMode = 1; break;
        }
    }
    // The exchange stores the new mode and fetches the old one in a single atomic step, so when
    // two parsers arrive at the same new mode together, only one of them calls SetPosLed. The
    // stored mode starts at 0, so a first line without satellites makes no call.
    if (s_nLastPosLed.exchange(nMode) != nMode) {
        environment().SetPosLed(nMode);
    }
}

void BestPosParserC::clear() {
    m_sSolutionStatus = StringC();
    m_sPositionType = StringC();
    m_dLatitude = 0.0;
    m_dLongitude = 0.0;
    m_dHeight = 0.0;
    m_dUndulation = 0.0;
    m_sDatum = StringC();
    m_dLatitudeDeviation = 0.0;
    m_dLongitudeDeviation = 0.0;
    m_dHeightDeviation = 0.0;
    m_sStationId = StringC();
    m_dDifferentialAge = 0.0;
    m_dSolutionAge = 0.0;
    m_nSatellitesTracked = 0;
    m_nSatellitesInSolution = 0;
    m_sField16 = StringC();
    m_sField17 = StringC();
    m_nQuality = POS_QUALITY_NONE;
}
