// The board simulator in-process on the virtual clock: command replies, log rates, checksums of
// everything it sends, positions, line settings, faults, replay, correction output and the
// firmware loader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "BoardRig.h"
#include "gnss/GPSSentenceC.h"
#include "sim/BoardChecksumC.h"

using simtest::BoardRig;
using simtest::LinesOf;
using simtest::Split;

namespace {

// The GPS seconds of a NovAtel log's header.
double LogSeconds(const std::string& sLine) {
    // Steps past six commas to the seventh field; strtod then stops by itself at the comma behind
    // the number.
    size_t n = 0;
    for (int i = 0; i < 6; ++i) {
        n = sLine.find(',', n) + 1;
    }
    return std::strtod(sLine.c_str() + n, nullptr);
}


}  // namespace

// Each command the library sends, and a few it could get wrong, with the board's reply.
TEST(GnssBoardSimC, CommandReplies) {
    // A command without its line end, and the reply expected for it without line end or prompt.
    struct CaseT {
        const char* pszCommand;
        const char* pszReply;
    };
    const CaseT aCases[] = {
        {"unlogall", "<OK"},
        {"unlogall com1", "<OK"},
        {"log bestposa ontime 1", "<OK"},
        {"log bestposa ontime 0.20", "<OK"},
        {"log GPGGA ontime 5", "<OK"},
        {"log com1 rtcm1074 ontime 1", "<OK"},
        {"log com2 rtcaephem ontime 10 1", "<OK"},
        {"log com1 rtcm22 ontime 10,1", "<OK"},
        {"log rangeb ontime 1.0", "<OK"},
        {"log ionutcb onchanged", "<OK"},
        {"log gloephemerisb onchanged", "<OK"},
        {"log psrdopa onchanged", "<OK"},
        {"unlog bestposa", "<OK"},
        {"unlog com1 rtcm1074", "<OK"},
        {"unlog rangeb", "<OK"},
        {"freset gpsalmanac", "<OK"},
        {"freset qzssephemeris", "<OK"},
        {"fix position 31.12345678901 121.12345678901 12.34500000000", "<OK"},
        {"fix none", "<OK"},
        {"posave 0.01", "<OK"},
        {"posave off", "<OK"},
        {"serialconfig com1 115200 n 8 1 n off", "<OK"},
        {"serialconfig com2 9600 E 7 1 n off", "<OK"},
        {"com com2 115200 n 8 1 n off", "<OK"},
        {"interfacemode com1 novatel novatel on", "<OK"},
        {"interfacemode com2 none rtcmv3 off", "<OK"},
        {"interfacemode com1 rtcmv3 none off", "<OK"},
        {"undulation user 0.0", "<OK"},
        {"nmeatalker auto", "<OK"},
        {"lockoutsystem qzss", "<OK"},
        {"assignall qzss idle", "<OK"},
        {"saveconfig", "<OK"},
        {"ecutoff 10.0", "<OK"},
        {"dgpstxid rtcmv3 12", "<OK"},
        {"dgpstxid cmr any", "<OK"},
        {"dgpstxid rtca ABCD", "<OK"},
        {"dgpstxid rtca 12", "<OK"},
        {"dgpstxid cmr 31", "<OK"},
        {"dgpstxid rtcm 1023", "<OK"},
        {"dgpstxid rtcmv3 4095", "<OK"},
        {"dgpstxid rtcmv3 any", "<OK"},
        {"elevationcutoff 16", "<OK"},
        {"gloecutoff 16", "<OK"},
        {"sbasecutoff 16", "<OK"},
        {"lockout 42", "<OK"},
        {"unlockout 5", "<OK"},
        {"unlockoutsystem GLONASS", "<OK"},
        {"lockoutsystem GALILEO", "<OK"},
        {"assignall BEIDOU auto", "<OK"},
        {"freset", "<OK"},
        {"bogus", "<ERROR:Invalid Message. Field = 1"},
        {"log nosuchloga ontime 1", "<ERROR:Invalid Message ID"},
        {"unlog nosuchloga", "<ERROR:Invalid Message ID"},
        {"log bestposa ontime", "<ERROR:Invalid Message. Field = 4"},
        {"log bestposa ontime 0", "<ERROR:Invalid Message. Field = 4"},
        {"log bestposa ontime 1 2", "<ERROR:Invalid Message. Field = 5"},
        {"log bestposa sometimes", "<ERROR:Invalid Message. Field = 3"},
        {"freset everything", "<ERROR:Invalid Message. Field = 2"},
        {"dgpstxid rtca ABCDE", "<ERROR:Invalid Message. Field = 3"},
        {"dgpstxid rtca AB-C", "<ERROR:Invalid Message. Field = 3"},
        {"dgpstxid cmr 32", "<ERROR:Invalid Message. Field = 3"},
        {"dgpstxid rtcm 1024", "<ERROR:Invalid Message. Field = 3"},
        {"dgpstxid rtcmv3 4096", "<ERROR:Invalid Message. Field = 3"},
        {"dgpstxid rtcmv3 ABCD", "<ERROR:Invalid Message. Field = 3"},
        {"lockout 33", "<ERROR:Invalid Message. Field = 2"},
        {"unlockout 0", "<ERROR:Invalid Message. Field = 2"},
        {"elevationcutoff high", "<ERROR:Invalid Message. Field = 2"},
        {"fix position 95 0 0", "<ERROR:Invalid Message. Field = 3"},
        {"fix somewhere", "<ERROR:Invalid Message. Field = 2"},
        {"serialconfig com1 12345 n 8 1 n off", "<ERROR:Invalid Message. Field = 3"},
        {"serialconfig com1 115200 x 8 1 n off", "<ERROR:Invalid Message. Field = 4"},
        {"interfacemode com1 klingon none off", "<ERROR:Invalid Message. Field = 3"},
        {"ecutoff high", "<ERROR:Invalid Message. Field = 2"},
        {"saveconfig now", "<ERROR:Invalid Message. Field = 2"},
        {"softloadcommit", "<ERROR:NOT_READY_FOR_DATA"},
    };
    // One board takes the whole table, so settings and logs from earlier rows stay in force for
    // later ones. The serialconfig rows that succeed name com1 and com2; one that moved com3 would
    // cut off the rows after it, since the near end stays at 115200.
    BoardRig oRig;
    for (const CaseT& st : aCases) {
        oRig.Send(std::string(st.pszCommand) + "\r\n");
        const std::string sOut = oRig.Take();
        // The 8 extra characters are CR LF and the six of "[COM3]", so "<OK" is compared over 11
        // characters. Whatever follows the prompt, such as a log that is sent at once, is left out
        // of the comparison.
        EXPECT_EQ(sOut.substr(0, std::strlen(st.pszReply) + 8), std::string(st.pszReply) + "\r\n[COM3]") << st.pszCommand;
    }
}

