// The receiver settings handlers and the MSG subscription on the whole road: a client sentence on
// an in-process link, the command queue, the handler, the board simulator on the board's port.
// Replies are compared byte for byte; board commands are read from the engine's
// "m_pCommGPS->write(...)" lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "gnss/GPSDataCom2C.h"
#include "gnss/GnssEnvironmentC.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Power.h"
#include "platform/StorageCard.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"
#include "system/SystemMgrC.h"

using taskstest::Ack;
using taskstest::Count;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// Copies the literals through their iterator pair, so the order is kept; the tests compare whole
// vectors, and a command sent out of turn fails as surely as a missing one.
std::vector<std::string> Lines(std::initializer_list<const char*> a) { return {a.begin(), a.end()}; }

// The five commands that put both board ports back to command mode, in the order they must be
// sent. They are expected alone when a link is dropped, and ahead of the link's own commands when
// one is set up.
const std::vector<std::string> kInterfaceReset = Lines({"interfacemode com1 novatel novatel on",
                                                        "interfacemode com2 novatel novatel on", "unlogall com1",
                                                        "unlogall com2", "saveconfig"});

// Flattens the parts in the order given, so an expected sequence can be built from kInterfaceReset
// and the commands around it.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> a) {
    std::vector<std::string> v;
    for (const auto& vPart : a) {
        v.insert(v.end(), vPart.begin(), vPart.end());
    }
    return v;
}

class SettingsHandlers : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // A skip raised in the base SetUp ends only that function, so this one has to look for it
        // and return before it touches the store or the board.
        if (IsSkipped()) {
            return;
        }
        // The records live in the process's one store: every test starts from factory values.
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        // Its mode change pauses on the virtual clock.
        RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        StartLinks();
        // Starting up may write commands of its own. The discarded BoardCommands() call after this
        // one takes them away, so the first list a test reads holds what the test caused.
        StartBoard();
        (void)BoardCommands();
    }
    // The board commands written since the last call, without their CR LF.
    std::vector<std::string> BoardCommands() { return taskstest::BoardCommands(m_oDebug); }
    GeneralConfigC& General() { return ConfigDatabaseC::getInstance()->getGeneralConfig(); }
    // Hands out the live record, not a copy: what a test sets here is what the handler works with,
    // and what the handler changes is seen at once. Mode 0 is the base, 1 the rover.
    RtkConfigC& Rtk(int nMode) { return ConfigDatabaseC::getInstance()->getWorkModeConfig(nMode).getRtkConfig(); }

    struct FieldCaseT {
        // Used as a printf format with one string argument, so it must hold exactly one %s and no
        // other percent sign.
        const char* pszBody;  // with %s for the value
        // An empty string stands for a sentence that gets no answer, as with INT.
        std::string sReply;
    };
    // Each body with each value in place of its "%s": the case's reply, no board command and no
    // link released.
    void ExpectForEachValue(std::initializer_list<const char*> aValues, const std::vector<FieldCaseT>& vCases,
                            uint64_t nMs) {
        for (const char* pszValue : aValues) {
            for (const FieldCaseT& c : vCases) {
                // snprintf cuts at 95 characters without failing, so a longer body would be tested
                // in a shortened form. Keep bodies plus the longest value below that.
                char acBody[96];
                std::snprintf(acBody, sizeof(acBody), c.pszBody, pszValue);
                // Cleared before each sentence so that the check for device calls below speaks for
                // this body and value alone.
                platform::ClearDeviceCalls("WMC1:");
                EXPECT_EQ(Exchange(LINK_UART, Sentence(acBody), nMs), c.sReply) << acBody;
                EXPECT_EQ(BoardCommands(), std::vector<std::string>{}) << acBody;
                EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty()) << acBody;
            }
        }
    }

    platform::DebugCapture m_oDebug;
};

// The correction port on a line of its own, so the test reads what the board would get.
class TrrSetting : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the links and the correction port are started. TTY4 is the line the
        // test later takes by name to read the corrections.
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY4: sim:corrections\nCOM8: sim:bt\nTTY3: sim:cable\n";
        StartLinks();
        ASSERT_TRUE(GPSDataCom2C::GetInstance()->Init());
    }
    GeneralConfigC& General() { return ConfigDatabaseC::getInstance()->getGeneralConfig(); }
    RtkConfigC& Rtk(int nMode) { return ConfigDatabaseC::getInstance()->getWorkModeConfig(nMode).getRtkConfig(); }
};

}  // namespace

TEST_F(SettingsHandlers, SettingsQueriesAnswerTheirRecords) {
    // The setter reports whether it took the name. The AMG answer below depends on it, so the test
    // stops here if it did not.
    ASSERT_EQ(General().setAntennaName("VTRHALCOR15"), 1);
    ConfigDatabaseC::getInstance()->getStaticConfig().setAntennaHeight(1.52);
    General().setCutoffAngle(15.6);
    struct CaseT {
        const char* pszQuery;
        std::string sAnswer;
    };
    // The first six are answered from the records, and 1.52 comes back with three decimals as
    // 1.520. The last six get 12: a 4 where 200 is expected, a 1 as the first field of AHT, a last
    // field that is missing or wrong, and an RTK link that is not stored. Some checksums are
    // written out, such as 55 for the Rover answer, so that AppendNmeaChecksum is not the only
    // judge of itself.
    const CaseT aCases[] = {
        {"PQDUQ,CNF,0,200", "$PQDUR,CNF,Rover*55\r\n"},
        {"PQDUQ,AHT,0,200", AppendNmeaChecksum("$PQDUR,AHT,0,1.520,0")},
        {"PQDUQ,CUT,0,200", AppendNmeaChecksum("$PQDUR,CUT,15.6")},
        {"PQDUQ,DYN,0,200", AppendNmeaChecksum("$PQDUR,DYN,2")},
        {"PQDUQ,AMG,0,200,0", AppendNmeaChecksum("$PQDUR,AMG,0,VTRHALCOR15")},
        {"PQDUQ,RTK,0,200,254", "$PQDUR,RTK,2,0,254*3E\r\n"},
        {"PQDUQ,CNF,0,4", Ack("CNF", 12)},
        {"PQDUQ,AHT,1,200", Ack("AHT", 12)},
        {"PQDUQ,AMG,0,200", Ack("AMG", 12)},
        {"PQDUQ,AMG,0,200,1", Ack("AMG", 12)},
        {"PQDUQ,RTK,0,200", Ack("RTK", 12)},
        {"PQDUQ,RTK,0,200,100", Ack("RTK", 12)},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszQuery)), c.sAnswer) << c.pszQuery;
    }
    // The mode is read when the query arrives, so changing the record alone turns the answer from
    // Rover to Base.
    General().setWorkMode(0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CNF,0,200")), "$PQDUR,CNF,Base*3C\r\n");
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
}

