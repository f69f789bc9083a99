// The board's bring-up on the virtual clock: a scripted board that answers at once, one that stays
// silent for hundreds of passes, one at the wrong baud rate (the board simulator), the version
// passes, the queued CNF setting, the static resume through its seams, and the stop request.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GnssLinkTestSupport.h"
#include "LinkTestFixture.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/LedDevice.h"
#include "platform/ModulePowerDevice.h"
#include "platform/StopRequest.h"
#include "platform/StorageCard.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"
#include "system/SystemMgrC.h"

namespace {

using druvtest::Count;
using linktest::QueuedSentence;

using Lines = std::vector<std::string>;

// The line comes without its line end, so users that need the full reply add "\r\n" themselves.
std::string Version() { return linktest::TestLine("novatel-ascii.txt", "#VERSIONA"); }

// The commands expected right after the two serialconfig, in this order. The comparison is by
// position, so a command added to the bring-up between them has to be added here too.
const Lines kBoardSettings = {"undulation user 0.0", "nmeatalker auto", "lockoutsystem qzss", "assignall qzss idle",
                              "saveconfig"};

// A position the recorder finds at hand (a simulator's line with its CRC).
constexpr const char* kBestPos =
    "#BESTPOSA,COM3,0,80.0,FINESTEERING,2399,345685.000,02000000,0000,16809;SOL_COMPUTED,SINGLE,47.37653210000,"
    "8.54812340000,408.2500,47.6000,WGS84,1.2000,1.0000,2.4000,\"\",0.000,0.000,10,10,10,10,0,00,00,01*4dbd2975";

// Runs the bring-up on a thread of its own while the test thread moves the virtual clock and can
// change the board's replies between steps. The handler, link, configuration and global flags are
// shared by the tests of the process, so SetUp and TearDown put back what a test may have changed.
class BoardBringUp : public linktest::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // A skip in the base class only returns from the base SetUp, so it has to be checked again
        // here before the rest is used.
        if (IsSkipped()) {
            return;
        }
        // What an earlier bring-up of this process left: the stop request, the captured version,
        // the acknowledgement events, a queued CNF sentence.
        platform::ClearStopRequest();
        gszNvtVer.resetForTest();
        platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false)->Reset();
        platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false)->Reset();
        // Each call takes one sentence off the queue, so the loop ends when it is empty. A
        // leftover would be read by a test as the CNF sentence of its own bring-up.
        while (!QueuedSentence().empty()) {
        }
        // Brings back the factory values, among them work mode 1, on which the expected "rover"
        // sentence rests. Tests change the configuration after this point and before BringUp.
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        (void)RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        // The display is started once for the whole process, as TearDown does not stop it. The
        // flag is static because each test gets a new fixture object.
        static bool s_bDisplayStarted = false;
        if (!s_bDisplayStarted) {
            (void)RunAdvancing([] { EXPECT_TRUE(DisplayMgr::getInstance()->Start()); });
            s_bDisplayStarted = true;
        }
        m_pLink = GPSDataComC::GetInstance();
        ASSERT_TRUE(m_pLink->Init());
        // One reply carries both the "<OK" and the version line, so a single request is enough to
        // capture the version. Tests replace this reply to keep the version back.
        m_pBoard->SetReply("log versiona once", std::string(linktest::kOk) + Version() + "\r\n");
        m_pBoard->Start();
        // Cleared at the end of the set-up so that the calls counted later are those of the
        // bring-up alone.
        platform::ClearDeviceCalls("WMC1:");
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        // The stop test leaves the request set, so it is cleared before the clean-up calls below
        // run.
        platform::ClearStopRequest();
        CmdTaskT oLog;
        oLog.nId = 16;
        oLog.cLetter = 'S';
        // The key holds the letter in the low byte and the id above it: 83 + 16 * 256 = 4179. It
        // names the static log task that the tests look up with findTasksByKey(16, 'S').
        oLog.nKey = 'S' + 16 * 256;
        (void)m_pHandler->removeTask(oLog);
        (void)RunAdvancing([] { (void)StaticHandlerC::GetInstance()->StopRecord(); });
        // The position and the card flag outlive the test; left as they are, they would let a
        // later test's recorder start where it is meant to wait or fail.
        m_pHandler->setLastPOS("");
        gbSDCardReady.store(0);
        LinkFixture::TearDown();
    }
    // Runs the bring-up while the clock advances in steps of nStepMs, calling fnEach after each.
    uint64_t BringUp(const std::function<void()>& fnEach = {}, uint64_t nStepMs = 10, uint64_t nLimitMs = 600000) {
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        const uint64_t nStart = m_pClock->Now();
        // The bring-up waits on the virtual clock, so it can't run on the thread that advances
        // that clock: neither would get on.
        EXPECT_TRUE(oThread.Start([&] {
            m_pHandler->startGPSBoard();
            bDone.store(true);
        }));
        (void)m_pClock->Settle();
        // The limit is in virtual time: 600000 ms is 60000 steps of 10 ms. A bring-up that never
        // ends therefore fails the check below and does not loop here for ever.
        while (!bDone.load() && m_pClock->Now() - nStart < nLimitMs) {
            m_pClock->Advance(nStepMs);
            // Called on the test thread between two steps, so a change it makes to the board or to
            // the stop request takes effect within about one step.
            if (fnEach) {
                fnEach();
            }
        }
        EXPECT_TRUE(bDone.load());
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
        return m_pClock->Now() - nStart;
    }
    // Returns the commands from the first sFirst on, with sFirst itself at the front. It is empty
    // when that command was never sent, so tests also use it to see whether a command went out.
    Lines CommandsAfter(const std::string& sFirst) const {
        const Lines v = m_pBoard->CommandTexts();
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == sFirst) {
                return Lines(v.begin() + static_cast<long>(i), v.end());
            }
        }
        return {};
    }

    // Captures from the construction of the fixture, so the counts taken from it cover SetUp as
    // well as the bring-up.
    platform::DebugCapture m_oDebug;
};

}  // namespace

