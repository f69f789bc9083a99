// The output functions and the routing of board output: what each kind of line becomes on the
// client links, the GGA/GGALONG split, the GSV placeholders, one-shot and decimated delivery, the
// caches, the clock setting from ZDA, and the binary RAW and LOG blocks. Board output is fed to
// the handler directly, as the packager's dispatch thread does.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// Kept without a line end, so each expected client text has to spell out the CR LF that delivery
// adds.
const std::string kBestPos =
    "#BESTPOSA,COM1,0,83.5,FINESTEERING,1419,336148.000,02000040,6145,2724;SOL_COMPUTED,SINGLE,51.11636418888,"
    "-114.03832502118,1064.9520,-16.2712,WGS84,1.6961,1.3636,3.6449,\"\",0.000,0.000,8,8,8,8,0,0,0,06,0,03*f181ad10";
// 12:34:56 UTC on 24 December 2009, which is 1261658096000 ms since 1970, the value the clock test
// expects.
const std::string kZda = "$GPZDA,123456.00,24,12,2009,00,00*6F";

// Tests register tasks straight with the handler, feed one board line, then compare the exact
// bytes that each client link received.
class TaskOutputs : public taskstest::TasksFixture {
protected:
    // A skip raised in the base SetUp returns only from that function, so without the IsSkipped
    // check the links would still be started for a skipped test.
    void SetUp() override {
        TasksFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        StartLinks();
    }
    // Goes to addTask directly instead of sending a query over the link, so no acknowledgement
    // mixes with the output that the tests compare byte for byte.
    void Add(const std::string& sBody, taskstest::CLIENT_LINK eLink) { (void)m_pHandler->addTask(Task(sBody, eLink)); }
    // One line of board output as the packager's dispatch thread hands it on.
    void Board(const std::string& sLine) { (void)m_pHandler->handleGPSResponse(sLine.c_str()); }
};

}  // namespace

// Lines that arrive without a checksum get "*hh" and CR LF; lines that already carry one get only
// the line end they lack, never a second checksum.
TEST_F(TaskOutputs, OwnSentencesAreClosedAndTheBoardsPassAsTheyAre) {
    // All the subscriptions share one link, so a line handed to two types would show up twice
    // there. GGA and GGALONG are both present, yet each GGA line is expected once.
    for (const char* pszQuery :
         {"PQDUQ,POS,0,4", "PQDUQ,TPV,0,4,0", "PQDUQ,GGA,0,4", "PQDUQ,GGALONG,0,4", "PQDUQ,ZDA,0,4", "PQDUQ,GSV,0,4",
          "PQDUQ,DOP,0,201", "PQDUQ,RTD,0,4", "PQDUQ,RTP,0,201,0"}) {
        Add(pszQuery, LINK_UART);
    }
    // An empty sClient means that the line must reach nobody.
    struct CaseT {
        const char* pszCase;
        std::string sLine;    // as the board or the packager gives it
        std::string sClient;  // what the subscriber receives
    };
    const std::string sGngga = "$GNGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*45";
    // The closed TPV row comes in with its checksum and CR LF and must leave unchanged. The last
    // two rows have a head that matches no output type and are dropped, although the link holds
    // nine subscriptions.
    const CaseT aCases[] = {
        {"BESTPOSA line", kBestPos, kBestPos + "\r\n"},
        {"board NMEA", "$GPGSV,3,1,11,10,63,137,17,07,61,098,15,05,59,290,20,08,54,157,30*70",
         "$GPGSV,3,1,11,10,63,137,17,07,61,098,15,05,59,290,20,08,54,157,30*70\r\n"},
        {"board ZDA", kZda, kZda + "\r\n"},
        {"built GGA", "$GPGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,",
         AppendNmeaChecksum("$GPGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,")},
        {"unparsed GNGGA with its checksum", sGngga, sGngga + "\r\n"},
        {"TPV", "$PQDUR,TPV,092725.00,240312,00,0,0,1", AppendNmeaChecksum("$PQDUR,TPV,092725.00,240312,00,0,0,1")},
        {"DOP", "$PQDUR,DOP,1.0000,2.0000,3.0000", AppendNmeaChecksum("$PQDUR,DOP,1.0000,2.0000,3.0000")},
        {"RTD", "$PQDUR,RTD,0,-1,1,0,0,0", AppendNmeaChecksum("$PQDUR,RTD,0,-1,1,0,0,0")},
        {"RTP", "$PQDUR,RTP,0,0,0,1.5,2.5,3.000", AppendNmeaChecksum("$PQDUR,RTP,0,0,0,1.5,2.5,3.000")},
        {"closed TPV", AppendNmeaChecksum("$PQDUR,TPV,1"), AppendNmeaChecksum("$PQDUR,TPV,1")},
        {"type without row", "$GPXYZ,1,2*00", ""},
        {"short head", "$GPA,1,2", ""},
    };
    for (const CaseT& c : aCases) {
        Board(c.sLine);
        // Received also empties the link, so each case sees only its own output.
        EXPECT_EQ(Received(LINK_UART), c.sClient) << c.pszCase;
    }
}

