// The work-mode configurator: every base and rover command list by format and link, link release,
// the base position, the external radio's port, and applyWorkMode's batches against a scripted
// board that acknowledges every command. Switch requests are read from "WMC1:"'s call log.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "LinkTestFixture.h"
#include "gnss/WorkModeHandlerC.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "store/PortConfigC.h"
#include "store/RtkConfigC.h"
#include "system/SwitchC.h"

namespace {

using Lines = std::vector<std::string>;

// The lines with their CR LF.
Lines Crlf(const Lines& v) {
    Lines r;
    for (const std::string& s : v) {
        r.push_back(s + "\r\n");
    }
    return r;
}

// An RTK record without store; Record(...).o lives to the end of the full expression.
struct Record {
    // The point id is what the base lists send as the station id. The link decides the port, and
    // the version matters for format 13 alone.
    Record(int nLink, int nFormat, int nVersion, const std::string& sPointId) {
        o.setRtkPort(nLink);
        o.setDataFormat(nFormat);
        o.setRtcmVersion(nVersion);
        o.setPointId(sPointId);
    }
    RtkConfigC o;
};

// The base output of one format on port P, from the board's command table.
Lines BaseList(int nFormat, int nVersion, const std::string& P, const std::string& sId) {
    // The texts are written without line ends because the board peer reports commands that way.
    // Comparisons with the handler's own builders pass them through Crlf first. Each list ends
    // with saveconfig, and the tests compare the order as well as the content.
    switch (nFormat) {
        case 1:
            return {"interfacemode " + P + " none rtca off", "log " + P + " rtcaobs2 ontime 1",
                    "log " + P + " rtcaref ontime 10", "log " + P + " rtca1 ontime 5",
                    "log " + P + " rtcaephem ontime 10 1", "dgpstxid rtca " + sId, "saveconfig"};
        case 9:
            return {"interfacemode " + P + " none cmr off", "log " + P + " cmrobs ontime 1",
                    "log " + P + " cmrgloobs ontime 1", "log " + P + " cmrref ontime 10",
                    "log " + P + " cmrdesc ontime 10 1", "dgpstxid cmr " + sId, "saveconfig"};
        case 10:
            return {"interfacemode " + P + " none rtcm off", "log " + P + " rtcm3 ontime 10",
                    "log " + P + " rtcm22 ontime 10,1", "log " + P + " rtcm32 ontime 10,2",
                    "log " + P + " rtcm1819 ontime 1", "dgpstxid rtcm " + sId, "saveconfig"};
        case 12:
            return {"interfacemode " + P + " none cmr off", "log " + P + " cmrobs ontime 1",
                    "log " + P + " cmrgloobs ontime 1", "log " + P + " cmrplus ontime 1", "dgpstxid cmr " + sId,
                    "saveconfig"};
        case 13:
            // Version 4 sends the older GPS and GLONASS observation messages 1004 and 1012,
            // version 5 the multi-signal messages 1074, 1084 and 1124, the last for BeiDou.
            // Another version, such as the 3 tried below, still sets the port's mode and station
            // id but starts no log.
            if (nVersion == 4) {
                return {"interfacemode " + P + " none rtcmv3 off", "log " + P + " rtcm1004 ontime 1",
                        "log " + P + " rtcm1012 ontime 1", "log " + P + " rtcm1006 ontime 10",
                        "log " + P + " rtcm1033 ontime 10", "log " + P + " rtcm1019 ontime 120",
                        "log " + P + " rtcm1020 ontime 120", "dgpstxid rtcmv3 " + sId, "saveconfig"};
            }
            if (nVersion == 5) {
                return {"interfacemode " + P + " none rtcmv3 off", "log " + P + " rtcm1074 ontime 1",
                        "log " + P + " rtcm1084 ontime 1", "log " + P + " rtcm1124 ontime 1",
                        "log " + P + " rtcm1005 ontime 10", "log " + P + " rtcm1033 ontime 10",
                        "dgpstxid rtcmv3 " + sId, "saveconfig"};
            }
            return {"interfacemode " + P + " none rtcmv3 off", "dgpstxid rtcmv3 " + sId, "saveconfig"};
        // This format has a log but no station id command, so sId is not used.
        case 17:
            return {"interfacemode " + P + " none novatelx off", "log " + P + " novatelxobs ontime 1", "saveconfig"};
        default:
            return {"saveconfig"};
    }
}

// Both ports are put back to their command mode before their logs are stopped. The same list is
// expected from the builder alone and at the head of a complete applyWorkMode batch.
const Lines kInterfaceReset = {"interfacemode com1 novatel novatel on", "interfacemode com2 novatel novatel on",
                               "unlogall com1", "unlogall com2", "saveconfig"};

class WorkModeHandlerTest : public linktest::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // A skip raised in the base SetUp ends that function only. Without this check the rest
        // would run with a fixture that was not set up.
        if (IsSkipped()) {
            return;
        }
        // The store is reset so that settings left by an earlier test cannot change the commands
        // expected here.
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        (void)RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        StartBoardLink();
        // Starting the switch and the link causes traffic of its own. It is dropped here, so the
        // first Commands and Switches in a test report just what the test caused.
        m_pBoard->ClearCommands();
        platform::ClearDeviceCalls("WMC1:");
    }
    // The board commands since the last call.
    Lines Commands() {
        // Reading empties the record, so a test that needs the list more than once must keep the
        // result.
        Lines v = m_pBoard->CommandTexts();
        m_pBoard->ClearCommands();
        return v;
    }
    // The "WMC1:" requests since the last call: "off", "on" (UHF), "gsmoff", "mode N". A caster
    // close that the configurator asks for switches the GSM module off ("gsmoff").
    Lines Switches() {
        Lines v;
        for (const platform::DeviceCallT& o : platform::DeviceCalls("WMC1:")) {
            if (o.nCode == platform::kModuleSetSwitchMode) {
                v.push_back("mode " + std::to_string(o.vInput.empty() ? -1 : o.vInput[0]));
            } else if (o.nCode == platform::kModuleUhfOff) {
                v.push_back("off");
            } else if (o.nCode == platform::kModuleUhfOn) {
                v.push_back("on");
            } else if (o.nCode == platform::kModuleGsmOff) {
                v.push_back("gsmoff");
            } else {
                // A request of another kind is kept as its number, so that an unexpected one makes
                // a comparison fail and does not go unnoticed.
                v.push_back("code " + std::to_string(o.nCode));
            }
        }
        platform::ClearDeviceCalls("WMC1:");
        return v;
    }
};

}  // namespace