// Several commands in one write, with LF or CR LF endings, are answered in order.
TEST(GnssBoardSimC, CommandsInOneWrite) {
    BoardRig oRig;
    oRig.Send("unlogall\nbogus\r\nsaveconfig\r\n");
    // The comparison covers the whole output, so it also shows that the refused command in the
    // middle does not discard the one after it.
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]<ERROR:Invalid Message. Field = 1\r\n[COM3]<OK\r\n[COM3]");
}

// How many outputs a log command gives over a stretch of virtual time.
TEST(GnssBoardSimC, LogRates) {
    // Commands sent together, the virtual time that then passes, and how many lines with the
    // prefix must have come by its end.
    struct CaseT {
        const char* pszCommands;  // sent at the start
        uint64_t nMs;
        const char* pszPrefix;
        size_t nCount;
    };
    // A second request for the same log replaces the first: periods 1 and 2 over 10 s give 5
    // outputs, not 15. A refused request leaves the earlier one running, so the row with period 0
    // still gives 3. One GPGSV output is three sentences, because ten satellites at four a
    // sentence need three.
    const CaseT aCases[] = {
        {"log bestposa ontime 1\r\n", 10000, "#BESTPOSA,COM3,", 10},
        {"log bestposa ontime 0.20\r\n", 2000, "#BESTPOSA,COM3,", 10},
        {"log gpgga ontime 5\r\n", 20000, "$GPGGA,", 4},
        {"log bestposa ontime 1\r\nlog bestposa ontime 2\r\n", 10000, "#BESTPOSA,", 5},
        {"log bestposa ontime 1\r\nunlog bestposa\r\n", 10000, "#BESTPOSA,", 0},
        {"log bestposa ontime 1\r\nlog bestposa ontime 0\r\n", 3000, "#BESTPOSA,", 3},
        {"log bestposa ontime 1\r\nlog gpgga ontime 1\r\nunlogall\r\n", 10000, "", 0},
        {"log psrdopa once\r\n", 5000, "#PSRDOPA,COM3,", 1},
        {"log psrdopa onchanged\r\n", 5000, "#PSRDOPA,COM3,", 1},
        {"log versiona once\r\n", 5000, "#VERSIONA,COM3,", 1},
        {"log refstationinfoa once\r\n", 5000, "#REFSTATIONINFOA,COM3,", 1},
        {"log gpgsv once\r\n", 5000, "$GPGSV,3,", 3},
        {"log gloephemerisb onchanged\r\nlog bdsephemerisb ontime 1\r\n", 5000, "", 0},
    };
    for (const CaseT& st : aCases) {
        // A new board for each row keeps logs of one row out of the count of the next.
        BoardRig oRig;
        oRig.Send(st.pszCommands);
        oRig.Advance(st.nMs);
        const simtest::OutputT stOut = Split(oRig.Take());
        size_t nCount = 0;
        for (const std::string& s : stOut.vLines) {
            // Replies are excluded by their first character because an empty prefix matches every
            // line, and rows with an empty prefix expect no log at all.
            nCount += s[0] != '<' && s.rfind(st.pszPrefix, 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(nCount, st.nCount) << st.pszCommands;
        // The rows with binary logs rely on this: their requests are accepted, yet no frame may
        // come.
        EXPECT_TRUE(stOut.vFrames.empty()) << st.pszCommands;
    }
}

// Timed outputs fall on GPS whole periods, shifted by the offset, one period apart.
TEST(GnssBoardSimC, TimedLogsKeepTheGrid) {
    BoardRig oRig;
    // 300 ms is not a whole number of half-second periods, so outputs timed from the request would
    // fall on other seconds than outputs timed from the grid.
    oRig.Advance(300);
    oRig.Send("log bestposa ontime 2 1\r\nlog psrdopa ontime 0.5\r\n");
    oRig.Advance(6000);
    const simtest::OutputT st = Split(oRig.Take());
    const std::vector<std::string> vPos = LinesOf(st, "#BESTPOSA,");
    ASSERT_EQ(vPos.size(), 3u);
    for (size_t i = 0; i < vPos.size(); ++i) {
        // Period 2 with offset 1 means odd seconds: 345601 leaves 1.0 when divided by 2. Whole and
        // half seconds are exact in a double, so plain equality works here.
        EXPECT_EQ(std::fmod(LogSeconds(vPos[i]), 2.0), 1.0) << vPos[i];
        if (i > 0) {
            EXPECT_EQ(LogSeconds(vPos[i]) - LogSeconds(vPos[i - 1]), 2.0);
        }
    }
    const std::vector<std::string> vDop = LinesOf(st, "#PSRDOPA,");
    // 6 s at one output each 0.5 s gives 12.
    ASSERT_EQ(vDop.size(), 12u);
    EXPECT_EQ(std::fmod(LogSeconds(vDop[0]), 0.5), 0.0);
}

// Every line and frame the board makes passes the library's checks and the board's own.
TEST(GnssBoardSimC, EveryOutputChecks) {
    BoardRig oRig;
    // Mixes timed, single and on-change requests, text and binary, so that one run passes many of
    // the board's message builders through the same checks.
    oRig.Send(
        "log bestposa ontime 1\r\nlog psrdopa ontime 1\r\nlog versiona once\r\nlog refstationinfoa ontime 1\r\n"
        "log gpgga ontime 1\r\nlog gpggalong ontime 1\r\nlog gpgll ontime 1\r\nlog gpgsa ontime 1\r\n"
        "log gpgsv ontime 1\r\nlog gpgst ontime 1\r\nlog gprmc ontime 1\r\nlog gpvtg ontime 1\r\n"
        "log gpzda ontime 1\r\nlog softloadstatusa once\r\nlog rangeb ontime 1\r\nlog rawephemb onchanged\r\n"
        "log ionutcb onchanged\r\n");
    oRig.Advance(3000);
    // The fix makes the position logs take their fixed form, and the negative longitude brings in
    // the western hemisphere.
    oRig.Send("fix position 31.12345678901 -121.12345678901 12.345\r\nlog bestposa once\r\nlog gpgga once\r\n");
    const simtest::OutputT st = Split(oRig.Take());
    std::set<std::string> setNames;
    for (const std::string& s : st.vLines) {
        if (s[0] == '<') {
            // A refused request would leave its log unchecked, so each reply must be a plain OK.
            EXPECT_EQ(s, "<OK");
            continue;
        }
        EXPECT_TRUE(simtest::LineChecks(s)) << s;
        setNames.insert(s.substr(0, s.find(',')));
    }
    // Fourteen text logs were requested but thirteen names are expected, since gpggalong also goes
    // out under the name $GPGGA. Comparing the whole set catches a log that never came as well as
    // one that nobody asked for.
    EXPECT_EQ(setNames, (std::set<std::string>{"#BESTPOSA", "#PSRDOPA", "#VERSIONA", "#REFSTATIONINFOA", "#SOFTLOADSTATUSA",
                                               "$GPGGA", "$GPGLL", "$GPGSA", "$GPGSV", "$GPGST", "$GPRMC", "$GPVTG",
                                               "$GPZDA"}));
    std::map<uint16_t, size_t> mapIds;
    for (const std::string& s : st.vFrames) {
        EXPECT_TRUE(simtest::FrameChecks(s));
        EXPECT_EQ(static_cast<uint8_t>(s[3]), 28u);
        EXPECT_EQ(static_cast<uint8_t>(s[7]), 0x60u);  // COM3
        // The message number is stored low byte first: 2B 00 reads as 43.
        ++mapIds[static_cast<uint16_t>(static_cast<uint8_t>(s[4]) | static_cast<uint8_t>(s[5]) << 8)];
    }
    // RANGE three times, RAWEPHEM once per satellite, IONUTC once.
    EXPECT_EQ(mapIds, (std::map<uint16_t, size_t>{{43, 3}, {41, 10}, {8, 1}}));
}

// BESTPOSA and GGA report the position: single at the start, moving with the velocity, fixed
// where "fix position" puts it, and computed again after "fix none".
TEST(GnssBoardSimC, ReportedPosition) {
    // The velocity points north only, so the latitude must change with time while the longitude
    // stays exactly 120.
    sim::BoardSettingsT stSettings;
    stSettings.dLatDeg = 30.0;
    stSettings.dLonDeg = 120.0;
    stSettings.dNorthMps = 1.0;
    BoardRig oRig(stSettings);
    // Asks for one position log and parses it. Take also removes output left from earlier steps,
    // so a test that needs that output must take it before calling this. When no log came, the
    // result is a default-constructed sentence, since front() must not be called on an empty
    // vector.
    auto fnBestPos = [&oRig] {
        oRig.Send("log bestposa once\r\n");
        const std::vector<std::string> v = LinesOf(Split(oRig.Take()), "#BESTPOSA,");
        return v.empty() ? GPSSentenceC() : GPSSentenceC(v.front());
    };
    GPSSentenceC o = fnBestPos();
    EXPECT_EQ(o.getField(1).str(), "SOL_COMPUTED");
    EXPECT_EQ(o.getField(2).str(), "SINGLE");
    EXPECT_EQ(o.getDouble(3), 30.0);
    EXPECT_EQ(o.getField(13).str(), "0.000");  // solution age: the position query waits for it
    oRig.Advance(100000);
    o = fnBestPos();
    // 100000 ms at 1 m/s is 100 m, about 0.0009 degrees of latitude. The factor of 111195 metres a
    // degree turns the difference back into metres, with half a metre allowed for rounding and the
    // earth model.
    EXPECT_NEAR((o.getDouble(3) - 30.0) * 111195.0, 100.0, 0.5);
    EXPECT_EQ(o.getDouble(4), 120.0);

    // The last decimal tells the two formats apart: BESTPOSA must return all eleven decimals,
    // while GGA rounds to four decimals of a minute.
    oRig.Send("fix position -31.50000000001 121.12345678901 12.34500000000\r\nlog gpgga once\r\n");
    const std::vector<std::string> vGga = LinesOf(Split(oRig.Take()), "$GPGGA,");
    ASSERT_EQ(vGga.size(), 1u);
    const GPSSentenceC oGga(vGga[0]);
    // NMEA writes degrees and minutes together: 31.5 degrees is 31 degrees 30 minutes, hence
    // 3130.0000. The sign moves into the hemisphere field that follows.
    EXPECT_EQ(oGga.getField(2).str(), "3130.0000");
    EXPECT_EQ(oGga.getField(3).str(), "S");
    // Quality 7 is NMEA's manual input mode, which is how a position set by hand is reported.
    EXPECT_EQ(oGga.getField(6).str(), "7");
    o = fnBestPos();
    EXPECT_EQ(o.getField(2).str(), "FIXEDPOS");
    EXPECT_EQ(o.getField(3).str(), "-31.50000000001");
    EXPECT_EQ(o.getField(4).str(), "121.12345678901");
    EXPECT_EQ(o.getField(5).str(), "12.3450");
    oRig.Send("fix none\r\n");
    (void)oRig.Take();
    EXPECT_EQ(fnBestPos().getField(2).str(), "SINGLE");

    // Position averaging fixes the board where it stands once its time is up.
    oRig.Send("posave 0.01\r\n");
    (void)oRig.Take();
    // The time is given in hours: 0.01 h is 36 s. After 35 s the position is still computed, and
    // one more second completes the average. The position query between the two steps only settles
    // the clock, so the sum stays exactly 36 s.
    oRig.Advance(35000);
    EXPECT_EQ(fnBestPos().getField(2).str(), "SINGLE");
    oRig.Advance(1000);
    EXPECT_EQ(fnBestPos().getField(2).str(), "FIXEDPOS");
}

// "ecutoff" drops the low satellites from the solution and the DOP list; "undulation" sets the
// reported geoid height.
TEST(GnssBoardSimC, CutoffAndUndulation) {
    BoardRig oRig;
    // The settings stand before the log requests in the same write, so both logs are already made
    // with the new cutoff and geoid height.
    oRig.Send("ecutoff 15\r\nundulation user 0.0\r\nlog psrdopa once\r\nlog bestposa once\r\n");
    const simtest::OutputT st = Split(oRig.Take());
    const std::vector<std::string> vDop = LinesOf(st, "#PSRDOPA,");
    const std::vector<std::string> vPos = LinesOf(st, "#BESTPOSA,");
    ASSERT_EQ(vDop.size(), 1u);
    ASSERT_EQ(vPos.size(), 1u);
    const GPSSentenceC oDop(vDop[0]);
    EXPECT_EQ(oDop.getField(6).str(), "15.0");
    EXPECT_EQ(oDop.getInt(7), 8);  // of ten satellites, two lie below 15 degrees
    // PDOP combines the horizontal and the vertical part, so it must exceed HDOP whenever the
    // vertical part is not zero.
    EXPECT_GT(oDop.getDouble(2), oDop.getDouble(3));  // PDOP above HDOP
    const GPSSentenceC oPos(vPos[0]);
    EXPECT_EQ(oPos.getField(6).str(), "0.0000");
    // The cutoff changes which satellites are used, not which are tracked: ten stay tracked and
    // eight enter the solution.
    EXPECT_EQ(oPos.getInt(14), 10);
    EXPECT_EQ(oPos.getInt(15), 8);
}

// A far end at other line settings is not understood and hears garbage; "serialconfig" answers
// at the old rate and then moves the port, as the library's baud check expects.
TEST(GnssBoardSimC, LineSettings) {
    sim::BoardSettingsT stSettings;
    // Only the board's end starts at 9600; the rig opens the near end at 115200, so the two
    // disagree from the start.
    stSettings.nBaudRate = 9600;
    BoardRig oRig(stSettings);
    EXPECT_EQ(oRig.Take(), "");
    oRig.Send("unlogall\r\n");
    EXPECT_EQ(oRig.Take(), "");  // near end at 115200: ignored

    oRig.SetNearBaud(9600);
    oRig.Send("log gpgga ontime 1\r\nserialconfig com3 115200 n 8 1 n off\r\n");
    // Both replies are readable at 9600, including the one to the command that changes the rate,
    // so the switch must come after that reply has gone out.
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]<OK\r\n[COM3]");
    // The board now sends at 115200 while the near end still listens at 9600.
    oRig.Advance(2000);
    const std::string sGarbage = oRig.Take();
    ASSERT_FALSE(sGarbage.empty());  // the GGA sentences, at the wrong rate
    for (const char c : sGarbage) {
        // With the high bit set, a garbled byte cannot pass for '$', '#', '<' or a line end, so a
        // reader finds no false sentence in it.
        EXPECT_GE(static_cast<uint8_t>(c), 0x80u);
    }
    oRig.Send("unlogall\r\n");
    // The clock has not moved since the last Take, so no GGA falls due here and the only thing
    // that could arrive is a reply.
    EXPECT_EQ(oRig.Take(), "");

    oRig.SetNearBaud(115200);
    oRig.Send("unlogall\r\n");
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]");
}