TEST_F(SettingsHandlers, DynAnswersTheRecordersState) {
    struct RecordingC : GnssEnvironmentC {
        bool IsRecording() const override { return true; }
    } oRecording;
    // The binding is a bare pointer to a local object. It must be taken back with nullptr before
    // the test returns, or it would outlive oRecording; the check in between is an EXPECT, which
    // does not leave the function early.
    GnssEnvironmentC::Bind(&oRecording);
    // With no recording the same query answers 2, as SettingsQueriesAnswerTheirRecords expects.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DYN,0,200")), AppendNmeaChecksum("$PQDUR,DYN,1"));
    GnssEnvironmentC::Bind(nullptr);
}

TEST_F(SettingsHandlers, CnfWithTheModeWordOnlySetsTheModeAndThePositionMode) {
    General().setWorkMode(0);
    // The mode word has to match as a whole: "rovers" begins with a good word but gets 3, and
    // neither the mode nor the board is touched.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,rovers")), Ack("CNF", 3));
    EXPECT_EQ(General().getWorkMode(), 0);
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});

    // Without a further field the sentence sets the work mode and the position mode only. The word
    // is taken as "Rover" here and as "rover" in other tests.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,Rover"), 3000), Ack("CNF", 0));
    EXPECT_EQ(General().getWorkMode(), 1);
    EXPECT_NE(m_oDebug.Text().find("===>setCNF  bykey=0\n"), std::string::npos);
    EXPECT_NE(m_oDebug.Text().find("<--setCNF\n"), std::string::npos);
    // For a rover, position averaging and the fixed position are switched off and then saved. No
    // interface command is expected, because the link is left alone.
    EXPECT_EQ(BoardCommands(), Lines({"posave off", "fix none", "saveconfig"}));
    EXPECT_EQ(Received(LINK_BT), "") << "no CNF answer queued";
    // The flag must be down again once the setting has been answered.
    EXPECT_FALSE(gbCnfSetting.load());
}

TEST_F(SettingsHandlers, CnfFullSwitchToABaseConfiguresTheBoardAndTellsTheBluetoothClient) {
    RtkConfigC& oBase = Rtk(0);
    oBase.setRtkPort(100);
    oBase.setDataFormat(13);
    oBase.setRtcmVersion(5);
    oBase.setPointId("12");
    oBase.setBaseLatitude(30.5);
    oBase.setBaseLongitude(114.0);
    oBase.setBaseHeight(10.0);
    // Both modes get a stored link, so the base commands expected below must come from the base
    // record and not from a lack of any other.
    Rtk(1).setRtkPort(100);
    (void)Received(LINK_BT);
    const std::string sReply = Exchange(LINK_UART, Sentence("PQDUS,CNF,base,1"), 8000);
    EXPECT_EQ(sReply, Ack("CNF", 0));
    // The board is given the height of the phase centre: the stored 10.0 plus the antenna's
    // offset. The offset is read from the record, so the test does not depend on its factory
    // value.
    const double dHeight = 10.0 + General().getPhaseCenterHeight();
    char acFix[128];
    std::snprintf(acFix, sizeof(acFix), "fix position 30.50000000000 114.00000000000 %.11lf", dHeight);
    // Three stages in a fixed order: the position is fixed and saved, both ports are reset, then
    // com1 is turned into a correction output. Format 13 with version 5 gives messages 1074, 1084
    // and 1124 every second and 1005 and 1033 every ten, with the point id sent just before the
    // last save.
    EXPECT_EQ(BoardCommands(),
              Join({{acFix, "saveconfig"},
                    kInterfaceReset,
                    {"interfacemode com1 none rtcmv3 off", "log com1 rtcm1074 ontime 1", "log com1 rtcm1084 ontime 1",
                     "log com1 rtcm1124 ontime 1", "log com1 rtcm1005 ontime 10", "log com1 rtcm1033 ontime 10",
                     "dgpstxid rtcmv3 12", "saveconfig"}}));
    // The setting came in on the UART link and was acknowledged there. The Bluetooth client is
    // told of the new mode by an answer it did not ask for.
    EXPECT_EQ(Received(LINK_BT), "$PQDUR,CNF,Base*3C\r\n");
    EXPECT_EQ(General().getWorkMode(), 0);
    EXPECT_EQ(oBase.getRtkPort(), 100);
}

TEST_F(SettingsHandlers, CnfAcknowledges13WhenTheBoardRefuses) {
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    // A silent board makes the engine wait and retry, so the acknowledgement comes late; 70000 ms
    // leaves room for that.
    const std::string sReply = Exchange(LINK_UART, Sentence("PQDUS,CNF,rover"), 70000);
    EXPECT_EQ(sReply, Ack("CNF", 13));
    // The mode was already 1 from the factory values, so this shows that the refused setting left
    // it there.
    EXPECT_EQ(General().getWorkMode(), 1);
}