TEST(WorkModeHandlerLists, BaseOutputByFormatAndLink) {
    struct LinkT {
        int nLink;
        const char* pszPort;
    };
    // Links 100 and 0 output on com1, the other four on com2. With the ten format and version
    // pairs this makes 60 lists. Formats 5 and 255 have no list of their own and must give
    // saveconfig alone.
    const LinkT aLinks[] = {{100, "com1"}, {0, "com1"}, {1, "com2"}, {2, "com2"}, {10, "com2"}, {11, "com2"}};
    const int aFormats[][2] = {{1, 0}, {9, 0}, {10, 0}, {12, 0}, {13, 4}, {13, 5}, {13, 3}, {17, 0}, {5, 0}, {255, 0}};
    for (const LinkT& l : aLinks) {
        for (const auto& f : aFormats) {
            Lines v;
            WorkModeHandlerC::buildBaseOutputCommands(Record(l.nLink, f[0], f[1], "12").o, v);
            EXPECT_EQ(v, Crlf(BaseList(f[0], f[1], l.pszPort, "12"))) << "link " << l.nLink << " format " << f[0]
                                                                      << " version " << f[1];
        }
    }
    Lines v;
    // The format and version would give a full list, but link 255 has no port, so saveconfig is
    // all that remains.
    WorkModeHandlerC::buildBaseOutputCommands(Record(255, 13, 5, "12").o, v);
    EXPECT_EQ(v, Crlf({"saveconfig"})) << "no link";
    // Station ids: empty gives "any"; one the text check refuses is sent as "any" too.
    for (const char* pszId : {"", "1\r\nfreset", "ABCDEFGHIJKLMNOP", "a-b"}) {
        // The vector still holds the previous list, so the builder must replace its content and
        // not append. The id with a line break would otherwise put a second command on the line to
        // the board, and the one of 16 letters is one longer than the 15 accepted below.
        WorkModeHandlerC::buildBaseOutputCommands(Record(100, 9, 0, pszId).o, v);
        EXPECT_EQ(v, Crlf(BaseList(9, 0, "com1", "any"))) << pszId;
    }
    WorkModeHandlerC::buildBaseOutputCommands(Record(100, 1, 0, "ABCDEFGHIJKLMNO").o, v);
    EXPECT_EQ(v, Crlf(BaseList(1, 0, "com1", "ABCDEFGHIJKLMNO")));
}

