#include "gnss/GstParserC.h"

#include <cmath>

#include "gnss/GPSSentenceC.h"

GstParserC::GstParserC() : GPSLogParserC("GPGST", GPS_LOG_GPGST) {}

// $GPGST,112257.00,0.387,317.719,3.872,1.791,317.563,10.659,180.746*61
//  1 UTC hhmmss.ss   2 RMS of the range residuals   3 semi-major   4 semi-minor deviation (m)
//  5 orientation of the semi-major axis (deg)   6 latitude   7 longitude   8 altitude
//  deviation (m)   after the last '*': the XOR checksum
bool GstParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NMEA_XOR)) {
        return false;
    }
    const GPSSentenceC oData = oSentence.withoutChecksum();
    static_cast<void>(oData.getTime(m_stUtcTime, 1));
    m_fRangeRms = static_cast<float>(oData.getDouble(2));
    m_fSemiMajor = static_cast<float>(oData.getDouble(3));
    m_fSemiMinor = static_cast<float>(oData.getDouble(4));
    m_fOrientation = static_cast<float>(oData.getDouble(5));
    m_fLatitudeDeviation = static_cast<float>(oData.getDouble(6));
    m_fLongitudeDeviation = static_cast<float>(oData.getDouble(7));
    m_fAltitudeDeviation = static_cast<float>(oData.getDouble(8));
    m_fHorizontalDeviation = std::sqrt((m_fLatitudeDeviation * m_fLatitudeDeviation +
                                        m_fLongitudeDeviation * m_fLongitudeDeviation) * 0.5f);
    return true;
}

void GstParserC::clear() {
    m_fRangeRms = 0.0f;
    m_fSemiMajor = 0.0f;
    m_fSemiMinor = 0.0f;
    m_fOrientation = 0.0f;
    m_fLatitudeDeviation = 0.0f;
    m_fLongitudeDeviation = 0.0f;
    m_fAltitudeDeviation = 0.0f;
    m_fHorizontalDeviation = 0.0f;
}
