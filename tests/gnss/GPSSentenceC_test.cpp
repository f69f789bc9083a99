/*
 * Pins down how one receiver line is split into fields, converted to numbers or a time, checked
 * and rebuilt. A line starting with '$' is NMEA and one starting with '#' is NovAtel; the kind
 * decides whether field 0 is just the name or the whole header up to ';'. The two checksum checks
 * take a field index, which callers get from getChecksumField, and withoutChecksum gives a copy in
 * which that index reads empty. Expected values come mostly from published lines, so the results
 * are not measured against the class itself. The time tests also depend on the platform clock and
 * time zone.
 */
#include "gnss/GPSSentenceC.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"
#include "platform/TimeZone.h"

namespace {

// Splits into fields 0 to 15: the name, fourteen data fields and, after '*', the checksum as a
// field of its own.
const char kGga[] = "$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA*60";
const char kBestPos[] =
    "#BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;SOL_COMPUTED,NARROW_INT,"
    "51.11635910984,-114.03833105168,1063.8416,-16.2712,WGS84,0.0135,0.0084,0.0172,\"AAAA\",1.000,0.000,8,8,8,8,"
    "0,01,0,03*072421c0";

TEST(GPSSentenceC, NmeaFieldsAndName) {
    const GPSSentenceC s(kGga);
    EXPECT_EQ(s.getType(), GPSSentenceC::SENTENCE_NMEA);
    EXPECT_EQ(s.getField(0).str(), "GPGGA");
    EXPECT_EQ(s.getName().str(), "GPGGA");
    EXPECT_EQ(s.getField(1).str(), "134658.00");
    EXPECT_EQ(s.getField(14).str(), "AAAA");
    EXPECT_EQ(s.getField(15).str(), "60");
    EXPECT_EQ(s.getField(16).str(), "");
    // An index outside the line, past the end (16) or negative, gives empty text instead of
    // failing, so callers may ask for fields that a short line lacks.
    EXPECT_EQ(s.getField(-1).str(), "");
    EXPECT_EQ(s.getChecksumField(), 15);
    EXPECT_EQ(s.getInt(7), 9);
    EXPECT_DOUBLE_EQ(s.getDouble(9), 1048.47);
    EXPECT_DOUBLE_EQ(s.getDouble(11), -16.27);
}

TEST(GPSSentenceC, NovatelFieldsAndName) {
    const GPSSentenceC s(kBestPos);
    EXPECT_EQ(s.getType(), GPSSentenceC::SENTENCE_NOVATEL);
    // All of the header up to ';' is field 0, its commas included, so data fields count from 1
    // after the ';' however long the header is. The name is the part of field 0 before its first
    // comma.
    EXPECT_EQ(s.getField(0).str(), "BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724");
    EXPECT_EQ(s.getName().str(), "BESTPOSA");
    EXPECT_EQ(s.getField(1).str(), "SOL_COMPUTED");
    EXPECT_EQ(s.getField(11).str(), "\"AAAA\"");
    EXPECT_EQ(s.getField(21).str(), "03");
    EXPECT_EQ(s.getField(22).str(), "072421c0");
    EXPECT_EQ(s.getChecksumField(), 22);

    // With no ';' the whole text is header: everything is field 0, and the commas do not open
    // further fields.
    const GPSSentenceC oNoSemicolon("#VERSIONA,COM1,0,71.5");
    EXPECT_EQ(oNoSemicolon.getField(0).str(), "VERSIONA,COM1,0,71.5");
    EXPECT_EQ(oNoSemicolon.getField(1).str(), "");
    EXPECT_EQ(oNoSemicolon.getField(3).str(), "");
}

TEST(GPSSentenceC, AssignKeepsTextOfOtherKinds) {
    GPSSentenceC s;
    EXPECT_EQ(s.getType(), GPSSentenceC::SENTENCE_NONE);
    // The text starts with neither '$' nor '#', so it is not stored, and an object that was empty
    // stays empty.
    s.assign("5,34,060,48,07,00,023,,13,56,090,49*71");
    EXPECT_EQ(s.getType(), GPSSentenceC::SENTENCE_NONE);
    EXPECT_EQ(s.getText().str(), "");
    EXPECT_EQ(s.getName().str(), "");
    s.assign(kGga);
    s.assign("");
    // After a refused assign the type is SENTENCE_NONE but the earlier text is still there. Code
    // that reuses an object must therefore test the type; text that is not empty does not show
    // that the last assign was taken.
    EXPECT_EQ(s.getType(), GPSSentenceC::SENTENCE_NONE);
    EXPECT_EQ(s.getText().str(), kGga);
    s.assign("garbage,1,2");
    EXPECT_EQ(s.getText().str(), kGga);
    GPSSentenceC oCopy;
    oCopy.assign(GPSSentenceC(kBestPos));
    EXPECT_EQ(oCopy.getType(), GPSSentenceC::SENTENCE_NOVATEL);
    EXPECT_EQ(oCopy.getText().str(), kBestPos);
}

// Published NovAtel logs and their CRC-32 as the maker's documents and drivers print them.
TEST(GPSSentenceC, Crc32MatchesPublishedLogs) {
    struct CaseT {
        const char* pszLine;
        uint32_t nCrc;
    };
    const CaseT aCases[] = {
        {kBestPos, 0x072421c0u},
        {"#REFSTATIONINFOA,USB1,0,65.0,FINESTEERING,2211,233851.222,02000020,d38f,16809;51.150391053,"
         "-114.030694086,1081.916599573,WGS84,0.000,0,NOVATELX,\"K250\",\"\",\"\"*bc1b1a21",
         0xbc1b1a21u},
        {"#PSRDOP2A,USB1,0,18.5,FINESTEERING,2209,511740.000,02000020,0802,16809;1.8150,1.6190,0.8940,1.3490,1,"
         "GPS,0.8220*2a32bc78",
         0x2a32bc78u},
        {"#BESTVELA,COM1,0,46.0,FINESTEERING,1642,160721.000,00000020,827b,6302;SOL_COMPUTED,DOPPLER_VELOCITY,"
         "0.150,0.000,0.0161,189.304443,-0.0042,0.0*976f0082",
         0x976f0082u},
    };
    for (const CaseT& c : aCases) {
        const GPSSentenceC s(c.pszLine);
        EXPECT_EQ(s.calcCRC32(), c.nCrc) << c.pszLine;
        // The stored checksum field is compared with the computed value, at the index found from
        // the line's own '*', as the logs differ in their number of fields.
        EXPECT_EQ(s.checkCRC32(s.getChecksumField()), GPSSentenceC::CHECK_MATCH) << c.pszLine;
        // The CRC stops at CR or LF as at '*': a line that keeps its CR LF sums the same bytes.
        EXPECT_EQ(GPSSentenceC(std::string(c.pszLine) + "\r\n").calcCRC32(), c.nCrc);
    }
    // With no bytes after the '#', or no text at all, the CRC is 0.
    EXPECT_EQ(GPSSentenceC("#").calcCRC32(), 0u);
    EXPECT_EQ(GPSSentenceC().calcCRC32(), 0u);
}

// Published NMEA sentences; the first is the classic example of the standard's tutorials.
TEST(GPSSentenceC, XorChecksumMatchesPublishedSentences) {
    const char* apszLines[] = {
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
        kGga,
        "$GPGSV,1,1,00,,,,*79",
        "$GNGSA,A,3,13,16,21,15,10,29,27,20,,,,,1.05,0.64,0.83,1*03",
        "$GPZDA,131519.00,03,02,2016,00,00*6C",
    };
    // The lines differ in length, so the index is looked up for each. "$GPGSV,1,1,00,,,,*79" has
    // empty fields 4 to 7, which still count, and its checksum is field 8.
    for (const char* psz : apszLines) {
        const GPSSentenceC s(psz);
        EXPECT_EQ(s.checkXorChecksum(s.getChecksumField()), GPSSentenceC::CHECK_MATCH) << psz;
    }
}

TEST(GPSSentenceC, CheckResults) {
    struct CaseT {
        const char* pszLine;
        int nField;
        int nXor;
        int nCrc;
    };
    // Each line goes through both checks, whatever its kind. CHECK_ABSENT means that the field
    // asked for is empty: no '*', nothing after the '*', or an index past the end (9 where the
    // checksum is 7). Any other text gives a match or a mismatch, and hex digits match in either
    // case, as 6C and 6c show. The last row changes the final CRC digit of a line that is also
    // shortened.
    const CaseT aCases[] = {
        {"$GPZDA,131519.00,03,02,2016,00,00*6C", 7, GPSSentenceC::CHECK_MATCH, GPSSentenceC::CHECK_MISMATCH},
        {"$GPZDA,131519.00,03,02,2016,00,00*6D", 7, GPSSentenceC::CHECK_MISMATCH, GPSSentenceC::CHECK_MISMATCH},
        {"$GPZDA,131519.00,03,02,2016,00,00*6c", 7, GPSSentenceC::CHECK_MATCH, GPSSentenceC::CHECK_MISMATCH},
        {"$GPZDA,131519.00,03,02,2016,00,00", 7, GPSSentenceC::CHECK_ABSENT, GPSSentenceC::CHECK_ABSENT},
        {"$GPZDA,131519.00,03,02,2016,00,00*6C", 9, GPSSentenceC::CHECK_ABSENT, GPSSentenceC::CHECK_ABSENT},
        {"$GPZDA,131519.00,03,02,2016,00,00*", 7, GPSSentenceC::CHECK_ABSENT, GPSSentenceC::CHECK_ABSENT},
        {kBestPos, 22, GPSSentenceC::CHECK_MISMATCH, GPSSentenceC::CHECK_MATCH},
        {"#BESTPOSA,COM1;SOL_COMPUTED*072421c1", 2, GPSSentenceC::CHECK_MISMATCH, GPSSentenceC::CHECK_MISMATCH},
    };
    for (const CaseT& c : aCases) {
        const GPSSentenceC s(c.pszLine);
        EXPECT_EQ(s.checkXorChecksum(c.nField), c.nXor) << c.pszLine;
        EXPECT_EQ(s.checkCRC32(c.nField), c.nCrc) << c.pszLine;
    }
}

// A CRC with the top bit set reads as a negative signed value; it still matches.
TEST(GPSSentenceC, Crc32ComparedUnsigned) {
    const GPSSentenceC s(
        "#BESTPOSA,ICOM1,0,87.5,FINESTEERING,1956,157432.000,00000800,7145,6938;SOL_COMPUTED,SINGLE,29.44391220792,"
        "-98.61476921244,261.4344,-26.0000,WGS84,2.1382,3.1092,4.0429,\"\",0.000,0.000,8,8,8,8,0,06,00,03*ecf2202b");
    // 0xecf2202b is above 0x7fffffff, the largest signed 32-bit value, so a signed reading that
    // stops at that limit could not match.
    EXPECT_EQ(s.calcCRC32(), 0xecf2202bu);
    EXPECT_EQ(s.checkCRC32(22), GPSSentenceC::CHECK_MATCH);
}

TEST(GPSSentenceC, ChecksumFieldFollowsLastStar) {
    struct CaseT {
        const char* pszLine;
        int nField;
        const char* pszData;  // the text withoutChecksum keeps
    };
    // The last '*' marks the checksum: "$GPGSV*12*34" has fields GPGSV, 12 and 34, so the index is
    // 2 and only "*34" is cut. With no '*' the index is one past the last field, 8 for a line
    // whose fields run from 0 to 7, and nothing is cut. A '*' inside a NovAtel header does not
    // count, as the header is a single field. The empty line still has an empty field 0, hence 1.
    const CaseT aCases[] = {
        {"$GPGSV,5,5,17,50,45,190,*43", 8, "$GPGSV,5,5,17,50,45,190,"},
        {"$GPGSV,5,5,17,50,45,190,", 8, "$GPGSV,5,5,17,50,45,190,"},
        {"$GPGSV*12*34", 2, "$GPGSV*12"},
        {"#PSRDOPA,COM1;1.0,2.0,0*1234", 4, "#PSRDOPA,COM1;1.0,2.0,0"},
        {"#PSRDOPA*99,COM1;1.0", 2, "#PSRDOPA*99,COM1;1.0"},
        {"#PSRDOPA,COM1", 1, "#PSRDOPA,COM1"},
        {"", 1, ""},
    };
    for (const CaseT& c : aCases) {
        const GPSSentenceC s(c.pszLine);
        EXPECT_EQ(s.getChecksumField(), c.nField) << c.pszLine;
        const GPSSentenceC oData = s.withoutChecksum();
        EXPECT_EQ(oData.getText().str(), c.pszData) << c.pszLine;
        EXPECT_EQ(oData.getType(), s.getType());
        // This is what lets a parser work on the stripped copy: where a short line carried its
        // checksum, the copy has an empty field, not a number that could pass for data.
        EXPECT_EQ(oData.getField(c.nField).str(), "") << c.pszLine;
    }
}

TEST(GPSSentenceC, CrLfStaysInLastField) {
    const GPSSentenceC s("$GPZDA,131519.00,03,02,2016,00,00*6C\r\n");
    // Only the separators split the text, so a line end left on the line becomes part of the
    // checksum field, although the CRC ignores it.
    EXPECT_EQ(s.getField(7).str(), "6C\r\n");
    EXPECT_EQ(s.calcCRC32(), GPSSentenceC("$GPZDA,131519.00,03,02,2016,00,00*6C").calcCRC32());
}

TEST(GPSSentenceC, ZeroByteEndsTheText) {
    // The explicit length of 16 carries the zero byte and what follows it into the constructor; a
    // plain C string would have ended there already. The text is cut at the zero, so ",2,3*00" is
    // lost, no '*' is seen and the checksum index is one past field 1.
    const GPSSentenceC s(std::string_view("$GPZDA,1\0,2,3*00", 16));
    EXPECT_EQ(s.getField(1).str(), "1");
    EXPECT_EQ(s.getField(2).str(), "");
    EXPECT_EQ(s.getChecksumField(), 2);
}

TEST(GPSSentenceC, NumbersFromLeadingCharacters) {
    // Conversion skips leading blanks, takes a sign and stops at the first character that does not
    // fit: " -12abc" gives -12 and "3.5e2x" gives 350. Text without a leading number, an empty
    // field and an index past the end (9) all give 0, so 0 does not tell a missing value from a
    // real one. Integers too large for 32 bits stop at the limit instead of wrapping.
    const GPSSentenceC s("$X, -12abc,abc,+7,3.5e2x,,99999999999,-99999999999");
    EXPECT_EQ(s.getInt(1), -12);
    EXPECT_EQ(s.getInt(2), 0);
    EXPECT_EQ(s.getInt(3), 7);
    EXPECT_EQ(s.getInt(5), 0);
    EXPECT_EQ(s.getInt(6), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // written directly as one.
    EXPECT_EQ(s.getInt(7), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(s.getDouble(1), -12.0);
    EXPECT_DOUBLE_EQ(s.getDouble(2), 0.0);
    EXPECT_DOUBLE_EQ(s.getDouble(4), 350.0);
    EXPECT_DOUBLE_EQ(s.getDouble(9), 0.0);
}

TEST(GPSSentenceC, TimeFromField) {
    // A GST line carries no date, so the clock is set to make the expected year, month and day
    // fixed.
    platform::VirtualClock oClock(1555029596000LL);  // 2019-04-12 00:39:56 UTC
    struct CaseT {
        const char* pszField;
        uint16_t nHour, nMinute, nSecond;
    };
    // The first six characters are read as three pairs, each by its leading digits: "1a3b5c" gives
    // 1, 3 and 5, and "ab" gives 0. Fewer than six characters leave the clock's own 00:39:56 in
    // place, so a short field yields the current time and not midnight.
    const CaseT aCases[] = {
        {"123456", 12, 34, 56},
        {"123456.00", 12, 34, 56},
        {"ab3456", 0, 34, 56},
        {"1a3b5c", 1, 3, 5},
        {"12345", 0, 39, 56},
        {"", 0, 39, 56},
    };
    for (const CaseT& c : aCases) {
        const GPSSentenceC s(std::string("$GPGST,") + c.pszField + ",1");
        platform::SystemTimeT st;
        const platform::SystemTimeT stResult = s.getTime(st, 1);
        EXPECT_EQ(st.nHour, c.nHour) << c.pszField;
        EXPECT_EQ(st.nMinute, c.nMinute) << c.pszField;
        EXPECT_EQ(st.nSecond, c.nSecond) << c.pszField;
        EXPECT_EQ(st.nYear, 2019);
        EXPECT_EQ(st.nMonth, 4);
        EXPECT_EQ(st.nDay, 12);
        // The result is both written to the argument and returned, and the two must agree.
        EXPECT_EQ(stResult.nHour, st.nHour);
    }
}

TEST(GPSSentenceC, TimeKeepsTheLocalDate) {
    platform::VirtualClock oClock(1555008000000LL);  // 2019-04-11 18:40:00 UTC, 02:40 on the 12th at UTC+8
    platform::TimeZoneInfoT oZone;
    // The bias is in minutes and is added to local time to get UTC, so -480 means eight hours
    // ahead.
    oZone.nBias = -480;
    ASSERT_TRUE(platform::SetTimeZoneInfo(oZone));
    platform::SystemTimeT st;
    (void)GPSSentenceC("$GPZDA,183959.00,11,04,2019,00,00").getTime(st, 1);
    // The day is the clock's local one, 12, although the line's own date field says 11. Hour and
    // minute are taken from the field as they stand, with no shift to the local zone.
    EXPECT_EQ(st.nDay, 12);
    EXPECT_EQ(st.nHour, 18);
    EXPECT_EQ(st.nMinute, 39);
}

TEST(GPSSentenceC, BuildsLineWithCrc) {
    GPSSentenceC s("#BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;SOL_COMPUTED");
    s.appendField("NARROW_INT");
    s.appendDouble(51.11635910984);
    s.appendInt(-7);
    // Each append puts a comma before its value, and appendDouble writes three decimals, so
    // 51.11635910984 becomes 51.116.
    EXPECT_EQ(s.getText().str(),
              "#BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;SOL_COMPUTED,NARROW_INT,"
              "51.116,-7");

    // The published log rebuilt: upper case, no leading zeros (its CRC is 0x072421c0).
    std::string sBody(kBestPos);
    // Cut before the '*' so that appendChecksum covers the same bytes as the published CRC. It
    // also adds the '*' and the line end, so it has to be the last append.
    sBody.resize(sBody.find('*'));
    GPSSentenceC oLog(sBody);
    oLog.appendChecksum();
    EXPECT_EQ(oLog.getText().str(), sBody + "*72421C0\r\n");
}

}  // namespace
