/*
 * Decodes a GSA sentence in two steps: the checksum is verified on the sentence as received, then
 * the fields are read from a copy without it. A sentence that fails the check returns early, so
 * the values of the last good one stay readable until clear().
 */
#include "gnss/ActiveSatParserC.h"

#include "gnss/GPSSentenceC.h"

ActiveSatParserC::ActiveSatParserC(std::string_view sName, GPS_LOG_ID eId) : GPSLogParserC(sName, eId) {}

// $GPGSA,A,3,20,29,13,15,21,05,18,02,51,26,16,30,1.62,0.95,1.31*0E
// $GNGSA,A,3,13,16,21,15,10,29,27,20,,,,,1.05,0.64,0.83,1*03     (NMEA 4.10: system id)
//  1 mode A/M   2 fix type 1/2/3   3-14 satellites used   15 PDOP   16 HDOP   17 VDOP
//  18 system id (4.10 only, not used)   after the last '*': the XOR checksum
bool ActiveSatParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NMEA_XOR)) {
        return false;
    }
    // The checksum hangs on the last field ("1.31*0E" in the $GPGSA example), so it is cut off
    // before the fields are read.
    const GPSSentenceC oData = oSentence.withoutChecksum();
    const StringC sMode = oData.getField(1);
    // Reset first, so that an empty mode field does not keep the previous mode.
    m_nMode = 0;
    if (!sMode.empty()) {
        m_nMode = sMode.str()[0] == 'A' ? 1 : (sMode.str()[0] == 'M' ? 2 : 0);
    }
    const int32_t nFixType = oData.getInt(2);
    m_nFixType = nFixType >= 1 && nFixType <= 3 ? nFixType : 0;
    for (int i = 0; i < SATELLITE_FIELDS; ++i) {
        m_anSatellites[static_cast<size_t>(i)] = oData.getInt(3 + i);
    }
    m_dPdop = oData.getDouble(15);
    m_dHdop = oData.getDouble(16);
    m_dVdop = oData.getDouble(17);
    return true;
}

int32_t ActiveSatParserC::getSatellite(int i) const {
    return i >= 0 && i < SATELLITE_FIELDS ? m_anSatellites[static_cast<size_t>(i)] : 0;
}

void ActiveSatParserC::clear() {
    m_nMode = 0;
    m_nFixType = 0;
    m_anSatellites.fill(0);
    m_dPdop = 0.0;
    m_dHdop = 0.0;
    m_dVdop = 0.0;
}