TEST(WorkModeHandlerLists, RoverInputByFormatAndLink) {
    struct CaseT {
        int nFormat;
        const char* pszTail;  // null: none
    };
    // The protocol stands first here and "none" second, the reverse of the base lists: a rover
    // takes corrections in on the port, a base sends them out.
    const CaseT aCases[] = {{1, " rtca none off"},   {9, " cmr none off"},      {10, " rtcm none off"},
                            {12, " cmr none off"},   {13, " rtcmv3 none off"},  {17, " novatelx none off"},
                            {5, nullptr},            {255, nullptr}};
    for (int nLink : {0, 1, 2, 10, 11, 100, 255}) {
        for (const CaseT& c : aCases) {
            Lines v;
            WorkModeHandlerC::buildRoverInputCommands(c.nFormat, nLink, v);
            Lines vExpected;
            if (c.pszTail != nullptr && nLink != 255) {
                // The expected port comes from getPortName itself, so a wrong name would appear on
                // both sides and pass. The fixed names checked after the loop guard against that.
                vExpected.push_back(std::string("interfacemode ") + WorkModeHandlerC::getPortName(nLink) + c.pszTail);
            }
            vExpected.emplace_back("saveconfig");
            EXPECT_EQ(v, Crlf(vExpected)) << "link " << nLink << " format " << c.nFormat;
        }
    }
    EXPECT_STREQ(WorkModeHandlerC::getPortName(100), "com1");
    EXPECT_STREQ(WorkModeHandlerC::getPortName(0), "com1");
    EXPECT_STREQ(WorkModeHandlerC::getPortName(2), "com2");
    // The old entry shows that the builder clears what the vector held.
    Lines v{"old"};
    WorkModeHandlerC::buildInterfaceResetCommands(v);
    EXPECT_EQ(v, Crlf(kInterfaceReset));
}

TEST_F(WorkModeHandlerTest, BasePosition) {
    struct CaseT {
        bool bRover;
        double dLat, dLon, dHeight;
        Lines vCommands;
    };
    // A rover ignores the position it is given and drops any fixed one. For a base, latitude,
    // longitude and height all zero mean that no position is set, so the board averages its own; a
    // height of 1 alone is enough for a fixed position. The values are exact in binary, so their
    // eleven decimals print without rounding.
    const CaseT aCases[] = {
        {true, 30.5, 114.0, 10.0, {"posave off", "fix none", "saveconfig"}},
        {false, 0.0, 0.0, 0.0, {"posave 0.01", "saveconfig"}},
        {false, 30.5, -114.25, 10.125, {"fix position 30.50000000000 -114.25000000000 10.12500000000", "saveconfig"}},
        {false, 0.0, 0.0, 1.0, {"fix position 0.00000000000 0.00000000000 1.00000000000", "saveconfig"}},
    };
    for (const CaseT& c : aCases) {
        // Starting from 0 tells a call that did not finish from one that returned 1.
        int nResult = 0;
        (void)RunAdvancing([&] { nResult = WorkModeHandlerC().setBasePosition(c.bRover, c.dLat, c.dLon, c.dHeight); });
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(Commands(), c.vCommands);
    }
}

