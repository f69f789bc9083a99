#pragma once
// The ZDA parser ("$GPZDA"): UTC time and date. The TPV output dispatches the cached ZDA
// sentence and then takes its time-and-date text.

#include <cstdint>

#include "gnss/GPSLogParserC.h"
#include "platform/SystemTime.h"

class ZdaParserC : public GPSLogParserC {
public:
    ZdaParserC();

    // An empty time field reads as "000000.00"; a time text of one to five characters, too
    // short for hour, minute and second, refuses the line and leaves everything as it was.
    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // Builds, keeps and returns "<time text>,<ddmmyy>" (day, month, year mod 100, two digits
    // each), for example "123519.00,250805".
    StringC buildDateText();

    [[nodiscard]] const StringC& getTimeText() const { return m_sTimeText; }
    [[nodiscard]] const platform::SystemTimeT& getUtcTime() const { return m_stUtcTime; }
    [[nodiscard]] int32_t getDay() const { return m_nDay; }
    [[nodiscard]] int32_t getMonth() const { return m_nMonth; }
    [[nodiscard]] int32_t getYear() const { return m_nYear; }
    [[nodiscard]] int32_t getZoneHours() const { return m_nZoneHours; }
    [[nodiscard]] int32_t getZoneMinutes() const { return m_nZoneMinutes; }
    [[nodiscard]] const StringC& getDateText() const { return m_sDateText; }

private:
    StringC m_sTimeText;
    platform::SystemTimeT m_stUtcTime;
    int32_t m_nDay = 0;
    int32_t m_nMonth = 0;
    int32_t m_nYear = 0;
    int32_t m_nZoneHours = 0;
    int32_t m_nZoneMinutes = 0;
    StringC m_sDateText;
};