TEST_F(BoardBringUp, ABoardThatAnswersAtOnce) {
    (void)BringUp();
    const std::string sText = m_oDebug.Text();
    EXPECT_NE(sText.find("hello clear super winter\r\n"), std::string::npos);
    // Three answered passes are needed, numbered 0 to 2 in the text. The pass counter starts at 1
    // and goes up once a pass, so it ends at 1 + 3 = 4.
    for (const char* pszLine : {"receive OK :0\r\n", "receive OK :1\r\n", "receive OK :2\r\n", "Wait OK after 4 loops\r\n",
                                "OEM taks 0 s \r\n"}) {
        EXPECT_EQ(Count(sText, pszLine), 1u) << pszLine;
    }
    // One "unlogall" goes out in each pass, so this count is also the number of passes.
    EXPECT_EQ(Count(sText, "send unlogall\r\n"), 3u);
    EXPECT_EQ(Count(sText, "Try to checkBaudRate"), 0u);
    // The first request of pass 0 captured the version; the two serialconfig still go.
    EXPECT_EQ(gszNvtVer.get(), Version() + "\r\n");
    EXPECT_EQ(Count(sText, "------try to getVersion"), 1u);
    EXPECT_NE(sText.find("+++++GetVersion OK: " + Version()), std::string::npos);
    EXPECT_NE(sText.find("Version Info:" + Version()), std::string::npos);
    Lines vExpected = {"log versiona once", "serialconfig com1 115200 n 8 1 n off", "serialconfig com2 115200 n 8 1 n off"};
    vExpected.insert(vExpected.end(), kBoardSettings.begin(), kBoardSettings.end());
    const Lines vAfter = CommandsAfter("log versiona once");
    // Must stop the test when the list is short, because the range built below would otherwise run
    // past its end. Commands after the first eight are not compared.
    ASSERT_GE(vAfter.size(), vExpected.size());
    EXPECT_EQ(Lines(vAfter.begin(), vAfter.begin() + static_cast<long>(vExpected.size())), vExpected);
    EXPECT_NE(sText.find("starting recovery Tasks......\n"), std::string::npos);
    EXPECT_EQ(gbWaitStartAck.load(), 0u);
    EXPECT_EQ(gbNvtEcho.load(), 0u);
    // Work mode 1 (the factory value): the rover's CNF setting is queued, from no link.
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,rover,1*69\r\n");
    // A board that answers is never reset: no call reached the power device.
    EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty());
}

TEST_F(BoardBringUp, ABaseQueuesTheBaseSetting) {
    ConfigDatabaseC::getInstance()->getGeneralConfig().setWorkMode(0);
    (void)BringUp();
    // The checksum 00 is a real one. The letters of "rover" XOR to 7C and those of "base" to 15,
    // and 69 XOR 7C XOR 15 is 00.
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,base,1*00\r\n");
}