// Checks what each fault suppresses and what it must leave intact: logs that do get through keep
// valid checksums, and clearing the fault restores the replies on the same board.
TEST(GnssBoardSimC, Faults) {
    struct CaseT {
        sim::BOARD_FAULT eFault;
        bool bReply;
        bool bLogs;
    };
    const CaseT aCases[] = {
        {sim::BOARD_FAULT::FAULT_NONE, true, true},
        {sim::BOARD_FAULT::FAULT_SILENT, false, false},
        {sim::BOARD_FAULT::FAULT_NO_LOGS, true, false},
        {sim::BOARD_FAULT::FAULT_NOISY, true, true},
    };
    for (const CaseT& st : aCases) {
        BoardRig oRig;
        // Set before the first command, so that the replies to the log requests fall under the
        // fault too.
        oRig.Board().SetFault(st.eFault);
        oRig.Send("log bestposa ontime 1\r\nlog gpzda ontime 1\r\nlog versiona once\r\n");
        oRig.Advance(3000);
        const std::string sOut = oRig.Take();
        const simtest::OutputT stOut = Split(sOut);
        const int nFault = static_cast<int>(st.eFault);
        // Three commands were sent, so a board that answers gives exactly three replies.
        EXPECT_EQ(LinesOf(stOut, "<OK").size(), st.bReply ? 3u : 0u) << nFault;
        EXPECT_EQ(LinesOf(stOut, "#BESTPOSA,").size(), st.bLogs ? 3u : 0u) << nFault;
        EXPECT_EQ(LinesOf(stOut, "$GPZDA,").size(), st.bLogs ? 3u : 0u) << nFault;
        EXPECT_EQ(LinesOf(stOut, "#VERSIONA,").size(), st.bLogs ? 1u : 0u) << nFault;
        size_t nJunk = 0;
        // Sorts the lines by their first character: logs must pass their checksum, replies are
        // skipped here, and everything else counts as junk.
        for (const std::string& s : stOut.vLines) {
            if (s[0] == '#' || s[0] == '$') {
                EXPECT_TRUE(simtest::LineChecks(s)) << s;
            } else if (s[0] != '<') {
                ++nJunk;
                // Junk may not contain a character that starts a log, reply, prompt or NovAtel
                // binary message, or one that ends a line. This also catches junk glued to the
                // front of a real log, because the log's '#' or '$' would then stand inside the
                // junk line.
                EXPECT_EQ(s.find_first_of("$#<[\xAA\r\n"), std::string::npos) << s;
            }
        }
        // Holds in both directions: the noisy board must produce junk, and the others must produce
        // none.
        EXPECT_EQ(nJunk > 0, st.eFault == sim::BOARD_FAULT::FAULT_NOISY) << nFault;
        // Faults can be lifted: the board answers again.
        oRig.Board().SetFault(sim::BOARD_FAULT::FAULT_NONE);
        oRig.Send("saveconfig\r\n");
        // The exact comparison works because no time passes after the previous Take, so none of
        // the running logs can fall due in between.
        EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]") << nFault;
    }
}