TEST_F(WorkModeHandlerTest, ABasePositionWhoseCommandCannotBeSentWholeIsNotSent) {
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // The finite values print with 200 digits or more before the decimal point, and the others are
    // not numbers a command can carry. Each of the three places is tried with both kinds.
    const double aaPositions[][3] = {{1e300, 114.0, 10.0}, {30.5, -1e200, 10.0}, {30.5, 114.0, 1e300},
                                     {dNan, 114.0, 10.0},  {30.5, dInf, 10.0},   {30.5, 114.0, -dInf}};
    for (const auto& a : aaPositions) {
        std::string sFix = "unchanged";
        EXPECT_FALSE(WorkModeHandlerC::buildFixPositionCommand(a[0], a[1], a[2], sFix)) << a[0] << " " << a[2];
        // A refusal must leave the caller's string as it was, not half written.
        EXPECT_EQ(sFix, "unchanged");
        int nResult = 0;
        (void)RunAdvancing([&] { nResult = WorkModeHandlerC().setBasePosition(false, a[0], a[1], a[2]); });
        // The result is 2 and the board gets nothing at all, not even the saveconfig that normally
        // follows.
        EXPECT_EQ(nResult, 2) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(Commands(), Lines{}) << a[0] << " " << a[1] << " " << a[2];
    }
    // The widest position a setting accepts fits whole.
    std::string sFix;
    // The minus signs and the four-digit height make this a long command: 13 characters of text,
    // numbers of 15, 16 and 17, two spaces and CR LF, 65 in all.
    ASSERT_TRUE(WorkModeHandlerC::buildFixPositionCommand(-90.0, -180.0, -1099.0, sFix));
    EXPECT_EQ(sFix, "fix position -90.00000000000 -180.00000000000 -1099.00000000000\r\n");
}

TEST_F(WorkModeHandlerTest, ReleaseLink) {
    struct CaseT {
        int nLink;
        Lines vSwitches;
        Lines vCommands;
    };
    // Giving up the external radio, links 1 and 11, also returns com2 to its default serial
    // settings. The other single links need no board command.
    const Lines kPort = {"serialconfig com2 115200 n 8 1 n off"};
    const CaseT aCases[] = {
        {1, {"mode 0"}, kPort},
        {2, {"off"}, {}},
        {10, {"off", "gsmoff"}, {}},
        {11, {"gsmoff", "mode 0"}, kPort},
        {100, {"gsmoff"}, {}},
        {254, {"gsmoff", "off", "mode 0"}, kPort},
        {0, {}, {}},
        {255, {}, {}},
    };
    for (const CaseT& c : aCases) {
        (void)RunAdvancing([&] { WorkModeHandlerC().releaseLink(c.nLink); });
        // The order of the requests counts: link 10 turns the radio off before the GSM module,
        // while 254, which releases everything, starts with the GSM module. The cases run one
        // after another with no link set up between them, so a release sends its requests whatever
        // state the devices are in.
        EXPECT_EQ(Switches(), c.vSwitches) << c.nLink;
        EXPECT_EQ(Commands(), c.vCommands) << c.nLink;
    }
}

TEST_F(WorkModeHandlerTest, ExternalRadioPortWithAndWithoutItsRow) {
    (void)RunAdvancing([] { WorkModeHandlerC().setupExternalRadio(); });
    // Without a row for the radio the port gets the defaults, 115200 with 8 data bits, no parity
    // and 1 stop bit, after the switch has been set to mode 3.
    EXPECT_EQ(Switches(), Lines{"mode 3"});
    EXPECT_EQ(Commands(), Lines{"serialconfig com2 115200 n 8 1 n off"});

    struct CaseT {
        int nParity;
        const char* pszCommand;
    };
    // Parity 1 gives E and 2 gives O. Other numbers fall back to N, as the unknown 7 shows. The
    // letter is upper case when it comes from a row and lower case in the default command.
    const CaseT aCases[] = {{1, "serialconfig com2 9600 E 7 1 n off"},
                            {2, "serialconfig com2 9600 O 7 1 n off"},
                            {0, "serialconfig com2 9600 N 7 1 n off"},
                            {7, "serialconfig com2 9600 N 7 1 n off"}};
    for (const CaseT& c : aCases) {
        // The row is handed over directly and is not saved first, so the command must be built
        // from the object's own values.
        PortConfigC oRow(ConfigDatabaseC::getInstance()->getDBMgr());
        oRow.setName("EXT_RADIO");
        oRow.setBaudRate(9600);
        oRow.setParity(c.nParity);
        oRow.setDataBit(7);
        oRow.setStopBit(1);
        int nResult = 0;
        (void)RunAdvancing([&] { nResult = WorkModeHandlerC().configRadioPort(&oRow); });
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(Commands(), Lines{c.pszCommand});
    }
}

