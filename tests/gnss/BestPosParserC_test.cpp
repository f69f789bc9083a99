/*
 * Feeds complete BESTPOSA lines to the parser and checks what it decodes, the quality it derives,
 * the payload text it builds and the LED modes it sets. Most tests change some fields of a default
 * log, which MakeLog turns into a line with a CRC, while a fake environment supplies a height
 * offset and the recording state and records the LED calls. The last LED mode is shared by all
 * parsers in the process, so tests that expect particular LED calls first bring it to a known
 * state.
 */
#include "gnss/BestPosParserC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"

namespace {

using gnsstest::FakeEnvironmentC;
using gnsstest::WithCrc;

// The default log is an integer solution with small deviations and eight satellites, which the
// parser rates as RTK fixed. A test overrides just the fields it is about. The members are
// pointers, so the text they point to must outlive the log.
struct LogT {
    const char* pszStatus = "SOL_COMPUTED";
    const char* pszType = "NARROW_INT";
    const char* pszLatitude = "51.11635910984";
    const char* pszLongitude = "-114.03833105168";
    const char* pszDeviations = "0.0135,0.0084,0.0172";
    const char* pszSolutionAge = "0.000";
    int nTracked = 8;
};

// The fixed parts matter to the expected payloads: height 1063.8416 and undulation -16.2712 add up
// to 1047.5704. WithCrc comes last, over the finished text.
std::string MakeLog(const LogT& l) {
    return WithCrc(std::string("#BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;") +
                   l.pszStatus + "," + l.pszType + "," + l.pszLatitude + "," + l.pszLongitude +
                   ",1063.8416,-16.2712,WGS84," + l.pszDeviations + ",\"AAAA\",1.000," + l.pszSolutionAge + "," +
                   std::to_string(l.nTracked) + ",8,8,8,0,01,0,03");
}

// Sets the process-wide LED mode to 0 (no satellites tracked), then forgets what was recorded,
// so that a test sees the LED calls of its own lines whatever ran before it in the process.
void PrimeLedOff(FakeEnvironmentC& oEnv) {
    LogT l;
    // No satellites tracked means mode 0 whatever the quality. Whether this parse records a call
    // depends on the mode left by earlier tests, hence the clear below.
    l.nTracked = 0;
    BestPosParserC oParser(&oEnv);
    ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
    oEnv.m_vLedModes.clear();
}

const char kPublishedSingle[] =
    "#BESTPOSA,SPECIAL,0,72.5,FINESTEERING,2000,202512.000,02000020,b1f6,32768;SOL_COMPUTED,SINGLE,17.44306884140,"
    "78.37411522222,649.8119,-76.8000,WGS84,0.9206,1.0236,1.9887,\"\",0.000,0.000,34,34,34,34,00,06,39,33*42d4f5cc";

TEST(BestPosParserC, DecodesPublishedLog) {
    FakeEnvironmentC oEnv;
    BestPosParserC oParser(&oEnv);
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublishedSingle)));
    EXPECT_EQ(oParser.getSolutionStatus().str(), "SOL_COMPUTED");
    EXPECT_EQ(oParser.getPositionType().str(), "SINGLE");
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 17.44306884140);
    EXPECT_DOUBLE_EQ(oParser.getLongitude(), 78.37411522222);
    EXPECT_DOUBLE_EQ(oParser.getHeight(), 649.8119);
    EXPECT_DOUBLE_EQ(oParser.getUndulation(), -76.8);
    EXPECT_EQ(oParser.getDatum().str(), "WGS84");
    EXPECT_DOUBLE_EQ(oParser.getLatitudeDeviation(), 0.9206);
    EXPECT_DOUBLE_EQ(oParser.getLongitudeDeviation(), 1.0236);
    EXPECT_DOUBLE_EQ(oParser.getHeightDeviation(), 1.9887);
    // Quotes stay in the station id, so an empty id is two characters long.
    EXPECT_EQ(oParser.getStationId().str(), "\"\"");
    EXPECT_DOUBLE_EQ(oParser.getDifferentialAge(), 0.0);
    EXPECT_DOUBLE_EQ(oParser.getSolutionAge(), 0.0);
    EXPECT_EQ(oParser.getSatellitesTracked(), 34);
    EXPECT_EQ(oParser.getSatellitesInSolution(), 34);
    EXPECT_EQ(oParser.getField16().str(), "34");
    EXPECT_EQ(oParser.getField17().str(), "34");
    EXPECT_EQ(oParser.getQuality(), POS_QUALITY_SINGLE);
    // The payload holds degrees and minutes: 17.44306884140 becomes 17 * 100 + 0.44306884140 * 60
    // = 1726.5841304840. Its height is the log's height plus the undulation, 649.8119 - 76.8000 =
    // 573.0119. The fourth value is the quality, 3 for SINGLE.
    EXPECT_EQ(oParser.getPosPayload().str(),
              "00,0,0,3,0,0,0,0,1726.5841304840,7822.4469133332,573.0119,0.9206,1.0236,1.9887");
}