// GGA goes to the cable and GGALONG to Bluetooth, so the link that receives a line shows which
// type was chosen.
TEST_F(TaskOutputs, GgaAndGgaLongAreToldApartByTheLatitude) {
    Add("PQDUQ,GGA,0,4", LINK_UART);
    Add("PQDUQ,GGALONG,0,4", LINK_BT);
    struct CaseT {
        const char* pszLine;
        bool bGga;
        bool bGgaLong;
    };
    // The results fit a count of the characters after the latitude's dot, or of the whole field
    // when it has no dot: up to four make GGA, more make GGALONG. So 3844.2401 (four) and 3844
    // (four) are GGA, while 3844.24011 (five) and 38442 (five) are GGALONG. A line that ends
    // before the latitude is neither.
    const CaseT aCases[] = {
        {"$GPGGA,112257.00,3844.2401,N,00908.4382,W,1,03,10.5,,,,,,", true, false},
        // Five decimals in the time field decide nothing.
        {"$GPGGA,112257.00000,3844.2401,N,00908.4382,W,1,03,10.5,,,,,,", true, false},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,", false, true},
        {"$GPGGA,112257.00,3844.2401123,N,00908.4382812,W,4,12,0.8,,,,,,", false, true},
        {"$GPGGA,112257,38442,N,00908,W,1,03,10.5,,,,,,", false, true},
        {"$GPGGA,112257,3844,N,00908,W,1,03,10.5,,,,,,", true, false},
        {"$GPGGA,112257.00", false, false},
    };
    for (const CaseT& c : aCases) {
        Board(c.pszLine);
        EXPECT_EQ(Received(LINK_UART), c.bGga ? AppendNmeaChecksum(c.pszLine) : "") << c.pszLine;
        EXPECT_EQ(Received(LINK_BT), c.bGgaLong ? AppendNmeaChecksum(c.pszLine) : "") << c.pszLine;
    }
}

// With an empty latitude the decimals can't tell the two types apart, so the time field does: the
// first line of an epoch goes to GGA, its repeat to GGALONG, and a third is dropped.
TEST_F(TaskOutputs, NoFixEpochReachesGgaAndGgaLongAtMostOnceEach) {
    Add("PQDUQ,GGA,0,4", LINK_UART);
    Add("PQDUQ,GGALONG,0,4", LINK_BT);
    // Without a fix the board's GPGGA and GPGGALONG logs give the same line.
    const std::string sEpoch1 = "$GPGGA,112258.00,,,,,0,00,99.99,,,,,,";
    const std::string sEpoch2 = "$GPGGA,112259.00,,,,,0,00,99.99,,,,,,";
    const std::string sNoTime = "$GPGGA,,,,,,0,00,99.99,,,,,,";
    struct StepT {
        const std::string* pLine;
        bool bGga;
        bool bGgaLong;
    };
    // 112258.00 comes three times: GGA, GGALONG, nobody. The new time 112259.00 starts again at
    // GGA. Lines with an empty time can't be matched as repeats, so both of them go to GGA.
    const StepT aSteps[] = {
        {&sEpoch1, true, false}, {&sEpoch1, false, true}, {&sEpoch1, false, false}, {&sEpoch2, true, false},
        {&sEpoch2, false, true}, {&sNoTime, true, false}, {&sNoTime, true, false},
    };
    for (size_t i = 0; i < std::size(aSteps); ++i) {
        Board(*aSteps[i].pLine);
        EXPECT_EQ(Received(LINK_UART), aSteps[i].bGga ? AppendNmeaChecksum(*aSteps[i].pLine) : "") << "step " << i;
        EXPECT_EQ(Received(LINK_BT), aSteps[i].bGgaLong ? AppendNmeaChecksum(*aSteps[i].pLine) : "") << "step " << i;
    }
}