TEST_F(WorkModeHandlerTest, ARadioBaseOutputsOnBothPortsAndLeavesTheRecordAlone) {
    Record oRecord(2, 9, 0, "7");
    const RtkConfigC& oRtk = oRecord.o;
    int nResult = 0;
    (void)RunAdvancing([&] { nResult = WorkModeHandlerC().applyWorkMode(255, 0, oRtk); });
    EXPECT_EQ(nResult, 1);
    // The previous link is 255, so there is nothing to release. The batch is the 5 reset commands,
    // the serial settings of com2, and the 7 commands of format 9 for each port, 20 in all.
    Lines vExpected = kInterfaceReset;
    vExpected.emplace_back("serialconfig com2 115200 n 8 1 n off");
    for (const char* pszPort : {"com1", "com2"}) {
        const Lines v = BaseList(9, 0, pszPort, "7");
        vExpected.insert(vExpected.end(), v.begin(), v.end());
    }
    EXPECT_EQ(Commands(), vExpected);
    // Link 2 by itself means com2, so the output on com1 needs another link number. That change
    // must not reach the caller's record.
    EXPECT_EQ(oRtk.getRtkPort(), 2);
}

TEST_F(WorkModeHandlerTest, ChangingLinksReleasesOnlyWhatTheNewOneDoesNotUse) {
    struct CaseT {
        int nPrevious;
        int nNew;
        Lines vSwitches;
        size_t nCloses;
    };
    // What both links use stays on. Releasing link 10 alone turns off the radio and the GSM
    // module, but from 10 to 100 just the radio goes, since 100 still needs the module. From 100
    // to 1 nothing needs it any more, so it is closed. Choosing the same link again releases
    // nothing.
    const CaseT aCases[] = {
        {10, 100, {"off"}, 0},
        {10, 11, {"off", "mode 3"}, 0},
        {11, 100, {"mode 0"}, 0},
        {11, 10, {"mode 0"}, 0},
        {100, 10, {}, 0},
        {100, 11, {"mode 3"}, 0},
        {100, 100, {}, 0},
        {100, 1, {"gsmoff", "mode 3"}, 1},
        {2, 100, {"off"}, 0},
    };
    for (const CaseT& c : aCases) {
        (void)RunAdvancing([&] { (void)WorkModeHandlerC().applyWorkMode(c.nPrevious, 1, Record(c.nNew, 13, 5, "").o); });
        const Lines vSwitches = Switches();
        // The internal radio's set-up (links 2 and 10) adds its own requests after the release.
        EXPECT_EQ(Lines(vSwitches.begin(), vSwitches.begin() + std::min(vSwitches.size(), c.vSwitches.size())), c.vSwitches)
            << c.nPrevious << " -> " << c.nNew;
        // Counting over the whole list also catches a close that comes after the compared part,
        // where the check above does not look.
        EXPECT_EQ(static_cast<size_t>(std::count(vSwitches.begin(), vSwitches.end(), "gsmoff")), c.nCloses)
            << c.nPrevious << " -> " << c.nNew;
        const Lines vCommands = Commands();
        ASSERT_FALSE(vCommands.empty());
        EXPECT_EQ(vCommands.back(), "saveconfig");
        // The second argument 1 makes this a rover, so the batch must end with the input line for
        // the new link's port followed by saveconfig. For link 10 that line names com2, for link
        // 100 com1.
        EXPECT_EQ(vCommands[vCommands.size() - 2], std::string("interfacemode ") + WorkModeHandlerC::getPortName(c.nNew) +
                                                        " rtcmv3 none off")
            << c.nPrevious << " -> " << c.nNew;
    }
}