TEST_F(SettingsHandlers, RtkSettingForABaseStoresTheLinkAndTheQueryShowsIt) {
    General().setWorkMode(0);
    // The position travels as degrees and minutes: 3030.0 is 30 degrees 30 minutes, or 30.5, and
    // 11400.0 is 114 degrees. The record and the board use plain degrees.
    const std::string sSet = Sentence("PQDUS,RTK,0,1,100,13,0,12,0,0,5,3030.0,11400.0,10.0");
    EXPECT_EQ(Exchange(LINK_UART, sSet, 8000), Ack("RTK", 0));
    const std::vector<std::string> vCommands = BoardCommands();
    // The iterator arithmetic below skips two commands, so a shorter list has to stop the test
    // here.
    ASSERT_GE(vCommands.size(), 2u);
    // Only the start is compared, because the height that follows includes the antenna's phase
    // centre offset.
    EXPECT_EQ(vCommands[0].rfind("fix position 30.50000000000 114.00000000000 ", 0), 0u) << vCommands[0];
    EXPECT_EQ(std::vector<std::string>(vCommands.begin() + 2, vCommands.end()),
              Join({kInterfaceReset,
                    {"interfacemode com1 none rtcmv3 off", "log com1 rtcm1074 ontime 1", "log com1 rtcm1084 ontime 1",
                     "log com1 rtcm1124 ontime 1", "log com1 rtcm1005 ontime 10", "log com1 rtcm1033 ontime 10",
                     "dgpstxid rtcmv3 12", "saveconfig"}}));
    // The answer is not an echo of the setting: the fifth field was sent as 0 and reads 1, the
    // eighth was sent as 0 and reads 6. Latitude and longitude return to degrees and minutes with
    // ten decimals, the height with four.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTK,0,200,100")),
              "$PQDUR,RTK,0,1,100,13,1,12,0,6,5,3030.0000000000,11400.0000000000,10.0000*0B\r\n");

    // An id the format does not allow passes the text check, but the board refuses it (after the
    // engine's retries); the record keeps the new values.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,0,1,100,13,0,ABCD,0,0,5,3030.0,11400.0,10.0"), 20000),
              Ack("RTK", 13));
    // One setting writes the refused command seven times before the engine gives up, which is why
    // this exchange is given 20000 ms.
    EXPECT_EQ(Count(m_oDebug.Text(), "m_pCommGPS->write(dgpstxid rtcmv3 ABCD\r\n)"), 7u);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTK,0,200,100")),
              "$PQDUR,RTK,0,1,100,13,1,ABCD,0,6,5,3030.0000000000,11400.0000000000,10.0000*0C\r\n");
    // RTCA takes it.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,0,1,100,1,0,ABCD,0,0,0,3030.0,11400.0,10.0"), 8000),
              Ack("RTK", 0));
}

TEST_F(SettingsHandlers, RtkSettingRefusals) {
    struct CaseT {
        // The work mode stored before the sentence is sent. The sentence's first field is compared
        // with it, and a 0 or 1 that disagrees is answered with 5.
        int nMode;
        const char* pszBody;
        int nAck;
    };
    // The first two cases are well formed but name the other mode, hence 5. The rest get 12 for a
    // field that is missing or out of its set, such as format 11, where 12 is accepted elsewhere,
    // or version 3 with format 13.
    const CaseT aCases[] = {
        {1, "PQDUS,RTK,0,1,100,13,0,12,0,0,5,0,0,0", 5},
        {0, "PQDUS,RTK,1,1,100,13,0,,0,0,5", 5},
        {0, "PQDUS,RTK,0,1,254", 12},
        {0, "PQDUS,RTK,3,1,100", 12},
        {0, "PQDUS,RTK,0,1", 12},
        {0, "PQDUS,RTK,0,1,0,13,0,12,0,0,5,0,0,0", 12},
        {1, "PQDUS,RTK,1,1,10,13,0,,0,0,5", 12},
        {1, "PQDUS,RTK,1,1,100,13,0,,0,0,3", 12},
        {1, "PQDUS,RTK,1,1,100,11,0,,0,0,0", 12},
        {1, "PQDUS,RTK,1,1,100,13,0,,0", 12},
        {0, "PQDUS,RTK,0,1,100,13,0,12,0,0,5,0,0", 12},
        // Point ids: 1 to 15 letters and digits only.
        {0, "PQDUS,RTK,0,1,100,13,0,AB-CD,0,0,5,0,0,0", 12},
        {0, "PQDUS,RTK,0,1,100,13,0,ABCDEFGHIJKLMNOP,0,0,5,0,0,0", 12},
        {0, "PQDUS,RTK,0,1,100,13,0,AB CD,0,0,5,0,0,0", 12},
    };
    for (const CaseT& c : aCases) {
        General().setWorkMode(c.nMode);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody), 1000), Ack("RTK", c.nAck)) << c.pszBody;
        // 255 is the factory value of the port, so finding it after each case shows that a refused
        // sentence stored no link.
        EXPECT_EQ(Rtk(c.nMode).getRtkPort(), 255) << c.pszBody;
    }
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
}

TEST_F(SettingsHandlers, APointIdCarryingALineEndNeverReachesTheBoard) {
    General().setWorkMode(0);
    // The task is built from a good sentence and its sixth field is replaced afterwards, because a
    // control byte in the sentence itself would be refused before any task exists. This way the
    // handler's own check is the one under test.
    CmdTaskT oTask = Task("PQDUS,RTK,0,1,100,13,0,ABCD,0,0,5,0,0,0", LINK_UART);
    // The id goes into a board command that ends with CR LF. If it were passed on as it is, the
    // board would read "freset" as a second command.
    oTask.vFields[5] = StringC("12\r\nfreset");
    // The handler is called directly and may wait on the virtual clock, so it runs while that
    // clock is moved on.
    RunAdvancing([&] { (void)m_pHandler->setRTK(&oTask); });
    Advance(100);
    EXPECT_EQ(Received(LINK_UART), Ack("RTK", 12));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    EXPECT_EQ(Rtk(0).getRtkPort(), 255);
}

TEST_F(SettingsHandlers, AStoredPointIdThatFailsTheTestIsSentAsAny) {
    General().setWorkMode(0);
    RtkConfigC& oBase = Rtk(0);
    oBase.setRtkPort(100);
    oBase.setDataFormat(9);
    // The setter takes the text as it is, so the record now holds an id that a client sentence
    // could not have stored. The check has to be made again when the command is built.
    oBase.setPointId("1\r\nfreset");
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,base,1"), 8000), Ack("CNF", 0));
    const std::vector<std::string> vCommands = BoardCommands();
    EXPECT_EQ(Count(m_oDebug.Text() + "", "freset"), 0u);
    ASSERT_GE(vCommands.size(), 2u);
    // The last command is saveconfig, so the id command is the one before it; format 9 gives the
    // cmr form. "any" takes the place of the whole stored id, not just of its bad part.
    EXPECT_EQ(vCommands[vCommands.size() - 2], "dgpstxid cmr any");
    for (const std::string& s : vCommands) {
        EXPECT_EQ(s.find("freset"), std::string::npos) << s;
    }
}