TEST(BestPosParserC, QualityTable) {
    struct CaseT {
        const char* pszStatus;
        const char* pszType;
        const char* pszDeviations;
        const char* pszSolutionAge;
        int32_t nQuality;
    };
    // Integer types are rated by their deviations: the row with status INSUFFICIENT_OBS and age
    // 5.000 is still fixed. The rows fit a limit of 0.1 on the height and on the combined
    // horizontal deviation: 0.08 and 0.07 give about 0.106 and so FLOAT, while exactly 0.1 still
    // passes. SINGLE needs SOL_COMPUTED and loses its rating at age 1.500. For FIXEDPOS,
    // FIXEDHEIGHT and NONE the status decides.
    const CaseT aCases[] = {
        {"SOL_COMPUTED", "NARROW_INT", "0.05,0.05,0.05", "0.000", POS_QUALITY_RTK_FIXED},
        {"SOL_COMPUTED", "NARROW_INT", "0.05,0.05,0.2", "0.000", POS_QUALITY_FLOAT},
        {"SOL_COMPUTED", "WIDE_INT", "0.08,0.07,0.05", "0.000", POS_QUALITY_FLOAT},
        {"SOL_COMPUTED", "L1_INT", "0.1,0.0,0.1", "0.000", POS_QUALITY_RTK_FIXED},
        {"INSUFFICIENT_OBS", "L1_INT", "0.01,0.01,0.01", "5.000", POS_QUALITY_RTK_FIXED},
        {"SOL_COMPUTED", "SINGLE", "1.0,1.0,2.0", "0.000", POS_QUALITY_SINGLE},
        {"SOL_COMPUTED", "SINGLE", "1.0,1.0,2.0", "1.500", POS_QUALITY_OTHER},
        {"COLD_START", "SINGLE", "1.0,1.0,2.0", "0.000", POS_QUALITY_OTHER},
        {"SOL_COMPUTED", "SBAS", "1.0,1.0,2.0", "0.000", POS_QUALITY_SINGLE},
        {"SOL_COMPUTED", "WAAS", "1.0,1.0,2.0", "0.000", POS_QUALITY_SINGLE},
        {"SOL_COMPUTED", "DOPPLER_VELOCITY", "1.0,1.0,2.0", "0.000", POS_QUALITY_SINGLE},
        {"SOL_COMPUTED", "OMNISTAR_XP", "1.0,1.0,2.0", "2.000", POS_QUALITY_OTHER},
        {"SOL_COMPUTED", "FIXEDPOS", "0,0,0", "0.000", POS_QUALITY_FIXED_POSITION},
        {"SOL_COMPUTED", "FIXEDHEIGHT", "0,0,0", "0.000", POS_QUALITY_FIXED_POSITION},
        {"NOT_A_STATUS", "FIXEDPOS", "0,0,0", "0.000", POS_QUALITY_INVALID},
        {"INTEGRITY_WARNING", "FIXEDPOS", "0,0,0", "0.000", POS_QUALITY_INTEGRITY_WARNING},
        {"PENDING", "FIXEDHEIGHT", "0,0,0", "0.000", POS_QUALITY_FIXED_PENDING},
        {"COLD_START", "FIXEDPOS", "0,0,0", "0.000", POS_QUALITY_INVALID},
        {"INVALID_FIX", "NONE", "0,0,0", "0.000", POS_QUALITY_INVALID},
        {"INSUFFICIENT_OBS", "NONE", "0,0,0", "0.000", POS_QUALITY_NONE},
        {"SOL_COMPUTED", "PSRDIFF", "0.5,0.5,0.9", "0.000", POS_QUALITY_FLOAT},
        {"SOL_COMPUTED", "NARROW_FLOAT", "0.02,0.02,0.03", "0.000", POS_QUALITY_FLOAT},
    };
    for (const CaseT& c : aCases) {
        // Each row gets a new parser, since a parser keeps its quality from one line to the next
        // when the type is unknown.
        FakeEnvironmentC oEnv;
        BestPosParserC oParser(&oEnv);
        LogT l;
        l.pszStatus = c.pszStatus;
        l.pszType = c.pszType;
        l.pszDeviations = c.pszDeviations;
        l.pszSolutionAge = c.pszSolutionAge;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l)))) << c.pszType;
        EXPECT_EQ(oParser.getQuality(), c.nQuality) << c.pszStatus << " " << c.pszType << " " << c.pszDeviations;
    }
}