// Replay plays the recording's epochs one a second, without its comment lines and with CR LF,
// in the recorded order and again from the start; commands are still answered and make no logs.
TEST(GnssBoardSimC, Replay) {
    const std::string sRecording = druvtest::ReadTestData("nmea-polarx2.nmea");
    std::string sExpected;
    std::set<std::string> setGgaTimes;
    std::istringstream in(sRecording);
    // Builds the expected playback from the '$' lines alone and collects the distinct GGA times,
    // whose number tells how many epochs the recording has.
    for (std::string s; std::getline(in, s);) {
        if (!s.empty() && s[0] == '$') {
            sExpected += s + "\r\n";
            if (s.rfind("$GPGGA,", 0) == 0) {
                // "$GPGGA," is 7 characters long, so the 9 characters from index 7 are the start
                // of the time field, which is enough to tell epochs apart.
                setGgaTimes.insert(s.substr(7, 9));
            }
        }
    }
    ASSERT_GT(setGgaTimes.size(), 2u);
    BoardRig oRig({}, sRecording);
    // The request is accepted, but the later comparison with the recording would fail on a single
    // BESTPOSA line, which proves that it makes no output.
    oRig.Send("log bestposa ontime 1\r\n");
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]");
    std::string sPlayed;
    // One step of a second for each distinct GGA time plays the recording exactly once.
    for (size_t i = 0; i < setGgaTimes.size(); ++i) {
        oRig.Advance(1000);
        const std::string sEpoch = oRig.Take();
        std::set<std::string> setTimes;
        for (const std::string& s : Split(sEpoch).vLines) {
            if (s.rfind("$GPGGA,", 0) == 0) {
                setTimes.insert(s.substr(7, 9));
            }
        }
        // One time value in a second's output means that epochs are neither merged nor split;
        // several GGA sentences of the same time would still count as one.
        EXPECT_EQ(setTimes.size(), 1u) << sEpoch;
        sPlayed += sEpoch;
    }
    // Joining the epochs and comparing the bytes shows that nothing was lost, added or reordered
    // between them.
    EXPECT_EQ(sPlayed, sExpected);
    oRig.Advance(1000);
    const std::string sAgain = oRig.Take();
    // The second pass has played only its first epoch, so the comparison covers just as many bytes
    // as have arrived.
    EXPECT_EQ(sExpected.substr(0, sAgain.size()), sAgain);
}

