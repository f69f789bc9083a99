/*
 * Turns a ZDA sentence into the time and date members and the UTC time structure. parse checks the
 * line and fills them; buildDateText then joins the time text and date from the last accepted
 * line, so it has to run after parse.
 */
#include "gnss/ZdaParserC.h"

#include <string>

#include "gnss/FieldText.h"
#include "gnss/GPSSentenceC.h"

namespace {
constexpr size_t kTimeDigits = 6;
}  // namespace

ZdaParserC::ZdaParserC() : GPSLogParserC("ZDA", GPS_LOG_ZDA) {}

// $GPZDA,131519.00,03,02,2016,00,00*6C
//  1 UTC hhmmss.ss   2 day   3 month   4 year   5 local zone hours   6 local zone minutes
//  after the last '*': the XOR checksum
bool ZdaParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NMEA_XOR)) {
        return false;
    }
    // Fields are read from the copy without its checksum, so that the last one is "00" and not
    // "00*6C".
    const GPSSentenceC oData = oSentence.withoutChecksum();
    StringC sTime = oData.getField(1);
    if (sTime.empty()) {
        sTime = StringC("000000.00");
    } else if (sTime.length() < kTimeDigits) {
        return false;
    }
    m_sTimeText = sTime;
    m_nDay = oData.getInt(2);
    m_nMonth = oData.getInt(3);
    m_nYear = oData.getInt(4);
    m_nZoneHours = oData.getInt(5);
    m_nZoneMinutes = oData.getInt(6);
    m_stUtcTime.nYear = static_cast<uint16_t>(m_nYear);
    m_stUtcTime.nMonth = static_cast<uint16_t>(m_nMonth);
    m_stUtcTime.nDay = static_cast<uint16_t>(m_nDay);
    // Offsets 0, 2 and 4 pick the pairs: "131519.00" gives 13, 15 and 19.
    m_stUtcTime.nHour = static_cast<uint16_t>(FieldDigitPair(sTime.str(), 0));
    m_stUtcTime.nMinute = static_cast<uint16_t>(FieldDigitPair(sTime.str(), 2));
    m_stUtcTime.nSecond = static_cast<uint16_t>(FieldDigitPair(sTime.str(), 4));
    return true;
}

StringC ZdaParserC::buildDateText() {
    StringC sDate;
    // 3 February 2016 becomes "030216", since 2016 % 100 is 16.
    sDate.format("%02d%02d%02d", m_nDay, m_nMonth, m_nYear % 100);
    m_sDateText = StringC(m_sTimeText.str() + "," + sDate.str());
    return m_sDateText;
}

void ZdaParserC::clear() {
    m_sTimeText = StringC();
    m_nDay = 0;
    m_nMonth = 0;
    m_nYear = 0;
    m_nZoneHours = 0;
    m_nZoneMinutes = 0;
}