// A subscriber still gets one GSV sentence for a constellation that is switched off, but with zero
// satellites and empty fields.
TEST_F(TaskOutputs, GsvOfASwitchedOffConstellationIsAPlaceholder) {
    Add("PQDUQ,GSV,0,4", LINK_UART);
    // This must be a reference to the shared configuration: the handler reads the same object, so
    // a copy would leave the setters below without effect.
    SatelliteConfigC& oSatellites = ConfigDatabaseC::getInstance()->getSatelliteConfig();
    const std::string sGa = "$GAGSV,1,1,02,02,45,123,40,11,30,250,38,1*7F";
    const std::string sGl = "$GLGSV,1,1,01,65,45,123,40*52";
    const std::string sBd = "$BDGSV,1,1,01,201,45,123,40*6F";
    const std::string sGp = "$GPGSV,1,1,01,10,63,137,17*4F";
    struct CaseT {
        int32_t nGlonass, nGalileo, nBeidou;
        const std::string* pLine;
        std::string sClient;
    };
    // Only the flag of the line's own constellation counts: BDGSV passes with GLONASS and Galileo
    // off, and GPGSV passes with all three off. The placeholder keeps its talker, and its checksum
    // follows: GA and BD both XOR to 06 and so end in *68, while GL gives *65.
    const CaseT aCases[] = {
        {1, 0, 1, &sGa, "$GAGSV,1,1,00,,,,*68\r\n"},
        {1, 1, 1, &sGa, sGa + "\r\n"},
        {0, 1, 1, &sGl, "$GLGSV,1,1,00,,,,*65\r\n"},
        {1, 1, 1, &sGl, sGl + "\r\n"},
        {1, 1, 0, &sBd, "$BDGSV,1,1,00,,,,*68\r\n"},
        {0, 0, 1, &sBd, sBd + "\r\n"},
        {0, 0, 0, &sGp, sGp + "\r\n"},
    };
    for (const CaseT& c : aCases) {
        oSatellites.setGlonass(c.nGlonass);
        oSatellites.setGalileo(c.nGalileo);
        oSatellites.setBeidou(c.nBeidou);
        Board(*c.pLine);
        EXPECT_EQ(Received(LINK_UART), c.sClient) << *c.pLine << " " << c.nGlonass << c.nGalileo << c.nBeidou;
    }
}

// While a one-shot waits, it takes the whole next output, so a rate subscriber of the same type
// misses that line and resumes with the following one.
TEST_F(TaskOutputs, AOneShotTakesTheNextOutputAlone) {
    Add("PQDUQ,POS,0,4", LINK_UART);
    Add("PQDUQ,POS,0,200", LINK_BT);
    platform::Event* pAnswered = m_pHandler->getAckEvent(1);
    // Cleared first, so that finding it set below proves that this very output signalled it.
    pAnswered->Reset();
    Board(kBestPos);
    EXPECT_EQ(Received(LINK_BT), kBestPos + "\r\n");
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_TRUE(pAnswered->IsSet());
    std::vector<CmdTaskT> vOneShots;
    // One-shots are filed under the letter 'I' and rate subscriptions under 'Q'. Zero matches
    // means the served one-shot was removed.
    EXPECT_EQ(m_pHandler->findTasksByKey(1, 'I', vOneShots), 0);
    Board(kBestPos);
    EXPECT_EQ(Received(LINK_BT), "");
    EXPECT_EQ(Received(LINK_UART), kBestPos + "\r\n");
}