// In a NovAtel recording both logs and comments begin with '#', so replay has to tell them apart
// by what follows it.
TEST(GnssBoardSimC, ReplaySkipsCommentsOfNovatelRecording) {
    const std::string sRecording = druvtest::ReadTestData("novatel-ascii.txt");
    BoardRig oRig({}, sRecording);
    oRig.Advance(30000);
    const simtest::OutputT st = Split(oRig.Take());
    EXPECT_FALSE(LinesOf(st, "#BESTPOSA,").empty());
    EXPECT_FALSE(LinesOf(st, "#VERSIONA,").empty());
    // A log has its name directly behind the '#', so a space there marks a comment line that
    // should have been dropped.
    EXPECT_TRUE(LinesOf(st, "# ").empty());
    EXPECT_TRUE(LinesOf(st, "#\r").empty());
}

// A fixed board sends the RTCM 3 frames asked for on COM1 over "TTY4:"; an unfixed one has no
// reference and sends none. Corrections written into "TTY4:" draw no answer anywhere.
TEST(GnssBoardSimC, CorrectionPort) {
    BoardRig oRig;
    // All three commands are accepted before the board has a fixed position, so the silence that
    // follows is not due to a refused request.
    oRig.Send("interfacemode com1 none rtcmv3 off\r\nlog com1 rtcm1005 ontime 1\r\nlog com1 rtcm1074 ontime 1\r\n");
    (void)oRig.Take();
    oRig.Advance(3000);
    EXPECT_EQ(oRig.Take(1), "");
    // Fixing the position sets the waiting RTCM logs going without a new request. The station id
    // is set before any frame is taken, because the loop below expects it in each one.
    oRig.Send("fix position 30.0 120.0 10.0\r\ndgpstxid rtcmv3 12\r\nlog com1 rtcm1033 once\r\n");
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]<OK\r\n[COM3]<OK\r\n[COM3]");
    oRig.Advance(3000);
    const simtest::OutputT st = Split(oRig.Take(1));
    EXPECT_TRUE(st.vLines.empty() && st.sRest.empty());
    // Two logs at one a second for 3 s, plus one single 1033, make 7 frames.
    ASSERT_EQ(st.vRtcm.size(), 7u);
    std::map<uint32_t, size_t> mapTypes;
    for (const std::string& s : st.vRtcm) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        // The checksum covers everything but the last three bytes, which hold it high byte first,
        // unlike the NovAtel CRC.
        EXPECT_EQ(sim::BoardChecksumC::Crc24q(std::span<const uint8_t>(p, s.size() - 3)),
                  static_cast<uint32_t>(p[s.size() - 3]) << 16 | static_cast<uint32_t>(p[s.size() - 2]) << 8 |
                      p[s.size() - 1]);
        // The message type is the first 12 bits after the three header bytes: 3E and the upper
        // half of D0 give 62 * 16 + 13 = 1005. The lower half of that byte and the whole next one
        // form the station id, so D0 0C carries id 12.
        ++mapTypes[static_cast<uint32_t>(p[3]) << 4 | p[4] >> 4];
        EXPECT_EQ((static_cast<uint32_t>(p[4] & 0x0F) << 8) | p[5], 12u);  // station id
    }
    EXPECT_EQ(mapTypes, (std::map<uint32_t, size_t>{{1005, 3}, {1074, 3}, {1033, 1}}));
    EXPECT_EQ(oRig.Take(), "");

    // The length is passed explicitly because the second byte is zero, where a plain C string
    // would end. It is 25: three header bytes, 0x13 = 19 of message and three of CRC.
    oRig.WriteCorrections(std::string("\xD3\x00\x13\x3E\xD7\xD3\x02\x02\x98\x0E\xDE\xEF\x34\xB4\xBD\x62\xAC\x09\x41\x98\x6F\x33\x36\x0B\x98", 25));
    oRig.Send("unlogall\r\n");
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]");
    oRig.Advance(2000);
    // Also shows that unlogall, sent on COM3, ended the timed logs on COM1; otherwise two seconds
    // would have brought more frames.
    EXPECT_EQ(oRig.Take(1), "");
}

