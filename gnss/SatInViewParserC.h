#pragma once
// What the satellites-in-view parsers share: the count of satellites in view and the records
// that a cycle of "$..GSV" sentences fills four at a time. GsvParserC (24 records, six
// sentences) and GlGsvParserC (32 records, eight sentences) derive from it. Used on the thread
// of the registry's owner.

#include <array>
#include <cstdint>

#include "gnss/GPSLogParserC.h"
#include "gnss/SatInViewC.h"

class SatInViewParserC : public GPSLogParserC {
public:
    static constexpr int MAX_RECORDS = 32;
    static constexpr int RECORDS_PER_SENTENCE = 4;

    // A checksum mismatch clears every record and the count before refusing the line; a
    // sentence number below 1 or beyond the last sentence the records hold refuses the line
    // and leaves everything as it was.
    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    [[nodiscard]] int32_t getSatellitesInView() const { return m_nSatellitesInView; }
    // The number of records this parser holds (24 or 32).
    [[nodiscard]] int getRecordCount() const { return m_nRecords; }
    // Record i (0 to getRecordCount() - 1); a cleared record outside that range.
    [[nodiscard]] SatInViewC getRecord(int i) const;

protected:
    // nRecords: a multiple of RECORDS_PER_SENTENCE, at most MAX_RECORDS.
    SatInViewParserC(std::string_view sName, GPS_LOG_ID eId, int nRecords);

private:
    int m_nRecords;
    int32_t m_nSatellitesInView = 0;
    std::array<SatInViewC, MAX_RECORDS> m_aoRecords{};
};