TEST_F(BoardBringUp, ASilentBoardSeesBaudChecksAndAResetUntilItAnswers) {
    // An empty default reply means that the board says nothing. The version request keeps the
    // reply set in SetUp, which is why the version is still found once the passes are over.
    m_pBoard->SetDefaultReply("");
    bool bAnswering = false;
    (void)BringUp(
        [&] {
            // The reset call is the signal to start answering. The flag makes the switch happen
            // once, though the call stays in the list for the remaining steps.
            if (!bAnswering && !platform::DeviceCalls("WMC1:").empty()) {
                // Answers from the pass after the reset on.
                bAnswering = true;
                m_pBoard->SetDefaultReply(linktest::kOk);
            }
        },
        20);
    const std::string sText = m_oDebug.Text();
    EXPECT_EQ(Count(sText, "Try to checkBaudRate\r\n"), 2u);
    EXPECT_EQ(Count(sText, "Try to reboot EOM\r\n"), 1u);
    const std::vector<platform::DeviceCallT> vCalls = platform::DeviceCalls("WMC1:");
    ASSERT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls[0].nCode, platform::kModuleResetBoard);
    // Pass 239 is the 238th pass (the counter starts at 1): 238 "unlogall" before the first check,
    // 478 before the reset; two more passes after the first "<OK".
    const size_t nFirstCheck = sText.find("Try to checkBaudRate");
    const size_t nReset = sText.find("Try to reboot EOM");
    EXPECT_EQ(Count(sText.substr(0, nFirstCheck), "send unlogall\r\n"), 238u);
    // The reset comes 240 passes after the first check: 238 + 240 = 478. The counter then stands
    // at 479, and three answered passes bring it to 482.
    EXPECT_EQ(Count(sText.substr(0, nReset), "send unlogall\r\n"), 478u);
    EXPECT_NE(sText.find("Wait OK after 482 loops\r\n"), std::string::npos);
    // Mode 3 while it was silent, 5 once it answered after more than 240 passes.
    m_pClock->Advance(100);
    // Polled, since the LED need not have its new mode by the time Advance returns.
    EXPECT_TRUE(druvtest::WaitUntil([] { return platform::LedMode(DISPLAY_LED_BASE) == 5; }));
    EXPECT_TRUE(druvtest::WaitUntil([] { return platform::LedMode(DISPLAY_LED_ROVER) == 5; }));
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,rover,1*69\r\n");
}

TEST_F(BoardBringUp, NoVersionAfterFivePasses) {
    // The board acknowledges the request but never sends the version line, so each request runs
    // into its timeout.
    m_pBoard->SetReply("log versiona once", linktest::kOk);
    (void)BringUp();
    const std::string sText = m_oDebug.Text();
    EXPECT_EQ(Count(sText, "------try to getVersion"), 5u);
    // Each of the five passes asks three times, 5 * 3 = 15, and sends the serialconfig for com2
    // once, which gives the 5 further down.
    EXPECT_EQ(Count(sText, "+++++Send TIMEOUT: log versiona once:\n"), 15u);
    EXPECT_NE(sText.find("getVersion still failed!\n"), std::string::npos);
    EXPECT_NE(sText.find("^^^^^gszNvtVer:, bReceivedData:1\r\n"), std::string::npos);
    const Lines vAfter = CommandsAfter("log versiona once");
    EXPECT_EQ(std::count(vAfter.begin(), vAfter.end(), "log versiona once"), 15);
    EXPECT_EQ(std::count(vAfter.begin(), vAfter.end(), "serialconfig com2 115200 n 8 1 n off"), 5);
    m_pClock->Advance(100);
    EXPECT_TRUE(druvtest::WaitUntil([] { return platform::LedMode(DISPLAY_LED_BASE) == 3; }));
    // The bring-up goes on.
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,rover,1*69\r\n");
}