namespace {

// A binary SOFTLOADDATA message of nBytes at nAddress.
std::string SoftloadData(uint32_t nAddress, uint32_t nBytes, bool bGoodCrc = true) {
    // Three sync bytes and the header length, 0x1C = 28. The fields put behind them must add up to
    // exactly that length, since the message body is found by it.
    std::string s = "\xAA\x44\x12\x1C";
    // Little-endian; bytes past the value's four are zero.
    auto fnPut = [&s](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            // 1218 is 0x04C2 and goes out as C2 04. The test for i < 4 is needed because shifting
            // a 32-bit value by 32 or more is undefined, and the zero fill below asks for 14
            // bytes.
            s += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
        }
    };
    fnPut(1218, 2);
    fnPut(0, 1);
    fnPut(0xC0, 1);
    // The message length counts the address and size words in front of the data, 8 bytes together.
    fnPut(nBytes + 8, 2);
    fnPut(0, 2);
    fnPut(0, 1);
    fnPut(0xFF, 1);
    // These 14 zero bytes complete the header: 14 bytes stand before them, which makes 28.
    fnPut(0, 2 + 4 + 4 + 2 + 2);
    fnPut(nAddress, 4);
    fnPut(nBytes, 4);
    s += std::string(nBytes, '\x5A');
    // The CRC runs over everything so far, sync bytes included, so it has to be computed last.
    // Flipping its lowest bit gives a message that is wrong in nothing but the checksum.
    fnPut(sim::BoardChecksumC::NovatelCrc32(s) ^ (bGoodCrc ? 0u : 1u), 4);
    return s;
}

