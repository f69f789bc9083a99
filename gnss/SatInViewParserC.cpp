#include "gnss/SatInViewParserC.h"

#include "gnss/GPSSentenceC.h"

SatInViewParserC::SatInViewParserC(std::string_view sName, GPS_LOG_ID eId, int nRecords)
    : GPSLogParserC(sName, eId), m_nRecords(nRecords) {}

// $GPGSV,4,1,15,02,11,115,37,05,34,060,48,07,00,023,,13,56,090,49*70
// $GPGSV,3,3,12,26,04,276,,27,15,218,31,29,24,004,13,30,00,159,,1*69   (NMEA 4.10: signal id)
//  1 sentences in the cycle   2 sentence number m   3 satellites in view
//  4-7, 8-11, 12-15, 16-19 satellites 4(m-1)+1 to 4(m-1)+4: number, elevation, azimuth, SNR
//  20 signal id (4.10 only, not used)   after the last '*': the XOR checksum
// The last sentence of a cycle may carry fewer than four satellites; its missing blocks read as
// empty (cleared records).
bool SatInViewParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NMEA_XOR)) {
        clear();
        return false;
    }
    const GPSSentenceC oData = oSentence.withoutChecksum();
    const int32_t nSentence = oData.getInt(2);
    if (nSentence < 1 || nSentence > m_nRecords / RECORDS_PER_SENTENCE) {
        return false;
    }
    m_nSatellitesInView = oData.getInt(3);
    const int nFirst = (nSentence - 1) * RECORDS_PER_SENTENCE;
    for (int i = 0; i < RECORDS_PER_SENTENCE; ++i) {
        m_aoRecords[static_cast<size_t>(nFirst + i)].read(oData, 4 + 4 * i);
    }
    return true;
}

SatInViewC SatInViewParserC::getRecord(int i) const {
    return i >= 0 && i < m_nRecords ? m_aoRecords[static_cast<size_t>(i)] : SatInViewC();
}

void SatInViewParserC::clear() {
    m_nSatellitesInView = 0;
    for (SatInViewC& oRecord : m_aoRecords) {
        oRecord.clear();
    }
}