TEST_F(SettingsHandlers, RtkSettingThatNamesTheStoredLinkInactiveResetsTheInterfacesOnly) {
    RtkConfigC& oRover = Rtk(1);
    oRover.setRtkPort(100);
    oRover.setDataFormat(13);
    oRover.setRtcmVersion(4);
    // The second field is 0, for inactive, and the port is the stored 100, so the running link is
    // taken down.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,1,0,100,13,0,,0,0,4"), 3000), Ack("RTK", 0));
    EXPECT_EQ(BoardCommands(), kInterfaceReset);
    // Dropping the link does not erase it: the record keeps port 100 and format 13, and the answer
    // shows it with 0 in the second field.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTK,0,200,100")),
              AppendNmeaChecksum("$PQDUR,RTK,1,0,100,13,1,,0,6,4,0,0"));
    // Another link, inactive: acknowledged, nothing sent.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,1,0,1,13,0,,0,0,4"), 1000), Ack("RTK", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    // Switch every link off: the record goes back to its factory values.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,2,0,254"), 3000), Ack("RTK", 0));
    // Switching everything off also sets com2 back to 115200 before the port reset, a step that
    // dropping the single link above does not take.
    EXPECT_EQ(BoardCommands(), Join({{"serialconfig com2 115200 n 8 1 n off"}, kInterfaceReset}));
    EXPECT_EQ(oRover.getRtkPort(), 255);
}

TEST_F(SettingsHandlers, RoverRtkSettingSetsTheInputPort) {
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,1,1,100,12,0,,0,0,0"), 3000), Ack("RTK", 0));
    // The first type in interfacemode is what the port receives and the second what it sends. A
    // rover therefore has "cmr none", where a base has "none rtcmv3".
    EXPECT_EQ(BoardCommands(), Join({kInterfaceReset, {"interfacemode com1 cmr none off", "saveconfig"}}));
    EXPECT_EQ(Rtk(1).getRtkPort(), 100);
    EXPECT_EQ(Rtk(1).getDataFormat(), 12);
}

TEST_F(SettingsHandlers, AntennaHeightCutoffAndAntennaModel) {
    struct CaseT {
        const char* pszBody;
        std::string sReply;
        std::vector<std::string> vCommands;
    };
    // The height is taken at 99.0 and refused at 99.5 and below zero with 2, while a missing value
    // gets 12. The cutoff limit lies a little above 89, so 89.001 passes and 89.01 does not. The
    // board is sent whole degrees: 89.001 becomes 89 and 15.6 becomes 16. Height and antenna model
    // send the board nothing.
    const CaseT aCases[] = {
        {"PQDUS,AHT,0,99.0", Ack("AHT", 0), {}},
        {"PQDUS,AHT,0,99.5", Ack("AHT", 2), {}},
        {"PQDUS,AHT,0,-0.1", Ack("AHT", 2), {}},
        {"PQDUS,AHT,0", Ack("AHT", 12), {}},
        {"PQDUS,CUT,89.001", Ack("CUT", 0), Lines({"elevationcutoff 89", "gloecutoff 89", "sbasecutoff 89", "saveconfig"})},
        {"PQDUS,CUT,89.01", Ack("CUT", 12), {}},
        {"PQDUS,CUT,-1", Ack("CUT", 12), {}},
        {"PQDUS,CUT,15.6", Ack("CUT", 0), Lines({"elevationcutoff 16", "gloecutoff 16", "sbasecutoff 16", "saveconfig"})},
        {"PQDUS,AMG,0,NOSUCHANTENNA", Ack("AMG", 2), {}},
        {"PQDUS,AMG,1,VTRHALCOR15", Ack("AMG", 12), {}},
        {"PQDUS,AMG,0,VTRHALCOR15", Ack("AMG", 0), {}},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody), 1500), c.sReply) << c.pszBody;
        // Reading the commands also empties the list, so each case is judged on its own output.
        EXPECT_EQ(BoardCommands(), c.vCommands) << c.pszBody;
    }
    // The refused heights came after 99.0 and have not replaced it.
    EXPECT_DOUBLE_EQ(ConfigDatabaseC::getInstance()->getStaticConfig().getAntennaHeight(), 99.0);
    // The record keeps 15.6 and not the rounded 16 that went to the board, and the query below
    // answers from the record. The comparison is made in float precision.
    EXPECT_FLOAT_EQ(static_cast<float>(General().getCutoffAngle()), 15.6f);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CUT,0,200")), AppendNmeaChecksum("$PQDUR,CUT,15.6"));
}

TEST_F(SettingsHandlers, SatelliteSettings) {
    struct CaseT {
        const char* pszBody;
        std::string sReply;
        std::vector<std::string> vCommands;
    };
    // GLONASS satellites are numbered from 38 on the board, so number 5 of the second system
    // becomes 5 + 37 = 42. GPS numbers end at 32, and 25 is one too many for GLONASS. In the 64
    // form, 17 is 16 + 1: GLONASS and BEIDOU are switched on and GALILEO, whose bit is not set, is
    // switched off.
    const CaseT aCases[] = {
        {"PQDUS,CFG,2,1,5,1", Ack("CFG", 0), Lines({"lockout 42", "saveconfig"})},
        {"PQDUS,CFG,2,0,32,0", Ack("CFG", 0), Lines({"unlockout 32", "saveconfig"})},
        {"PQDUS,CFG,2,0,33,0", Ack("CFG", 12), {}},
        {"PQDUS,CFG,2,1,25,1", Ack("CFG", 12), {}},
        {"PQDUS,CFG,2,2,5,1", Ack("CFG", 12), {}},
        {"PQDUS,CFG,2,1,5", Ack("CFG", 12), {}},
        {"PQDUS,CFG,7,1", Ack("CFG", 12), {}},
        {"PQDUS,CFG,64", Ack("CFG", 12), {}},
        {"PQDUS,CFG,64,17", Ack("CFG", 0),
         Lines({"unlockoutsystem GLONASS", "assignall GLONASS auto", "lockoutsystem GALILEO", "assignall GALILEO idle",
                "unlockoutsystem BEIDOU", "assignall BEIDOU auto", "saveconfig"})},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody), 1500), c.sReply) << c.pszBody;
        EXPECT_EQ(BoardCommands(), c.vCommands) << c.pszBody;
    }
    const SatelliteConfigC& oRead = ConfigDatabaseC::getInstance()->getSatelliteConfig();
    EXPECT_EQ(oRead.getGlonass(), 1);
    EXPECT_EQ(oRead.getGalileo(), 0);
    EXPECT_EQ(oRead.getBeidou(), 1);
}

