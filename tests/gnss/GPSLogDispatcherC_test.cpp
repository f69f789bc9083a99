/*
 * Sends whole lines, written out here or read from recorded receiver logs, through the dispatcher
 * and checks which parser takes them and what it then holds. The dispatcher picks the parser by
 * the name before the first comma and returns it, or null when no parser has that name or the
 * checksum is wrong. The parsers belong to the dispatcher and keep their values between calls, so
 * the decoded values checked here are those left by the latest lines.
 */
#include "gnss/GPSLogDispatcherC.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "GnssTestSupport.h"
#include "gnss/BestPosParserC.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GgaParserC.h"
#include "gnss/GlGsvParserC.h"
#include "gnss/GsaParserC.h"
#include "gnss/GstParserC.h"
#include "gnss/GsvParserC.h"
#include "gnss/PsrDopParserC.h"
#include "gnss/RefStationParserC.h"
#include "gnss/ZdaParserC.h"

namespace {

using gnsstest::BoardLines;
using gnsstest::FakeEnvironmentC;

// Must list the same names as the dispatcher's registry: a name added there but not here would
// make its accepted lines count as unexpected.
const std::set<std::string> kRegistered = {"GPGGA", "GPGSV", "GPGSA", "GNGSA", "GPZDA",  "GLGSA",
                                           "GPGST", "GLGSV", "BESTPOSA", "PSRDOPA", "REFSTATIONINFOA"};

// The name between the first character and the first comma, and whether the line's own
// checksum matches or is absent, worked out here independently of the library.
std::string NameOf(const std::string& sLine) {
    const size_t nComma = sLine.find(',');
    // A line that starts "5,34" also gives an empty name, since nothing stands between its first
    // character and the comma.
    return nComma == std::string::npos || nComma == 0 ? std::string() : sLine.substr(1, nComma - 1);
}

bool ChecksumMatchesOrAbsent(const std::string& sLine) {
    const size_t nStar = sLine.rfind('*');
    // A line with no star, or with nothing after it, counts as having no checksum, and its parser
    // is expected to take it.
    if (nStar == std::string::npos || nStar + 1 == sLine.size()) {
        return true;
    }
    const std::string sGiven = sLine.substr(nStar + 1);
    char ac[16];
    // Lines that start with # carry an eight-digit CRC, the others a two-digit XOR; both are
    // printed in lower case to match sLower.
    if (sLine[0] == '#') {
        std::snprintf(ac, sizeof(ac), "%08x", gnsstest::NovatelCrc(sLine));
    } else {
        std::snprintf(ac, sizeof(ac), "%02x", gnsstest::NmeaXor(sLine));
    }
    std::string sLower = sGiven;
    for (char& c : sLower) {
        // tolower needs a value in the range of unsigned char; a plain char above 0x7F may be
        // negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return sLower == ac;
}

// Every line of every recorded log: a registered name with a matching or absent checksum is
// taken by the parser of its name; a mismatch, or a name the registry lacks, finds no parser.
TEST(GPSLogDispatcherC, RecordedLogsAcceptedAndRefused) {
    const char* apszFiles[] = {"novatel-ascii.txt", "nmea-polarx2.nmea", "nmea-zedf9p-gn.nmea",
                               "nmea-isync-collisions.nmea"};
    FakeEnvironmentC oEnv;
    // One dispatcher takes all files in turn, so state left by earlier lines must not decide
    // whether a later one is accepted.
    GPSLogDispatcherC oDispatcher(&oEnv);
    int nTaken = 0;
    int nRefused = 0;
    std::set<std::string> oNamesTaken;
    for (const char* pszFile : apszFiles) {
        const std::vector<std::string> vLines = BoardLines(pszFile);
        ASSERT_FALSE(vLines.empty()) << pszFile;
        for (const std::string& sLine : vLines) {
            const std::string sName = NameOf(sLine);
            const bool bRegistered = kRegistered.count(sName) != 0;
            const bool bExpected = bRegistered && ChecksumMatchesOrAbsent(sLine);
            const GPSLogParserC* pParser = oDispatcher.dispatch(GPSSentenceC(sLine));
            EXPECT_EQ(pParser != nullptr, bExpected) << pszFile << ": " << sLine;
            if (pParser != nullptr) {
                ++nTaken;
                oNamesTaken.insert(sName);
            } else if (bRegistered) {
                // Unregistered names are left out, so this counts the lines that have a parser but
                // were refused.
                ++nRefused;
            }
        }
    }
    // Both kinds of outcome occurred: the negative PSRDOPA and the broken GPGSV are refused.
    EXPECT_EQ(nRefused, 2);
    // Guards against a run that passes because hardly any line was taken. GLGSA is registered but
    // absent from the set below, as no recorded line of that name is taken.
    EXPECT_GT(nTaken, 100);
    EXPECT_EQ(oNamesTaken, (std::set<std::string>{"GPGGA", "GPGSV", "GPGSA", "GNGSA", "GPZDA", "GLGSV", "GPGST",
                                                   "BESTPOSA", "PSRDOPA", "REFSTATIONINFOA"}));
}

TEST(GPSLogDispatcherC, BrokenSentenceAndItsTailRefused) {
    GPSLogDispatcherC oDispatcher;
    // A GSV sentence cut off by the start of another. The name up to the first comma is still
    // GPGSV, so the GSV parser gets the line, but the checksum at the end does not match the
    // joined text.
    EXPECT_EQ(oDispatcher.dispatch(GPSSentenceC(
                  "$GPGSV,4,1,15,02,11,115,36,0$PTNTA,20160203131539,2,T4,000000066,+107,3,0,3*18")),
              nullptr);
    EXPECT_EQ(oDispatcher.getGsvParser().getError().str(), "GSV,Invalid Checksum");
    // The rest of the cut sentence has only one character before its first comma, so its name is
    // empty.
    EXPECT_EQ(oDispatcher.dispatch(GPSSentenceC("5,34,060,48,07,00,023,,13,56,090,49*71")), nullptr);
}

TEST(GPSLogDispatcherC, UnregisteredNamesFindNoParser) {
    // Names must match in full: GNGGA and GNZDA do not reach the GGA and ZDA parsers that take the
    // GP forms, and PSRDOP2A is not taken for PSRDOPA. The last two lines have no comma, so they
    // yield no name.
    const char* apszLines[] = {
        "$GNGGA,003956.00,4552.65403,S,17030.00668,E,1,12,0.64,14.2,M,1.8,M,,*56",
        "$GNZDA,003956.00,12,04,2019,00,00*7C",
        "$GAGSV,3,3,09,33,62,034,08,7*41",
        "$GPRMC,131519.00,A,4153.85990,N,08738.63638,W,0.048,,030216,,,D*61",
        "$PTNTA,20160203131536,2,T4,000000066,+108,3,0,3*18",
        "#VERSIONA,COM1,0,71.5,FINESTEERING,1362,340308.478,00000008,3681,2291;1,GPSCARD*5e8df6e0",
        "#PSRDOP2A,USB1,0,18.5,FINESTEERING,2209,511740.000,02000020,0802,16809;1.8150,1.6190,0.8940,1.3490,1,GPS,"
        "0.8220*2a32bc78",
        "$GPGGA",
        "",
    };
    FakeEnvironmentC oEnv;
    GPSLogDispatcherC oDispatcher(&oEnv);
    for (const char* psz : apszLines) {
        EXPECT_EQ(oDispatcher.dispatch(GPSSentenceC(psz)), nullptr) << psz;
    }
    // The parsers checked here still hold zero or empty values, and no LED was set.
    EXPECT_EQ(oDispatcher.getGgaParser().getQuality(), 0);
    EXPECT_EQ(oDispatcher.getZdaParser().getTimeText().str(), "");
    EXPECT_EQ(oDispatcher.getBestPosParser().getPosPayload().str(), "");
    EXPECT_TRUE(oEnv.m_vLedModes.empty());
}

TEST(GPSLogDispatcherC, ParsersByNameAndId) {
    struct CaseT {
        const char* pszLine;
        int32_t nId;
        int32_t nMask;
        const char* pszName;
    };
    // The mask is 1 shifted left by the id: id 2 gives 4, id 12 gives 4096. GPGSA and GNGSA share
    // id 4, while GLGSA has an id of its own. The lines with no star are accepted even though most
    // of their fields are missing.
    const CaseT aCases[] = {
        {"$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA*60", 2, 4, "GGA"},
        {"$GPGSV,1,1,00,,,,*79", 3, 8, "GSV"},
        {"$GPGSA,A,3,20,29,13,15,21,05,18,02,51,26,16,30,1.62,0.95,1.31*0E", 4, 16, "GSA"},
        {"$GNGSA,A,3,82,66,81,,,,,,,,,,1.05,0.64,0.83,2*0C", 4, 16, "GSA"},
        {"$GPZDA,131519.00,03,02,2016,00,00*6C", 5, 32, "ZDA"},
        {"$GLGSA,A,3,65,66", 6, 64, "GLGSA"},
        {"$GLGSV,3,3,10,87,14,030,,88,62,024,,3*70", 7, 128, "GLGSV"},
        {"$GPGST,131519.00,11,,,,0.70,0.49,1.1*53", 11, 2048, "GPGST"},
        {"#BESTPOSA,COM1;SOL_COMPUTED,SINGLE", 9, 512, "BESTPOSA"},
        {"#PSRDOPA,COM1;1,1,1,1,1,5,0", 10, 1024, "PSRDOPA"},
        {"#REFSTATIONINFOA,COM1;1,2,3", 12, 4096, "REFSTATIONINFOA"},
    };
    FakeEnvironmentC oEnv;
    GPSLogDispatcherC oDispatcher(&oEnv);
    for (const CaseT& c : aCases) {
        GPSLogParserC* pParser = oDispatcher.dispatch(GPSSentenceC(c.pszLine));
        ASSERT_NE(pParser, nullptr) << c.pszLine;
        EXPECT_EQ(pParser->getId(), c.nId);
        EXPECT_EQ(pParser->getMask(), c.nMask);
        EXPECT_EQ(pParser->getName().str(), c.pszName);
    }
    // Both GSA keys reach the one GSA parser.
    EXPECT_EQ(oDispatcher.dispatch(GPSSentenceC("$GPGSA,A,3")), &oDispatcher.getGsaParser());
    EXPECT_EQ(oDispatcher.dispatch(GPSSentenceC("$GNGSA,A,3")), &oDispatcher.getGsaParser());
    EXPECT_EQ(oDispatcher.getGsaParser().getCombined(), 1);
}

// The values the published lines hold, read back through the registry's parsers.
TEST(GPSLogDispatcherC, DecodedValuesOfRecordedLogs) {
    FakeEnvironmentC oEnv;
    GPSLogDispatcherC oDispatcher(&oEnv);
    for (const std::string& sLine : BoardLines("novatel-ascii.txt")) {
        // Only chosen lines are sent, because a later line of the same name would overwrite the
        // values checked below.
        if (sLine.starts_with("#BESTPOSA,COM3") || sLine.starts_with("#REFSTATIONINFOA") ||
            (sLine.starts_with("#PSRDOPA") && sLine.find("0.6190") != std::string::npos)) {
            ASSERT_NE(oDispatcher.dispatch(GPSSentenceC(sLine)), nullptr) << sLine;
        }
    }
    const BestPosParserC& oBestPos = oDispatcher.getBestPosParser();
    EXPECT_DOUBLE_EQ(oBestPos.getLatitude(), 43.53992300910);
    EXPECT_DOUBLE_EQ(oBestPos.getLongitude(), 1.36001953486);
    EXPECT_DOUBLE_EQ(oBestPos.getHeight(), 163.9472);
    EXPECT_EQ(oBestPos.getQuality(), POS_QUALITY_RTK_FIXED);
    EXPECT_EQ(oBestPos.getSatellitesTracked(), 14);
    EXPECT_EQ(oBestPos.getSatellitesInSolution(), 13);
    EXPECT_DOUBLE_EQ(oBestPos.getDifferentialAge(), 48.0);
    EXPECT_EQ(oEnv.m_vLedModes.back(), 4);
    EXPECT_DOUBLE_EQ(oDispatcher.getPsrDopParser().getPdop(), 1.2210);
    EXPECT_EQ(oDispatcher.getPsrDopParser().getSatelliteCount(), 17);
    EXPECT_DOUBLE_EQ(oDispatcher.getRefStationParser().getHeight(), 1081.916599573);

    std::vector<std::string> vPolarx = BoardLines("nmea-polarx2.nmea");
    for (const std::string& sLine : vPolarx) {
        static_cast<void>(oDispatcher.dispatch(GPSSentenceC(sLine)));
    }
    const GgaParserC& oGga = oDispatcher.getGgaParser();
    EXPECT_EQ(oGga.getQuality(), 1);
    EXPECT_EQ(oGga.getSatellites(), 3);
    EXPECT_DOUBLE_EQ(oGga.getHdop(), 10.5);
    // GGA latitude stays in degrees and minutes, here 38 degrees 44.23907 minutes, while BESTPOSA
    // above gives plain degrees.
    EXPECT_DOUBLE_EQ(oGga.getLatitude(), 3844.23907);
    EXPECT_EQ(oGga.getFieldText(9).str(), "");
    const ZdaParserC& oZda = oDispatcher.getZdaParser();
    EXPECT_EQ(oZda.getTimeText().str(), "112301.00");
    EXPECT_EQ(oZda.getYear(), 2012);
    EXPECT_EQ(oDispatcher.getZdaParser().getUtcTime().nMinute, 23);
    EXPECT_EQ(oDispatcher.getGsaParser().getFixType(), 2);
    EXPECT_DOUBLE_EQ(oDispatcher.getGsaParser().getPdop(), 10.5);
    EXPECT_EQ(oDispatcher.getGsvParser().getSatellitesInView(), 17);
    // A GSV sentence carries up to four satellites, so index 5 comes from the second sentence and
    // index 16 from the fifth: the records add up over a group. With 17 in view the last index is
    // 16, and index 17 gives a record with number 0.
    EXPECT_EQ(oDispatcher.getGsvParser().getRecord(5).getNumber(), 10);
    EXPECT_EQ(oDispatcher.getGsvParser().getRecord(5).getSnr(), 43);
    EXPECT_EQ(oDispatcher.getGsvParser().getRecord(16).getNumber(), 50);
    EXPECT_EQ(oDispatcher.getGsvParser().getRecord(17).getNumber(), 0);
    EXPECT_FLOAT_EQ(oDispatcher.getGstParser().getLatitudeDeviation(), 331.810f);
    EXPECT_FLOAT_EQ(oDispatcher.getGstParser().getLongitudeDeviation(), 10.910f);

    // The same dispatcher goes on, so the values of this log replace those of the one before.
    // GPGSV and GLGSV have separate parsers, so both can hold a record 8 at the same time.
    for (const std::string& sLine : BoardLines("nmea-zedf9p-gn.nmea")) {
        static_cast<void>(oDispatcher.dispatch(GPSSentenceC(sLine)));
    }
    EXPECT_EQ(oDispatcher.getGsaParser().getCombined(), 1);
    EXPECT_DOUBLE_EQ(oDispatcher.getGsaParser().getHdop(), 0.71);
    EXPECT_EQ(oDispatcher.getGlGsvParser().getSatellitesInView(), 10);
    EXPECT_EQ(oDispatcher.getGlGsvParser().getRecord(8).getNumber(), 87);
    EXPECT_EQ(oDispatcher.getGsvParser().getRecord(8).getNumber(), 26);
}

}  // namespace