TEST(BestPosParserC, UnknownPositionTypeKeepsQuality) {
    FakeEnvironmentC oEnv;
    BestPosParserC oParser(&oEnv);
    LogT l;
    l.pszDeviations = "0.01,0.01,0.01";
    // Brings the quality to a value other than 0, so that keeping it can be told from resetting
    // it.
    ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
    ASSERT_EQ(oParser.getQuality(), POS_QUALITY_RTK_FIXED);
    l.pszType = "PPP";
    // The latitude differs from the first line's so that the payload shows which line it came
    // from; -31.5 degrees becomes -(31 * 100 + 30) = -3130.
    l.pszLatitude = "-31.5";
    ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
    EXPECT_EQ(oParser.getQuality(), POS_QUALITY_RTK_FIXED);
    // The payload is still rebuilt from the new line.
    EXPECT_EQ(oParser.getPosPayload().str().substr(0, 33), "00,0,0,2,0,0,0,0,-3130.0000000000");
}

TEST(BestPosParserC, PosLedTable) {
    struct CaseT {
        const char* pszType;
        const char* pszDeviations;
        int nTracked;
        int32_t nLed;
    };
    // The order of the rows counts, as a mode equal to that of the row before is not set again:
    // FIXEDPOS repeats mode 2 after SINGLE and must record nothing. The satellite count goes
    // before the quality, so a fixed solution gives 1 with three tracked and 0 with none.
    const CaseT aCases[] = {
        {"NARROW_INT", "0.05,0.05,0.05", 8, 4},  // quality 2
        {"NARROW_INT", "0.05,0.05,0.2", 8, 3},   // quality 253
        {"SINGLE", "1,1,1", 8, 2},               // quality 3
        {"FIXEDPOS", "0,0,0", 4, 2},             // quality 4
        {"NARROW_INT", "0.05,0.05,0.05", 3, 1},  // fewer than four tracked
        {"NARROW_INT", "0.05,0.05,0.05", 0, 0},  // none tracked
        {"OMNISTAR", "1,1,1", 8, 2},             // quality 3
        {"NONE", "0,0,0", 8, 1},                 // quality 0
        {"PSRDIFF", "1,1,1", 5, 3},              // quality 253
    };
    FakeEnvironmentC oEnv;
    PrimeLedOff(oEnv);
    BestPosParserC oParser(&oEnv);
    // Matches the mode 0 that PrimeLedOff has just left behind.
    int32_t nLast = 0;
    for (const CaseT& c : aCases) {
        LogT l;
        l.pszType = c.pszType;
        l.pszDeviations = c.pszDeviations;
        l.nTracked = c.nTracked;
        oEnv.m_vLedModes.clear();
        ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
        if (c.nLed == nLast) {
            EXPECT_TRUE(oEnv.m_vLedModes.empty()) << c.pszType << " " << c.nTracked;
        } else {
            EXPECT_EQ(oEnv.m_vLedModes, std::vector<int32_t>{c.nLed}) << c.pszType << " " << c.nTracked;
        }
        nLast = c.nLed;
    }
}

// The last LED mode is one value for the whole process: a second parser setting the same mode
// does not set the LED again.
TEST(BestPosParserC, SameLedModeSetOnce) {
    FakeEnvironmentC oEnv;
    PrimeLedOff(oEnv);
    BestPosParserC oFirst(&oEnv);
    BestPosParserC oSecond(&oEnv);
    LogT l;
    l.pszDeviations = "0.01,0.01,0.01";
    ASSERT_TRUE(oFirst.parse(GPSSentenceC(MakeLog(l))));
    ASSERT_TRUE(oFirst.parse(GPSSentenceC(MakeLog(l))));
    ASSERT_TRUE(oSecond.parse(GPSSentenceC(MakeLog(l))));
    EXPECT_EQ(oEnv.m_vLedModes, std::vector<int32_t>{4});
}