// Returns the loader states reported on COM3, in order of arrival. The state is the text between
// ';' and '*', so a line ending in ";COMPLETE*" and its CRC gives "COMPLETE".
std::vector<std::string> Statuses(const simtest::OutputT& st) {
    std::vector<std::string> v;
    for (const std::string& s : LinesOf(st, "#SOFTLOADSTATUSA,COM3,")) {
        EXPECT_TRUE(simtest::LineChecks(s)) << s;
        v.push_back(s.substr(s.find(';') + 1, s.find('*') - s.find(';') - 1));
    }
    return v;
}

}  // namespace

// The firmware loader through a whole load: setup, text and binary data, S-records, commit and
// the status reports on change until COMPLETE.
TEST(GnssBoardSimC, SoftloadSequence) {
    BoardRig oRig;
    struct StepT {
        const char* pszCommand;
        const char* pszReply;
        std::vector<std::string> vStatuses;  // SOFTLOADSTATUSA reports after the reply
    };
    // The steps build on each other and must keep their order. The status log comes first so that
    // later changes of state are reported by themselves. An empty list means the state did not
    // change: the reset finds the loader already waiting for setup, and further setup lines leave
    // it ready for data. The refused data line announces 4 bytes but carries only 3. The
    // S-record's checksum is the complement of its byte sum: 05 gives FA.
    const StepT aSteps[] = {
        {"LOG SOFTLOADSTATUSA ONCHANGED", "<OK", {"READY_FOR_SETUP"}},
        {"SOFTLOADRESET", "<OK", {}},
        {"SOFTLOADDATA 00004096 00000002 ABCD", "<ERROR:NOT_READY_FOR_DATA", {}},
        {"SOFTLOADSETUP PLATFORM \"SIMRT2\"", "<OK", {"READY_FOR_DATA"}},
        {"SOFTLOADSETUP VERSION \"1.01\"", "<OK", {}},
        {"SOFTLOADSETUP DATATYPE \"APP\"", "<OK", {}},
        {"SOFTLOADDATA 00004096 00000004 DEADBEEF", "<OK", {}},
        {"SOFTLOADDATA 00004100 00000004 DEADBE", "<ERROR:Invalid Message. Field = 4", {}},
        {"softloadsrec \"S70500000000FA\"", "<OK", {}},
    };
    for (const StepT& st : aSteps) {
        oRig.Send(std::string(st.pszCommand) + "\r\n");
        const simtest::OutputT stOut = Split(oRig.Take());
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(stOut.vLines.empty()) << st.pszCommand;
        EXPECT_EQ(stOut.vLines.front(), st.pszReply) << st.pszCommand;
        EXPECT_EQ(Statuses(stOut), st.vStatuses) << st.pszCommand;
    }

    // With the two leading words this makes a message of 2048 bytes, so the upper length byte is
    // in use as well.
    oRig.Send(SoftloadData(0x1000, 2040));
    simtest::OutputT stOut = Split(oRig.Take());
    ASSERT_EQ(stOut.vFrames.size(), 1u);
    // Refers into stOut, so it must not be used once stOut is assigned again for the commit.
    const std::string& sResponse = stOut.vFrames[0];
    EXPECT_TRUE(simtest::FrameChecks(sResponse));
    EXPECT_EQ(static_cast<uint8_t>(sResponse[6]), 0x80u);  // a response
    EXPECT_EQ(sResponse.substr(4, 2), "\xC2\x04");           // to 1218
    // The body starts behind the 28-byte header with a four-byte code, 1 for success, followed by
    // the text. The explicit length of 6 keeps the zero bytes in the expected string.
    EXPECT_EQ(sResponse.substr(28, 6), std::string("\x01\x00\x00\x00OK", 6));
    oRig.Send(SoftloadData(0x2000, 16, false));
    EXPECT_EQ(oRig.Take(), "");  // a bad CRC is not answered

    oRig.Send("SOFTLOADCOMMIT\r\n");
    stOut = Split(oRig.Take());
    ASSERT_FALSE(stOut.vLines.empty());
    EXPECT_EQ(stOut.vLines.front(), "<OK");
    // The first states may already arrive together with the reply, so they are collected before
    // the clock moves.
    std::vector<std::string> vAll = Statuses(stOut);
    // States are gathered over five separate seconds and joined, so the test fixes their order and
    // number but not the second in which each one comes.
    for (int i = 0; i < 5; ++i) {
        oRig.Advance(1000);
        for (const std::string& s : Statuses(Split(oRig.Take()))) {
            vAll.push_back(s);
        }
    }
    EXPECT_EQ(vAll, (std::vector<std::string>{"VERIFYING_DATA", "DATA_VERIFIED", "WRITING_FLASH", "WROTE_FLASH", "COMPLETE"}));
}

// Data and commit before a setup are refused, also as binary messages.
TEST(GnssBoardSimC, SoftloadRefusesOutOfOrder) {
    BoardRig oRig;
    oRig.Send("softloadreset\r\n");
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]");
    oRig.Send(SoftloadData(0x1000, 8));
    const simtest::OutputT st = Split(oRig.Take());
    ASSERT_EQ(st.vFrames.size(), 1u);
    // Refused data still gets a binary response; only its code differs from the 1 that stands for
    // success.
    EXPECT_NE(st.vFrames[0].substr(28, 4), std::string("\x01\x00\x00\x00", 4));
    oRig.Send("softloadsetup platform \"X\"\r\nsoftloadcommit\r\n");
    // The setup is accepted, but the data sent earlier was refused, so there is nothing to commit
    // and the commit is turned down as well.
    EXPECT_EQ(oRig.Take(), "<OK\r\n[COM3]<ERROR:NOT_READY_FOR_DATA\r\n[COM3]");
}
