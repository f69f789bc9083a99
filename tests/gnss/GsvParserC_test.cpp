/*
 * Checks how GSV sentences, each carrying up to four satellites of a longer list, fill one table
 * of records. The sentence number picks the place: sentence n writes records from (n - 1) * 4 on,
 * so parts of a cycle gather in the same parser. A number outside the table is refused without any
 * change, whereas a bad checksum empties the whole table. The GPS and GLONASS parsers share this
 * behaviour through SatInViewParserC and differ in table size.
 */
#include "gnss/GsvParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GlGsvParserC.h"

namespace {

using gnsstest::WithXor;

struct RecordT {
    int32_t nNumber, nElevation, nAzimuth, nSnr;
};

// Takes the common base so that both parsers can be checked, and labels failures with the index
// because callers loop over records.
void ExpectRecord(const SatInViewParserC& oParser, int i, const RecordT& r) {
    const SatInViewC o = oParser.getRecord(i);
    EXPECT_EQ(o.getNumber(), r.nNumber) << "record " << i;
    EXPECT_EQ(o.getElevation(), r.nElevation) << "record " << i;
    EXPECT_EQ(o.getAzimuth(), r.nAzimuth) << "record " << i;
    EXPECT_EQ(o.getSnr(), r.nSnr) << "record " << i;
}

TEST(GsvParserC, SentenceFillsItsFourRecords) {
    GsvParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGSV,4,2,15,15,55,170,50,16,07,317,32,18,28,257,45,20,78,348,48*74")));
    EXPECT_EQ(oParser.getSatellitesInView(), 15);
    // Sentence 2 fills records 4 to 7, and those around it stay unset. An unset record has SNR -1,
    // not 0, which is also how an empty SNR field reads.
    for (int i = 0; i < 4; ++i) {
        ExpectRecord(oParser, i, {0, 0, 0, -1});
    }
    ExpectRecord(oParser, 4, {15, 55, 170, 50});
    ExpectRecord(oParser, 5, {16, 7, 317, 32});
    ExpectRecord(oParser, 6, {18, 28, 257, 45});
    ExpectRecord(oParser, 7, {20, 78, 348, 48});
    ExpectRecord(oParser, 8, {0, 0, 0, -1});
}

TEST(GsvParserC, RecordTable) {
    struct CaseT {
        const char* pszLine;
        int nRecord;
        RecordT oRecord;
    };
    // Record indexes follow from the sentence number: 3 fills 8 to 11, 5 starts at 16 and 6 ends
    // at 23. In "$GPGSV,5,5,17,50,45,190,*43" the checksum is field 8, just where the next
    // satellite's number would be, so record 17 has to stay unset. Values such as "00." and "0."
    // read as 0.
    const CaseT aCases[] = {
        // An empty SNR field.
        {"$GPGSV,4,1,15,02,11,115,37,05,34,060,48,07,00,023,,13,56,090,49*70", 2, {7, 0, 23, -1}},
        // NMEA 4.10: a signal id after the last block, the checksum one field later.
        {"$GPGSV,3,3,12,26,04,276,,27,15,218,31,29,24,004,13,30,00,159,,1*69", 11, {30, 0, 159, -1}},
        {"$GPGSV,3,3,12,26,04,276,,27,15,218,31,29,24,004,13,30,00,159,,1*69", 9, {27, 15, 218, 31}},
        // The last sentence of a cycle with one satellite: the checksum is not read as a satellite.
        {"$GPGSV,5,5,17,50,45,190,*43", 16, {50, 45, 190, -1}},
        {"$GPGSV,5,5,17,50,45,190,*43", 17, {0, 0, 0, -1}},
        {"$GPGSV,3,3,11,12,07,00.,32,13,03,227,36,22,0.,041,*4A", 9, {13, 3, 227, 36}},
        {"$GPGSV,3,3,11,12,07,00.,32,13,03,227,36,22,0.,041,*4A", 10, {22, 0, 41, -1}},
        {"$GPGSV,3,3,11,12,07,00.,32,13,03,227,36,22,0.,041,*4A", 11, {0, 0, 0, -1}},
        {"$GPGSV,6,6,24,01,02,003,04,05,06,007,08,09,10,011,12,13,14,015,16", 23, {13, 14, 15, 16}},
    };
    for (const CaseT& c : aCases) {
        GsvParserC oParser;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(c.pszLine))) << c.pszLine;
        ExpectRecord(oParser, c.nRecord, c.oRecord);
    }
}

TEST(GsvParserC, SentenceNumberOutOfRangeChangesNothing) {
    struct CaseT {
        bool bGlonass;
        const char* pszNumber;
        bool bAccepted;
    };
    // GPS has room for 6 sentences (24 records) and GLONASS for 8 (32 records). An empty number
    // reads as 0 and is refused like any other below 1.
    const CaseT aCases[] = {
        {false, "0", false}, {false, "-1", false}, {false, "7", false}, {false, "6", true},
        {true, "8", true},   {true, "9", false},   {true, "", false},
    };
    for (const CaseT& c : aCases) {
        GsvParserC oGps;
        GlGsvParserC oGlonass;
        // The cast gives both branches of the conditional the same base type, so that the
        // reference can bind to either parser.
        SatInViewParserC& oParser = c.bGlonass ? static_cast<SatInViewParserC&>(oGlonass) : oGps;
        const std::string sTalker = c.bGlonass ? "$GLGSV" : "$GPGSV";
        ASSERT_TRUE(oParser.parse(GPSSentenceC(WithXor(sTalker + ",8,1,30,65,53,144,40"))));
        const std::string sLine = WithXor(sTalker + ",8," + c.pszNumber + ",31,66,58,305,32,67,06,313,,72,09,137,");
        EXPECT_EQ(oParser.parse(GPSSentenceC(sLine)), c.bAccepted) << sLine;
        // A refused line must not even update the satellite count, so the 30 of the first sentence
        // stays. Record 0 survives in the accepted cases too, as sentences 6 and 8 write from 20
        // and 28 on.
        EXPECT_EQ(oParser.getSatellitesInView(), c.bAccepted ? 31 : 30) << sLine;
        ExpectRecord(oParser, 0, {65, 53, 144, 40});
    }
    EXPECT_EQ(GsvParserC().getRecordCount(), 24);
    EXPECT_EQ(GlGsvParserC().getRecordCount(), 32);
}

TEST(GsvParserC, ChecksumMismatchClearsAll) {
    GlGsvParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GLGSV,3,1,10,65,53,144,,66,58,305,32,67,06,313,,72,09,137,,1*7A")));
    ExpectRecord(oParser, 1, {66, 58, 305, 32});
    // Sentence 2 would have written only records 4 to 7, yet its bad checksum also removes what
    // sentence 1 stored, since a cycle with a damaged part is not kept.
    EXPECT_FALSE(oParser.parse(GPSSentenceC("$GLGSV,3,2,10,73,06,174,,74,05,132,,81,64,223,35,82,13,214,33,1*70")));
    EXPECT_EQ(oParser.getError().str(), "GLGSV,Invalid Checksum");
    EXPECT_EQ(oParser.getSatellitesInView(), 0);
    for (int i = 0; i < oParser.getRecordCount(); ++i) {
        ExpectRecord(oParser, i, {0, 0, 0, -1});
    }
}

}  // namespace