// With a decimation of 3, outputs 3, 6 and 9 of nine are delivered.
TEST_F(TaskOutputs, DecimationCountsEveryOutputAndAPausedTaskReceivesNothing) {
    CmdTaskT oEveryThird = Task("PQDUQ,POS,0,4", LINK_UART);
    oEveryThird.nDecimation = 3;
    CmdTaskT oPaused = Task("PQDUQ,POS,0,4", LINK_BT);
    oPaused.nDecimation = 3;
    // State 1 pauses the task: it stays registered and keeps counting, but sends nothing.
    oPaused.nOutputState = 1;
    (void)m_pHandler->addTask(oEveryThird);
    (void)m_pHandler->addTask(oPaused);
    std::string sDelivered;
    for (int n = 1; n <= 9; ++n) {
        Board(kBestPos);
        if (!Received(LINK_UART).empty()) {
            sDelivered += std::to_string(n);
        }
        EXPECT_EQ(Received(LINK_BT), "") << n;
        if (n == 4) {
            std::vector<CmdTaskT> vTasks;
            ASSERT_EQ(m_pHandler->findTasksByKey(1, 'Q', vTasks), 2);
            // The paused task was added second, hence index 1. Its counter starts over at every
            // third output, so after four outputs it stands at 1.
            EXPECT_EQ(vTasks[1].nCounter, 1) << "the paused task counts on";
        }
    }
    EXPECT_EQ(sDelivered, "369");
}

// A 4 in the first field after the type marks a task as internal: its output is stored in the
// handler instead of sent, even though the task was added with a client link.
TEST_F(TaskOutputs, InternalTasksFillTheCachesAndReachNoLink) {
    for (const char* pszQuery :
         {"PQDUQ,ZDA,4,4", "PQDUQ,POS,4,4,0", "PQDUQ,GGA,4,4", "PQDUQ,TPV,4,4,0", "PQDUQ,RTD,4,4"}) {
        Add(pszQuery, LINK_UART);
    }
    const std::string sGga = "$GPGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,";
    Board(kBestPos);
    Board(kZda);
    Board(sGga);
    Board("$PQDUR,TPV,1,2");
    Board("$PQDUR,RTD,0,-1,1,0,0,0");
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_EQ(Received(LINK_BT), "");
    EXPECT_EQ(m_pHandler->getLastPOS(), kBestPos);
    EXPECT_EQ(m_pHandler->getLastZDA(), kZda);
    EXPECT_EQ(m_pHandler->getLastGGA(), sGga);
    // TPV and RTD answer a one-shot query from their closed texts.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,TPV,0,200,0")), AppendNmeaChecksum("$PQDUR,TPV,1,2"));
    // No board line comes between the queries, so the answer can only be the stored text. It
    // serves Bluetooth as well, although the cable's task filled it.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,RTD,0,200")), AppendNmeaChecksum("$PQDUR,RTD,0,-1,1,0,0,0"));
}

TEST_F(TaskOutputs, TheGgaCacheHoldsTheTextWithoutItsChecksum) {
    Add("PQDUQ,GGA,4,4", LINK_UART);
    const std::string sGngga = "$GNGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,";
    const std::string sGpgga = "$GPGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,";
    struct CaseT {
        std::string sLine;    // as the board or the packager gives it
        std::string sCached;  // what a reader of the cache gets
    };
    // The same sentence bare, with "*hh" and CR LF, and with "*hh" alone (the text plus three
    // characters). Each must be cached up to, but not including, the "*".
    const CaseT aCases[] = {
        {sGpgga, sGpgga},
        {AppendNmeaChecksum(sGngga), sGngga},
        {AppendNmeaChecksum(sGngga).substr(0, sGngga.size() + 3), sGngga},
    };
    for (const CaseT& c : aCases) {
        Board(c.sLine);
        EXPECT_EQ(m_pHandler->getLastGGA(), c.sCached) << c.sLine;
    }
}

// The stored text is still empty, and the reply is that text plus the line end. The client gets a
// bare CR LF rather than silence.
TEST_F(TaskOutputs, TpvOneShotBeforeAnyOutputSendsAnEmptyLine) {
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,TPV,0,200,0")), "\r\n");
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTD,0,200")), "\r\n");
}