TEST_F(SettingsHandlers, ResetsOfTheBoard) {
    General().setCutoffAngle(20.0);
    // An unknown reset number is dropped without any answer, unlike other settings, which
    // acknowledge a bad field.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,INT,5"), 1000), "");
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,INT,4"), 1500), Ack("INT", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"freset"});
    // The reset reaches the store as well as the board: the cutoff of 20.0 set above is back at
    // its factory value of 0.
    EXPECT_DOUBLE_EQ(General().getCutoffAngle(), 0.0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,INT,3"), 3000), Ack("INT", 0));
    EXPECT_FALSE(BoardCommands().empty());
}

TEST_F(SettingsHandlers, SwitchModes) {
    struct CaseT {
        const char* pszBody;
        std::string sReply;
        std::vector<std::string> vCommands;
        uint32_t nMode;  // the switch mode set, 99 for none
    };
    // The number in the sentence is not always the switch mode: 6 sets mode 5 and also resets the
    // board's ports, while 2 sets mode 2 and sends the board nothing.
    const CaseT aCases[] = {
        {"PQDUS,SWI,7", Ack("SWI", 12), {}, 99},
        {"PQDUS,SWI,-1", Ack("SWI", 12), {}, 99},
        {"PQDUS,SWI,2", Ack("SWI", 0), {}, 2},
        {"PQDUS,SWI,6", Ack("SWI", 0), kInterfaceReset, 5},
    };
    for (const CaseT& c : aCases) {
        platform::ClearDeviceCalls("WMC1:");
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody), 6000), c.sReply) << c.pszBody;
        EXPECT_EQ(BoardCommands(), c.vCommands) << c.pszBody;
        std::vector<uint32_t> vCodes;
        uint64_t nOffAt = 0;
        uint64_t nOnAt = 0;
        uint64_t nModeAt = 0;
        // Keeps the time of the latest call for each code. The comparison of vCodes below proves
        // that each code came once, so these are the times of those single calls.
        for (const platform::DeviceCallT& o : platform::DeviceCalls("WMC1:")) {
            vCodes.push_back(o.nCode);
            nOffAt = o.nCode == platform::kModuleUhfOff ? o.nTimeMs : nOffAt;
            nOnAt = o.nCode == platform::kModuleUhfOn ? o.nTimeMs : nOnAt;
            nModeAt = o.nCode == platform::kModuleSetSwitchMode ? o.nTimeMs : nModeAt;
        }
        if (c.nMode == 99) {
            EXPECT_TRUE(vCodes.empty()) << c.pszBody;
            continue;
        }
        // The radio must be switched off and on again before the new mode is set, in this order
        // and with 2000 ms after each of the first two steps. That makes 4000 ms in all, inside
        // the 6000 given to the exchange.
        EXPECT_EQ(vCodes, (std::vector<uint32_t>{platform::kModuleUhfOff, platform::kModuleUhfOn,
                                                 platform::kModuleSetSwitchMode}))
            << c.pszBody;
        EXPECT_EQ(nOnAt - nOffAt, 2000u) << c.pszBody;
        EXPECT_EQ(nModeAt - nOnAt, 2000u) << c.pszBody;
        EXPECT_EQ(platform::ModulePowerState().nSwitchMode, c.nMode) << c.pszBody;
    }
    platform::FailDeviceCode("WMC1:", platform::kModuleSetSwitchMode, 1);
    // A device that refuses the mode is answered with 8, not with the 12 of a bad field.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,SWI,1"), 6000), Ack("SWI", 8));
}

TEST_F(SettingsHandlers, StpPausesAndResumesTheSendersOutputs) {
    // The acknowledgement is counted instead of compared, because position output may arrive on
    // the link in the same stretch of time.
    EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,4")), Ack("POS", 0)), 1u);
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"log bestposa ontime 1"});
    // Several rounds, so that a resume which joined the subscription a second time would show: the
    // single leave at the end would then no longer stop the board log.
    for (int nCycle = 0; nCycle < 3; ++nCycle) {
        (void)Exchange(LINK_BT, Sentence("PQDUS,STP,0,1"), 200);
        EXPECT_EQ(Exchange(LINK_BT, "", 3000), "") << nCycle << ": paused";
        EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,STP,0,0"), 200), "$PQDUR,ACK"), 1u) << nCycle;
        // Pausing holds back what the link is sent while the board keeps logging, so no log or
        // unlog command is due.
        EXPECT_EQ(BoardCommands(), std::vector<std::string>{}) << nCycle << ": the period did not change";
        Advance(3000);
        // The log runs once a second, so 3000 ms should bring about three; two are enough,
        // whatever the phase of the clock.
        EXPECT_GE(Count(Received(LINK_BT), "#BESTPOSA,"), 2u) << nCycle;
    }
    // A pause on the other link leaves this one alone.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,STP,0,1"), 3000), "");
    EXPECT_GE(Count(Received(LINK_BT), "#BESTPOSA,"), 2u);
    // Counted once: the one leave ends the board log.
    EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0")), Ack("POS", 0)), 1u);
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"unlog bestposa"});
}