TEST(BestPosParserC, PayloadTable) {
    struct CaseT {
        const char* pszLatitude;
        const char* pszLongitude;
        double dPhaseCenter;
        bool bRecording;
        const char* pszPayload;
    };
    // The environment's height is taken off: 1063.8416 - 16.2712 - 2.0 = 1045.5704. The second
    // value turns to 1 while recording. Longitude 0.5 gives 30.0000000000, with no digits for the
    // zero degrees.
    const CaseT aCases[] = {
        {"51.11635910984", "-114.03833105168", 0.0, false,
         "00,0,0,2,0,0,0,0,5106.9815465904,-11402.2998631008,1047.5704,0.0135,0.0084,0.0172"},
        {"51.11635910984", "-114.03833105168", 2.0, true,
         "00,1,0,2,0,0,0,0,5106.9815465904,-11402.2998631008,1045.5704,0.0135,0.0084,0.0172"},
        {"-31.5", "0.5", 0.0, false, "00,0,0,2,0,0,0,0,-3130.0000000000,30.0000000000,1047.5704,0.0135,0.0084,0.0172"},
    };
    for (const CaseT& c : aCases) {
        FakeEnvironmentC oEnv;
        oEnv.m_dHeight = c.dPhaseCenter;
        oEnv.m_bRecording = c.bRecording;
        BestPosParserC oParser(&oEnv);
        LogT l;
        l.pszLatitude = c.pszLatitude;
        l.pszLongitude = c.pszLongitude;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
        EXPECT_EQ(oParser.getPosPayload().str(), c.pszPayload);
        // Building again from the decoded fields must give the text that parse stored.
        EXPECT_EQ(oParser.buildPosPayload().str(), c.pszPayload);
    }
}

// The log with 23 data fields that a receiver publishes: its CRC is the field after the '*'.
TEST(BestPosParserC, AcceptsLongerPublishedLog) {
    FakeEnvironmentC oEnv;
    BestPosParserC oParser(&oEnv);
    EXPECT_TRUE(oParser.parse(GPSSentenceC(
        "#BESTPOSA,COM1,0,83.5,FINESTEERING,1419,336148.000,02000040,6145,2724;SOL_COMPUTED,SINGLE,51.11636418888,"
        "-114.03832502118,1064.9520,-16.2712,WGS84,1.6961,1.3636,3.6449,\"\",0.000,0.000,8,8,8,8,0,0,0,06,0,"
        "03*f181ad10")));
    // This log has two data fields more than MakeLog writes, so the CRC has no fixed field number,
    // while the leading fields keep their places.
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 51.11636418888);
    EXPECT_EQ(oParser.getSatellitesTracked(), 8);
}

TEST(BestPosParserC, CrcMismatchChangesNothing) {
    FakeEnvironmentC oEnv;
    BestPosParserC oParser(&oEnv);
    LogT l;
    l.pszDeviations = "0.01,0.01,0.01";
    ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
    const std::string sPayload = oParser.getPosPayload().str();
    oEnv.m_vLedModes.clear();

    // Differs from the accepted log in type, latitude and satellite count, so that a value let
    // through before the CRC check would show. Two satellites would also ask for LED mode 1.
    LogT oOther;
    oOther.pszType = "SINGLE";
    oOther.pszLatitude = "10.0";
    oOther.nTracked = 2;
    std::string sBad = MakeLog(oOther);
    // Swaps the last CRC digit for one that surely differs from it.
    sBad.back() = sBad.back() == '0' ? '1' : '0';
    EXPECT_FALSE(oParser.parse(GPSSentenceC(sBad)));
    EXPECT_EQ(oParser.getError().str(), "BESTPOSA,Invalid Checksum");
    EXPECT_EQ(oParser.getQuality(), POS_QUALITY_RTK_FIXED);
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 51.11635910984);
    EXPECT_EQ(oParser.getPosPayload().str(), sPayload);
    EXPECT_TRUE(oEnv.m_vLedModes.empty());
}

TEST(BestPosParserC, ClearAndBoundEnvironment) {
    FakeEnvironmentC oEnv;
    oEnv.m_dHeight = 1.0;
    PrimeLedOff(oEnv);
    GnssEnvironmentC::Bind(&oEnv);
    // Built without an environment, so it uses the bound one, whose height gives 1063.8416 -
    // 16.2712 - 1.0 = 1046.5704.
    BestPosParserC oParser;
    LogT l;
    ASSERT_TRUE(oParser.parse(GPSSentenceC(MakeLog(l))));
    EXPECT_NE(oParser.getPosPayload().str().find(",1046.5704,"), std::string::npos);
    EXPECT_EQ(oEnv.m_vLedModes, std::vector<int32_t>{4});
    // Unbinds before oEnv goes out of scope; the binding would otherwise refer to an object that
    // no longer exists.
    GnssEnvironmentC::Bind(nullptr);

    oParser.clear();
    EXPECT_EQ(oParser.getQuality(), 0);
    EXPECT_EQ(oParser.getSolutionStatus().str(), "");
    EXPECT_EQ(oParser.getStationId().str(), "");
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 0.0);
    EXPECT_EQ(oParser.getSatellitesTracked(), 0);
    // The decoded values are zero after clear, and with the binding gone the 1.0 is no longer
    // taken off the height.
    EXPECT_EQ(oParser.buildPosPayload().str(),
              "00,0,0,0,0,0,0,0,0.0000000000,0.0000000000,0.0000,0.0000,0.0000,0.0000");
}

}  // namespace