TEST_F(TaskOutputs, TheFirstUsableZdaSetsTheClockOnce) {
    Add("PQDUQ,ZDA,0,4", LINK_UART);
    platform::SystemTimeT st;
    m_pHandler->getZDA(st);
    EXPECT_EQ(st.nYear, 0);
    // The clock is later compared for exact equality, so it must stand still in this fixture
    // unless a ZDA sets it.
    const int64_t nStart = platform::UtcMs();
    struct StepT {
        const char* pszCase;
        std::string sZda;
        uint16_t nYear, nMonth, nDay, nHour, nMinute, nSecond;  // what getZDA reads
        int64_t nClockMs;                                       // UTC afterwards, -1: unchanged
    };
    // Every line is delivered, whatever the clock does with it. The 31-character one is too short
    // for getZDA, which reads zeros. Month 13 is read but refused by the clock, and that refusal
    // doesn't use up the single setting. The 2010 line changes what getZDA reads, but the clock
    // stays at 2009.
    const StepT aSteps[] = {
        {"31 characters", "$GPZDA,123456.00,24,12,2009,00*", 0, 0, 0, 0, 0, 0, -1},
        {"a month the clock refuses", "$GPZDA,123456.00,24,13,2009,00,00*6E", 2009, 13, 24, 12, 34, 56, -1},
        {"the first usable one", kZda, 2009, 12, 24, 12, 34, 56, 1261658096000LL},
        {"a later one", "$GPZDA,010203.00,01,01,2010,00,00*65", 2010, 1, 1, 1, 2, 3, 1261658096000LL},
    };
    for (const StepT& s : aSteps) {
        Board(s.sZda);
        EXPECT_EQ(Received(LINK_UART), s.sZda + "\r\n") << s.pszCase;
        m_pHandler->getZDA(st);
        EXPECT_EQ(st.nYear, s.nYear) << s.pszCase;
        EXPECT_EQ(st.nMonth, s.nMonth) << s.pszCase;
        EXPECT_EQ(st.nDay, s.nDay) << s.pszCase;
        EXPECT_EQ(st.nHour, s.nHour) << s.pszCase;
        EXPECT_EQ(st.nMinute, s.nMinute) << s.pszCase;
        EXPECT_EQ(st.nSecond, s.nSecond) << s.pszCase;
        // The weekday isn't worked out from the date: a Thursday (24 December 2009) and a Friday
        // (1 January 2010) both give 0.
        EXPECT_EQ(st.nDayOfWeek, 0) << s.pszCase;
        EXPECT_EQ(st.nMilliseconds, 0) << s.pszCase;
        EXPECT_EQ(platform::UtcMs(), s.nClockMs < 0 ? nStart : s.nClockMs) << s.pszCase;
    }
    platform::DebugCapture oCapture;
    m_pHandler->setLastZDA("");
    m_pHandler->getZDA(st);
    // The last step left hour 1 in st, so 0 shows that getZDA clears the structure even when it
    // has no text to read.
    EXPECT_EQ(st.nHour, 0);
    EXPECT_NE(oCapture.Text().find("getZDA is empty!\r\n"), std::string::npos);
}

TEST_F(TaskOutputs, RawBlocksReachRawTasksAndLogBlocksNoClient) {
    CmdTaskT oRaw = Task("PQDUQ,RAW,0,4", LINK_UART);
    oRaw.nDecimation = 2;
    (void)m_pHandler->addTask(oRaw);
    // The blocks contain zero bytes, so their lengths are given explicitly; a plain C string would
    // end at the first zero.
    const std::string aBlocks[] = {std::string("\xAA\x44\x12\x00\x01", 5), std::string("\xAA\x44\x12\x00\x02\x00", 6),
                                   std::string("\xAA\x44\x12\x00\x03", 5), std::string("\xAA\x44\x12\x00\x04\x00", 6)};
    std::string sExpected;
    for (size_t i = 0; i < std::size(aBlocks); ++i) {
        EXPECT_EQ(m_pHandler->outputByType("RAW", aBlocks[i].data(), static_cast<int>(aBlocks[i].size())), 0);
        // Decimation 2 lets the second and fourth blocks through, which are indexes 1 and 3. They
        // arrive byte for byte, with no line end added.
        if (i % 2 == 1) {
            sExpected += aBlocks[i];
        }
    }
    EXPECT_EQ(Received(LINK_UART), sExpected);

    CmdTaskT oLogSetting;
    oLogSetting.nId = 16;
    oLogSetting.cLetter = 'S';
    // The key holds the id above the letter's byte: 83 + 16 * 256 = 4179.
    oLogSetting.nKey = 'S' + 16 * 256;
    oLogSetting.sType = "LOG";
    oLogSetting.nSelector = 255;
    (void)m_pHandler->addTask(oLogSetting);
    // The call reports success although nothing is sent to a client.
    EXPECT_EQ(m_pHandler->outputByType("LOG", aBlocks[1].data(), static_cast<int>(aBlocks[1].size())), 0);
    (void)m_pHandler->removeTask(oLogSetting);
    EXPECT_EQ(Received(LINK_UART), "") << "LOG blocks reach no client";
}