TEST_F(SettingsHandlers, MsgSubscriptionsGetEveryReport) {
    // The period that POS accepts is refused here; MSG is joined with 201 and left with 0.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,MSG,0,4")), Ack("MSG", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,MSG,0,201")), Ack("MSG", 0));
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,MSG,0,201")), Ack("MSG", 0));
    (void)m_pHandler->sendMSG("001-static log started ok");
    Advance(10);
    const std::string sUart = Received(LINK_UART);
    // Both links subscribed, and both must get the same bytes from the one sendMSG call.
    EXPECT_EQ(sUart, Received(LINK_BT));
    ASSERT_EQ(sUart.rfind("$PQDUR,MSG,2,1,", 0), 0u) << sUart;
    EXPECT_TRUE(IsValidProtocolSentence(sUart.c_str(), static_cast<int32_t>(sUart.size()))) << sUart;
    EXPECT_NE(sUart.find(",001-static log started ok*"), std::string::npos) << sUart;
    // Time and date change from run to run, so the length is measured against a pattern with the
    // same field widths.
    EXPECT_EQ(sUart.size(), std::string("$PQDUR,MSG,2,1,hhmmss,ddmmyy,001-static log started ok*hh\r\n").size());
    // A text too long for the report is cut to fit 512 bytes.
    (void)m_pHandler->sendMSG(std::string(600, 'x'));
    Advance(10);
    const std::string sLong = Received(LINK_UART);
    // 511 characters and the closing zero fill the 512 bytes. The sentence is still valid, so the
    // cut falls in the text and leaves room for the checksum and the line end.
    EXPECT_EQ(sLong.size(), 511u);
    EXPECT_TRUE(IsValidProtocolSentence(sLong.c_str(), static_cast<int32_t>(sLong.size())));
    // Ended: only printed.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,MSG,0,0")), Ack("MSG", 0));
    (void)m_pHandler->sendMSG("002-Static log error_open file failed");
    Advance(10);
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_NE(m_oDebug.Text().find(",002-Static log error_open file failed*"), std::string::npos);
}

TEST_F(SettingsHandlers, ABasePositionTheBoardCannotTakeIsRefusedBeforeAnythingHappens) {
    General().setWorkMode(0);
    // Each entry breaks one limit: 9100.0 is 91 degrees of latitude, 18100.0 is 181 of longitude,
    // and heights must lie from -1000 to 20000. The nan entries matter because every ordered
    // comparison with NaN is false, so a test of the form "below the minimum or above the maximum"
    // would let them through.
    const char* const apszPositions[] = {
        "1e300,11400.0,10.0", "nan,11400.0,10.0",  "inf,11400.0,10.0",   "9100.0,11400.0,10.0",
        "-9100.0,11400.0,10.0", "3030.0,18100.0,10.0", "3030.0,-1e300,10.0", "3030.0,11400.0,nan",
        "3030.0,11400.0,inf", "3030.0,11400.0,20000.5", "3030.0,11400.0,-1000.5", "3030.0,11400.0,1e300",
    };
    for (const char* pszPosition : apszPositions) {
        platform::ClearDeviceCalls("WMC1:");
        const std::string sBody = std::string("PQDUS,RTK,0,1,100,13,0,12,0,0,5,") + pszPosition;
        EXPECT_EQ(Exchange(LINK_UART, Sentence(sBody), 3000), Ack("RTK", 12)) << pszPosition;
        EXPECT_EQ(BoardCommands(), std::vector<std::string>{}) << pszPosition;
        EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty()) << pszPosition << ": nothing released";
        EXPECT_EQ(Rtk(0).getRtkPort(), 255) << pszPosition;
        EXPECT_EQ(Rtk(0).getBaseLatitude(), 0.0) << pszPosition;
        EXPECT_EQ(Rtk(0).getBaseHeight(), 0.0) << pszPosition;
    }
    // Nothing reached the file either.
    RtkConfigC oStored(ConfigDatabaseC::getInstance()->getDBMgr(), 0);
    ASSERT_EQ(oStored.load(), 1);
    EXPECT_EQ(oStored.getRtkPort(), 255);
    EXPECT_EQ(oStored.getBaseLatitude(), 0.0);

    // The edges are taken; a rover's fields 9 to 11 are not read, so not checked.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,0,1,100,1,0,12,0,0,0,-9000.0,18000.0,20000.0"), 8000),
              Ack("RTK", 0));
    EXPECT_DOUBLE_EQ(Rtk(0).getBaseLatitude(), -90.0);
    EXPECT_DOUBLE_EQ(Rtk(0).getBaseHeight(), 20000.0);
    General().setWorkMode(1);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,RTK,1,1,100,12,0,,0,0,0,1e300,nan,inf"), 3000), Ack("RTK", 0));
}

