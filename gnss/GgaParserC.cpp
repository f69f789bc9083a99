/*
 * Turns one GGA sentence into numbers and field texts in a single pass: check the checksum, cut it
 * off, copy the texts, convert the values, then correct the altitude text. The getters return what
 * the last accepted sentence left, so a refused one does not disturb the previous fix.
 */
#include "gnss/GgaParserC.h"

#include <string>

#include "gnss/GPSSentenceC.h"
#include "gnss/GnssEnvironmentC.h"

namespace {
constexpr int kAltitudeField = 9;
}  // namespace

GgaParserC::GgaParserC(GnssEnvironmentC* pEnvironment)
    : GPSLogParserC("GGA", GPS_LOG_GGA), m_pEnvironment(pEnvironment) {}

// $GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA*60
//  1 UTC hhmmss.ss   2 latitude ddmm.mmmm   3 N/S   4 longitude dddmm.mmmm   5 E/W
//  6 fix quality     7 satellites used      8 HDOP  9 altitude   10 its unit
//  11 geoid separation   12 its unit   13 age of differential data   14 station id
//  after the last '*': the XOR checksum
bool GgaParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NMEA_XOR)) {
        return false;
    }
    // In a sentence with too few fields, the checksum would otherwise be read as the next data
    // field.
    const GPSSentenceC oData = oSentence.withoutChecksum();
    for (int nField = 1; nField <= DATA_FIELDS; ++nField) {
        m_asFields[static_cast<size_t>(nField - 1)] = oData.getField(nField);
    }
    static_cast<void>(oData.getTime(m_stUtcTime, 1));
    // Latitude and longitude stay in the board's notation: 5106.9792 means 51 degrees 6.9792
    // minutes, not decimal degrees.
    m_dLatitude = oData.getDouble(2);
    m_dLongitude = oData.getDouble(4);
    m_nQuality = oData.getInt(6);
    m_nSatellites = oData.getInt(7);
    m_dHdop = oData.getDouble(8);
    m_dAltitude = oData.getDouble(kAltitudeField);
    m_dGeoidSeparation = oData.getDouble(11);
    m_dDifferentialAge = oData.getDouble(13);
    m_nStationId = oData.getInt(14);
    // Must follow the conversions, because it uses m_dAltitude; only the text is changed, not that
    // value.
    correctAltitude();
    return true;
}

void GgaParserC::correctAltitude() {
    StringC& sAltitude = m_asFields[kAltitudeField - 1];
    if (sAltitude.empty()) {
        return;
    }
    const std::string& sText = sAltitude.str();
    const size_t nPoint = sText.find('.');
    const int nPointPos = nPoint == std::string::npos ? -1 : static_cast<int>(nPoint);
    // "1048.47" has its point at 4, so 7 - 4 - 1 = 2 decimals; "1048" gives 4 - (-1) - 1 = 4.
    // Worked out before fromDouble overwrites the text that sText refers to.
    const int nDecimals = static_cast<int>(sText.size()) - nPointPos - 1;
    const GnssEnvironmentC& oEnvironment =
        m_pEnvironment != nullptr ? *m_pEnvironment : GnssEnvironmentC::Bound();
    sAltitude.fromDouble(m_dAltitude - oEnvironment.PhaseCenterHeight(), nDecimals);
}

StringC GgaParserC::getFieldText(int nField) const {
    return nField >= 1 && nField <= DATA_FIELDS ? m_asFields[static_cast<size_t>(nField - 1)] : StringC();
}

void GgaParserC::clear() {
    // Of the field texts only the first is emptied; the others, the UTC time, latitude and
    // longitude keep their last values.
    m_asFields[0] = StringC();
    m_nQuality = 0;
    m_nSatellites = 0;
    m_dHdop = 0.0;
    m_dAltitude = 0.0;
    m_dGeoidSeparation = 0.0;
    m_dDifferentialAge = 0.0;
    m_nStationId = 0;
}