TEST_F(BoardBringUp, StaticResumeWithABoardThatTimesOut) {
    // A log rate other than 0 is what makes the bring-up resume the static recording. It has to be
    // in the configuration before BringUp.
    ConfigDatabaseC::getInstance()->getStaticConfig().setLogRate(4);
    // One of the raw log commands gets no answer while the others are acknowledged, so sending the
    // set fails as a whole and neither the recorder nor the log task is started.
    m_pBoard->SetReply("log ionutcb", "");
    (void)BringUp();
    const std::string sText = m_oDebug.Text();
    EXPECT_NE(sText.find("***need to record static data\r\n"), std::string::npos);
    EXPECT_NE(sText.find("***SendNovatelStaticLog failed!\r\n"), std::string::npos);
    EXPECT_NE(sText.find(",004-Static log error_log started failed*"), std::string::npos);
    EXPECT_EQ(sText.find("001-static log started ok"), std::string::npos);
    EXPECT_EQ(sText.find("Static waits GPS"), std::string::npos) << "the recorder was not started";
    std::vector<CmdTaskT> vLog;
    EXPECT_EQ(m_pHandler->findTasksByKey(16, 'S', vLog), 0);
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,rover,1*69\r\n");
    // The raw logs the board did take are ended, so that the next start sends them again.
    (void)RunAdvancing([this] { (void)m_pHandler->SendNovatelStaticUnlog(); });
}

TEST_F(BoardBringUp, StaticResumeWithoutAPositionWaitsAndRegistersTheLogTask) {
    ConfigDatabaseC::getInstance()->getStaticConfig().setLogRate(4);
    (void)BringUp();
    std::vector<CmdTaskT> vLog;
    // The start counts as done, and the task is registered, though no position has come yet; the
    // recorder does the waiting on its own.
    EXPECT_EQ(m_pHandler->findTasksByKey(16, 'S', vLog), 1);
    EXPECT_NE(m_oDebug.Text().find(",001-static log started ok*"), std::string::npos);
    EXPECT_FALSE(CommandsAfter("log rangeb ontime 1.0").empty());
    // Ten virtual seconds give the waiting recorder time to print its message; the bring-up itself
    // may end before that.
    m_pClock->Advance(10000);
    EXPECT_NE(m_oDebug.Text().find("Static waits GPS\n"), std::string::npos);
    // The recording ends: the engine counts the raw log's subscriber down again.
    (void)RunAdvancing([this] { EXPECT_EQ(m_pHandler->SendNovatelStaticUnlog(), 1); });
}

TEST_F(BoardBringUp, StaticResumeGoesOnWithTheNextSegmentNumber) {
    // The recorder needs a card, the ready flag and a position at hand to open its file during the
    // bring-up. The next test leaves out the card and gets the open failure.
    platform::InsertStorageCard();
    gbSDCardReady.store(1);
    m_pHandler->setLastPOS(kBestPos);
    StaticConfigC& oStatic = ConfigDatabaseC::getInstance()->getStaticConfig();
    oStatic.setLogRate(4);
    oStatic.setJobName("job1");
    // Segment 2 counts as used by the recording before the restart, so the resumed one opens
    // segment 3 and stores that number.
    oStatic.setCurrentSegmentNum(2);
    (void)BringUp();
    EXPECT_NE(m_oDebug.Text().find(",001-static log started ok*"), std::string::npos);
    EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(oStatic.getCurrentSegmentNum(), 3);
    std::vector<std::string> vFiles;
    for (const auto& e : std::filesystem::directory_iterator(m_oRoot.Path() + "/Storage Card/Static Files")) {
        vFiles.push_back(e.path().filename().string());
    }
    ASSERT_EQ(vFiles.size(), 1u);
    // The last six characters are exactly "_3.dat", so a segment such as 13 would not pass. The
    // rfind below is a test for the start of the name.
    EXPECT_EQ(vFiles[0].substr(vFiles[0].size() - 6), "_3.dat");
    EXPECT_EQ(vFiles[0].rfind("job1_", 0), 0u);
    (void)RunAdvancing([this] { (void)m_pHandler->endStaticLog(); });
}

TEST_F(BoardBringUp, StaticResumeWhoseFirstFileFailsReportsItOnceAndUnlogs) {
    m_pHandler->setLastPOS(kBestPos);  // a position at hand, but no card
    ConfigDatabaseC::getInstance()->getStaticConfig().setLogRate(4);
    (void)BringUp();
    const std::string sText = m_oDebug.Text();
    EXPECT_NE(sText.find("***StartRecord failed!\r\n"), std::string::npos);
    // Two steps know of the failure, the recorder and the bring-up that started it, but one
    // message may go out.
    EXPECT_EQ(Count(sText, ",002-Static log error_open file failed*"), 1u);
    const Lines vAfter = CommandsAfter("log rangeb ontime 1.0");
    EXPECT_NE(std::find(vAfter.begin(), vAfter.end(), "unlog rangeb"), vAfter.end());
    std::vector<CmdTaskT> vLog;
    EXPECT_EQ(m_pHandler->findTasksByKey(16, 'S', vLog), 0);
    // The failed start puts the rate back from 4 to 0, so the configuration no longer asks for a
    // recording.
    EXPECT_EQ(ConfigDatabaseC::getInstance()->getStaticConfig().getLogRate(), 0);
}