TEST_F(SettingsHandlers, AStoredBasePositionTheBoardCannotTakeIsNeverSent) {
    General().setWorkMode(0);
    // Set straight into the record, past the checks on the RTK sentence, so the check made before
    // sending is the one that has to catch it. The longitude is good, which leaves the latitude as
    // the only cause.
    Rtk(0).setBaseLatitude(1e300);
    Rtk(0).setBaseLongitude(114.0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,base"), 3000), Ack("CNF", 13));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    Rtk(0).setBaseLatitude(30.5);
    Rtk(0).setBaseHeight(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,base"), 3000), Ack("CNF", 13));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    // A full switch applies the work mode too, but still tells that the position was not taken.
    Rtk(0).setBaseLatitude(1e300);
    Rtk(0).setBaseHeight(10.0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CNF,base,1"), 8000), Ack("CNF", 13));
    for (const std::string& sCommand : BoardCommands()) {
        EXPECT_EQ(sCommand.find("fix position"), std::string::npos) << sCommand;
    }
}

// Fields that choose what a setting does must be decimal numbers in their range: text, values
// past 32 bits, signs and exponents are refused with the setting's code for a bad field, and
// nothing is switched off, restarted, reset or formatted.
TEST_F(SettingsHandlers, ActionFieldsThatAreNotDecimalNumbersInRangeDoNothing) {
    // A value other than the factory 0, so that a reset of the store would show at the end of the
    // test.
    General().setCutoffAngle(20.0);
    platform::ClearPowerRequests();
    // The large values are picked for what they become in 32 bits: 4294967296 turns into 0,
    // 4294967298 into 2 and 4294967300 into 4. INT,4294967300 would then act as INT,4 and reset
    // the board. "4x", "1e3" and "0e3" begin with a digit, so a reader that stops at the first bad
    // character would take them as 4, 1 and 0.
    ExpectForEachValue({"abc", "4294967300", "4294967296", "4294967298", "-1", "1e3", "4x", "0e3", " 4"}, {
        {"PQDUS,PWR,%s", Ack("PWR", 2)},
        {"PQDUS,FMT,%s,0", Ack("FMT", 2)},
        {"PQDUS,INT,%s", ""},
        {"PQDUS,PRE,%s,board.shex", Ack("PRE", 2)},
        {"PQDUS,SWI,%s", Ack("SWI", 12)},
        {"PQDUS,LOD,%s,1,update.lod", Ack("LOD", 12)},
        {"PQDUS,LOD,4,%s,update.lod", Ack("LOD", 12)},
        {"PQDUS,DEL,%s,0,0,m.txt", Ack("DEL", 2)},
        {"PQDUS,LED,%s,1", Ack("LED", 12)},
        {"PQDUS,CFG,%s,17", Ack("CFG", 12)},
        {"PQDUS,CFG,2,0,%s,1", Ack("CFG", 12)},
        {"PQDUS,RTK,%s,1,100,12,0,,0,0,0", Ack("RTK", 12)},
        {"PQDUS,RTK,1,1,%s,12,0,,0,0,0", Ack("RTK", 12)},
    }, 3000);
    EXPECT_TRUE(platform::PowerRequests().empty());
    EXPECT_DOUBLE_EQ(General().getCutoffAngle(), 20.0) << "no factory reset";
    // The store file is still there, so no FMT value led to a format of the memory that holds it.
    EXPECT_TRUE(std::filesystem::exists(m_oRoot.Path() + "/Internal Memory/Q7.db"));
    EXPECT_FALSE(gbUpgrading.load());
}

// Every field that selects an action or a code is read by the task's one strict accessor: each
// value that is not a whole decimal number in range gets the sentence's answer for a bad field,
// and the board hears nothing.
TEST_F(SettingsHandlers, EveryStrictFieldAnswersItsBadFieldCodeForWhatIsNotAWholeNumber) {
    // Adds to the values above a negative that wraps to 0, a plus sign and the empty field. Each
    // body has one %s while its other fields are held fixed, so the answer belongs to the field
    // under test.
    ExpectForEachValue({"abc", "4294967300", "4294967296", "-4294967296", "1e3", "4x", "0e3", " 4", "+4", ""}, {
        {"PQDUS,DEL,0,%s,0,m.txt", Ack("DEL", 2)},
        {"PQDUS,CFG,2,%s,5,1", Ack("CFG", 12)},
        {"PQDUS,CFG,2,0,5,%s", Ack("CFG", 12)},
        {"PQDUS,CFG,64,%s", Ack("CFG", 12)},
        {"PQDUS,RTK,1,%s,100,12,0,,0,0,0", Ack("RTK", 12)},
        {"PQDUS,RTK,1,1,2,%s,0,,0,0,0", Ack("RTK", 12)},
        {"PQDUS,RTK,1,1,2,13,0,,0,%s,0", Ack("RTK", 12)},
        {"PQDUQ,NET,0,200,%s", Ack("NET", 12)},
        {"PQDUS,NET,%s,gsm,1,x,1234,5678,cmnet", Ack("NET", 12)},
        {"PQDUS,NET,101,gsm,%s,x,1234,5678,cmnet", Ack("NET", 12)},
        {"PQDUS,NET,102,,%s,,m,p,u", Ack("NET", 12)},
        {"PQDUS,PRT,%s,2,,10.0.0.1,2101,0", Ack("PRT", 12)},
        {"PQDUS,PRT,100,%s,,10.0.0.1,2101,0", Ack("PRT", 12)},
        {"PQDUS,PRT,100,2,,10.0.0.1,2101,%s", Ack("PRT", 12)},
        {"PQDUS,CTL,%s,1", Ack("CTL", 12)},
        {"PQDUS,CTL,128,%s", Ack("CTL", 12)},
        {"PQDUQ,CTL,0,200,%s", Ack("CTL", 12)},
        {"PQDUS,DCT,2,radio,%s,7", Ack("DCT", 12)},
        {"PQDUQ,DCT,0,200,%s", Ack("DCT", 12)},
        {"PQDUS,DCF,%s,RS232,0,10,0,8,1,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,%s,10,0,8,1,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,0,%s,0,8,1,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,0,10,%s,8,1,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,0,10,0,%s,1,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,0,10,0,8,%s,0", Ack("DCF", 12)},
        {"PQDUS,DCF,1,RS232,0,10,0,8,1,%s", Ack("DCF", 12)},
    }, 1000);
    EXPECT_EQ(StoredTasks(), std::vector<std::string>{});
}

// "Internal Memory" read-only: the store cannot be written, and each setting says so with 8 once
// its board part succeeded; a board that refuses keeps its own 13.
TEST_F(SettingsHandlers, ASettingWhoseSaveFailsAnswers8) {
    // Restores the store in its destructor, so the memory is writable again even when an ASSERT
    // below leaves the test early.
    struct ReadOnlyStoreC {
        ReadOnlyStoreC() {
            EXPECT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory", platform::kFileAttributeReadOnly));
            // A database that is already open keeps the access it was opened with, so it has to be
            // opened again for the attribute to take effect. The destructor does the same after
            // clearing it.
            EXPECT_EQ(ConfigDatabaseC::getInstance()->getDBMgr()->openDB(ConfigDatabaseC::DATABASE_PATH), 1);
        }
        ~ReadOnlyStoreC() {
            EXPECT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory", platform::kFileAttributeNormal));
            EXPECT_EQ(ConfigDatabaseC::getInstance()->getDBMgr()->openDB(ConfigDatabaseC::DATABASE_PATH), 1);
        }
    } oReadOnly;
    struct CaseT {
        const char* pszBody;
        int nAck;
        uint64_t nMs;
    };
    // The waits follow the work: settings that only save get 500 ms, those that speak to the board
    // first get more. The last case answers 2 because an unknown antenna is turned down before any
    // save is tried.
    const CaseT aCases[] = {
        {"PQDUS,AHT,0,2.5", 8, 500},
        {"PQDUS,CUT,15", 8, 1500},
        {"PQDUS,CFG,64,17", 8, 3000},
        {"PQDUS,AMG,0,VTRHALCOR15", 8, 500},
        {"PQDUS,CNF,rover", 8, 3000},
        {"PQDUS,RTK,1,1,100,12,0,,0,0,0", 8, 3000},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,cmnet", 8, 500},
        {"PQDUS,PRT,100,2,,10.0.0.1,2101,0", 8, 500},
        {"PQDUS,DCT,2,radio,1,7", 8, 500},
        {"PQDUS,INT,4", 8, 1500},
        {"PQDUS,AMG,0,NOSUCHANTENNA", 2, 500},
    };
    for (const CaseT& c : aCases) {
        // "PQDUS," is six characters long, so the three that follow are the type the
        // acknowledgement must carry.
        const std::string sType = std::string(c.pszBody).substr(6, 3);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody), c.nMs), Ack(sType, c.nAck)) << c.pszBody;
    }
    EXPECT_NE(m_oDebug.Text().find("attempt to write a readonly database"), std::string::npos);
    // A recording whose settings cannot be saved runs, and the setting says 8.
    platform::InsertStorageCard();
    gbSDCardReady.store(1);
    (void)Exchange(LINK_BT, Sentence("PQDUQ,POS,0,4"), 2000);
    // The recording is started only when a position has been received, so the test ends here if
    // the subscription brought none.
    ASSERT_FALSE(m_pHandler->getLastPOS().empty());
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,LOG,4,0,0,0,60,jobRO,0,0,0"), 3000), Ack("LOG", 8));
    // The 8 tells of the failed save only; the recording itself has started and must be stopped by
    // the next sentence.
    EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,LOG,0,0,0,0,0,jobRO,0,0,0"), 3000), Ack("LOG", 0));
    (void)Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0"), 2000);
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    // The store is still read-only here, so both parts would fail. The answer is 13 because the
    // board comes first and the save is not what gets reported.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CUT,15"), 100000), Ack("CUT", 13));
}

