/*
 * Reads the PSRDOPA log into DOP figures and a satellite list, and renders the figures as text for
 * output. parse stores nothing until the count and the checksum have passed, so a refused line
 * leaves the earlier figures in place. buildDopText works from the figures last stored, so parse
 * has to come first.
 */
#include "gnss/PsrDopParserC.h"

#include <algorithm>
#include <cmath>

#include "gnss/GPSSentenceC.h"

namespace {
StringC Decimals4(double dValue) {
    StringC s;
    s.fromDouble(dValue, 4);
    return s;
}
}  // namespace

PsrDopParserC::PsrDopParserC() : GPSLogParserC("PSRDOPA", GPS_LOG_PSRDOP) {}

// #PSRDOPA,COM1,0,79.0,FINESTEERING,1860,201720.000,00000000,1779,13381;1.4970,1.2210,0.5980,
//  0.8610,0.6190,5.0,17,20,2,24,6,12,25,13,17,5,47,43,46,48,42,57,56,41*67c00fd9
//  field 0 header   1 GDOP   2 PDOP   3 HDOP   4 HTDOP   5 TDOP   6 elevation cut-off (deg)
//  7 satellite count n      8 to 7+n satellite numbers   after the last '*': the CRC-32
bool PsrDopParserC::parse(const GPSSentenceC& oSentence) {
    const int32_t nCount = oSentence.getInt(7);
    if (nCount < 0 || !acceptChecksum(oSentence, CHECK_NOVATEL_CRC32)) {
        return false;
    }
    const GPSSentenceC oData = oSentence.withoutChecksum();
    m_dGdop = oData.getDouble(1);
    m_dPdop = oData.getDouble(2);
    m_dHdop = oData.getDouble(3);
    m_dHtdop = oData.getDouble(4);
    m_dTdop = oData.getDouble(5);
    m_dElevationCutoff = oData.getDouble(6);
    m_nSatellites = nCount;
    // The array holds 32 numbers while m_nSatellites keeps the full count: a count of 40 copies
    // fields 8 to 39.
    const int32_t nKept = std::min(nCount, MAX_SATELLITES);
    for (int32_t i = 0; i < nKept; ++i) {
        m_anSatellites[static_cast<size_t>(i)] = oData.getInt(8 + i);
    }
    return true;
}

int32_t PsrDopParserC::getSatellite(int32_t i) const {
    return i >= 0 && i < MAX_SATELLITES ? m_anSatellites[static_cast<size_t>(i)] : 0;
}

StringC PsrDopParserC::buildDopText() {
    // With PDOP 1.2210 and HDOP 0.5980 this is 1.490841 - 0.357604 = 1.133237, so VDOP reads
    // 1.0645. A negative difference must not reach sqrt, which would return NaN.
    const double dRadicand = m_dPdop * m_dPdop - m_dHdop * m_dHdop;
    m_sHdopText = Decimals4(m_dHdop);
    m_sVdopText = Decimals4(dRadicand > 0.0 ? std::sqrt(dRadicand) : 0.0);
    m_sTdopText = Decimals4(m_dTdop);
    return StringC(m_sHdopText.str() + "," + m_sVdopText.str() + "," + m_sTdopText.str());
}

void PsrDopParserC::clear() {
    m_dGdop = 0.0;
    m_dPdop = 0.0;
    m_dHdop = 0.0;
    m_dHtdop = 0.0;
    m_dTdop = 0.0;
    m_dElevationCutoff = 0.0;
    m_nSatellites = 0;
    m_anSatellites.fill(0);
}