TEST_F(BoardBringUp, TheStopRequestEndsASilentBoardsPasses) {
    m_pBoard->SetDefaultReply("");
    const uint64_t nMs = BringUp(
        [&] {
            // True on every step while the count stays at 10, so the request may be made several
            // times; repeating it changes nothing.
            if (m_pClock->Now() > 0 && Count(m_oDebug.Text(), "send unlogall\r\n") == 10) {
                platform::RequestStop();
            }
        },
        10);
    // Ten passes must fit in 6000 virtual ms. This shows that the stop ended the loop, well before
    // the first baud check.
    EXPECT_LT(nMs, 10u * 600u);
    const std::string sText = m_oDebug.Text();
    // No eleventh pass starts after the request, and the checks below show that the later stages
    // are skipped too, with the wait and echo flags back at 0.
    EXPECT_EQ(Count(sText, "send unlogall\r\n"), 10u);
    EXPECT_EQ(sText.find("try to getVersion"), std::string::npos);
    EXPECT_EQ(sText.find("starting recovery Tasks"), std::string::npos);
    EXPECT_EQ(QueuedSentence(), "");
    EXPECT_EQ(gbWaitStartAck.load(), 0u);
    EXPECT_EQ(gbNvtEcho.load(), 0u);
}

// A board that answers the acknowledgement, the version and the commands before one, then falls
// silent: the stop request
// during one of the bring-up's board commands ends its wait and the bring-up at once, with no
// retry and no later command.
TEST_F(BoardBringUp, TheStopRequestEndsTheWaitOfABoardThatFellSilent) {
    struct CaseT {
        const char* pszName;
        int32_t nLogRate;        // the stored static recording rate
        const char* pszCommand;  // the command during whose wait the stop comes
    };
    const CaseT aCases[] = {
        {"the first fixed setting", 0, "undulation user 0.0"},
        {"the last fixed setting", 0, "saveconfig"},
        {"the static resume", 4, "log ionutcb onchanged"},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        platform::ClearStopRequest();
        gszNvtVer.resetForTest();
        platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false)->Reset();
        platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false)->Reset();
        ConfigDatabaseC::getInstance()->getStaticConfig().setLogRate(c.nLogRate);
        m_pBoard->SetReply("unlogall", linktest::kOk);
        for (const std::string& sSetting : kBoardSettings) {
            m_pBoard->SetReply(sSetting, sSetting == c.pszCommand ? "" : linktest::kOk);
        }
        m_pBoard->SetDefaultReply("");
        m_pBoard->ClearCommands();
        m_oDebug.Clear();
        uint64_t nStopAt = 0;
        const uint64_t nMs = BringUp([&] {
            const Lines v = m_pBoard->CommandTexts();
            if (nStopAt == 0 && std::find(v.begin(), v.end(), c.pszCommand) != v.end()) {
                nStopAt = m_pClock->Now();
                platform::RequestStop();
            }
        });
        ASSERT_NE(nStopAt, 0u);
        // The clock went on by the steps of the loop only: no wait outlived the request.
        EXPECT_LE(m_pClock->Now() - nStopAt, 20u) << nMs;
        const Lines vAfter = CommandsAfter(c.pszCommand);
        EXPECT_EQ(vAfter, Lines{c.pszCommand});
        const std::string sText = m_oDebug.Text();
        EXPECT_EQ(Count(sText, std::string("+++++Send ended by the stop request: ") + c.pszCommand + "\r\n"), 1u)
            << sText;
        EXPECT_EQ(Count(sText, "+++++Send TIMEOUT"), 0u);
        EXPECT_EQ(QueuedSentence().find("$PQDUS,CNF"), std::string::npos);
        EXPECT_EQ(gbWaitStartAck.load(), 0u);
        EXPECT_EQ(gbNvtEcho.load(), 0u);
    }
}