// A field holding a byte below 0x20 refuses the sentence: it never becomes a task, so nothing is
// stored or replayed. The correction bytes of TRR are no field (TrrSetting passes CR LF).
TEST_F(SettingsHandlers, SentencesWithControlBytesInTheirFieldsAreRefusedAndNeverStored) {
    // The lengths are given by hand because one body holds a zero byte, at which a plain literal
    // would end. They count the control byte: "PQDUQ,MSG,0,201" is 15, so 16 with the one after
    // it.
    for (const std::string& sBody : {std::string("PQDUQ,MSG,0,201\x01", 16), std::string("PQDUQ,MSG,0\0,201", 16),
                                     std::string("PQDUQ,POS,0,4\x1b", 14), std::string("PQDUS,CUT,1\t5", 13)}) {
        const std::string sType = sBody.substr(6, 3);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(sBody), 1500), Ack(sType, 12)) << sBody;
        EXPECT_EQ(BoardCommands(), std::vector<std::string>{}) << sBody;
    }
    EXPECT_EQ(StoredTasks(), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(General().getCutoffAngle(), 0.0);
    // The file-transfer sentences answer their own codes for such names.
    EXPECT_EQ(Exchange(LINK_UART, Sentence(std::string("PQDUS,DEL,4,0,0,a\x01" "b"))), Ack("DEL", 9));
}

TEST_F(TrrSetting, PassesCorrectionsToTheBoardsCorrectionPortInRoverWithLink0Only) {
    std::shared_ptr<platform::SimSerialLine> pCorrections = platform::SimSerialLine::Get("TTY4:");
    // Holds a zero byte and ends in CR LF, so it passes only if the data is taken by its count and
    // not by a terminator or a line end. The length 5 is needed for the same reason.
    const std::string sPayload("\xD3\x00\x2A\x0D\x0A", 5);
    const auto trr = [&](const std::string& sBytes) {
        const std::string sBody = "$PQDUS,TRR," + std::to_string(sBytes.size()) + "," + sBytes;
        return AppendNmeaChecksum(sBody);
    };
    (void)pCorrections->TakeAll();
    // Base mode, and a rover with another link: ignored.
    General().setWorkMode(0);
    EXPECT_EQ(Exchange(LINK_UART, trr(sPayload), 500), "");
    General().setWorkMode(1);
    Rtk(1).setRtkPort(100);
    EXPECT_EQ(Exchange(LINK_UART, trr(sPayload), 500), "");
    EXPECT_EQ(pCorrections->TakeAll(), "");

    // Port 0 in the rover record is the one setting in which the bytes go through, and they arrive
    // unchanged. The client gets no acknowledgement.
    Rtk(1).setRtkPort(0);
    EXPECT_EQ(Exchange(LINK_UART, trr(sPayload), 500), "");
    EXPECT_EQ(pCorrections->TakeAll(), sPayload);

    // Counts the sentence does not carry write nothing.
    for (const char* pszCount : {"6", "-1", "99999"}) {
        // Five bytes are carried, and the count is changed both in the text and in the first field
        // so the two agree with each other but not with the data: 6 is one too many, -1 is
        // negative and 99999 is far past the end.
        CmdTaskT oTask = Task("PQDUS,TRR,5,ABCDE", LINK_UART);
        oTask.sText = AppendNmeaChecksum(std::string("$PQDUS,TRR,") + pszCount + ",ABCDE");
        oTask.vFields[0] = StringC(pszCount);
        (void)m_pHandler->setTRR(&oTask);
        Advance(10);
        EXPECT_EQ(pCorrections->TakeAll(), "") << pszCount;
    }
    // The same task with its true count is written, which shows that the loop above failed on the
    // count and not on the way the task was built.
    CmdTaskT oTask = Task("PQDUS,TRR,5,ABCDE", LINK_UART);
    (void)m_pHandler->setTRR(&oTask);
    Advance(10);
    EXPECT_EQ(pCorrections->TakeAll(), "ABCDE");
    EXPECT_EQ(Received(LINK_UART), "");
}
