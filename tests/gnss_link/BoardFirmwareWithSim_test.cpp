// The board firmware from S-record files (the upgrade from the memory card) and from upload
// files (the board firmware loader) against the board simulator on in-process lines, on the
// virtual clock. The S-record files are made at test time from a random image by objcopy and
// srec_cat.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Loader/LDR/LoaderFactory.h"
#include "Loader/LDR/UploadManagerC.h"
#include "SRecordFiles.h"
#include "UploadFileWriter.h"
#include "TestSupport.h"
#include "common/SerialPortC.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "gnss/OemUpgradeC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "sim/GnssBoardSimC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"

namespace {

namespace fs = std::filesystem;

// The board holds vImage from address 0, committed and complete, and no message failed its CRC.
void ExpectImageLoaded(const sim::GnssBoardSimC& oBoard, const std::vector<uint8_t>& vImage) {
    // One report is fetched and all softload checks read it, so they describe the same moment. The
    // start address matters because vImage carries no address of its own: the same bytes loaded
    // elsewhere would still compare equal.
    const sim::SoftloadReportT r = oBoard.SoftloadReport();
    EXPECT_TRUE(r.bCommitted);
    EXPECT_EQ(r.sStatus, "COMPLETE");
    EXPECT_EQ(r.nImageStart, 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not make gtest print the contents of
    // both images.
    EXPECT_TRUE(r.vImage == vImage);
    EXPECT_EQ(oBoard.CrcFailures(), 0u);
}


// Joins the real link and upgrade code to a simulated board, with files under a temporary root and
// time under a virtual clock. Tests put a file in place, run the upgrade through Upgrade, then
// judge it by return codes, debug text, recorded buzzer calls and the board's own report. The
// singletons and gb flags are process-wide, while the root, clock and board are made anew for each
// test.
class BoardFirmwareWithSimTest : public ::testing::Test {
protected:
    // The order counts: folders exist before ports.conf is written into the root, and the board is
    // registered under the name used there and started before the link is initialised. A fatal
    // failure here makes gtest skip the test body but still call TearDown.
    void SetUp() override {
        fs::create_directories(m_oRoot.Path() + "/Internal Memory");
        fs::create_directories(m_oRoot.Path() + "/Storage Card/System/sub");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the configuration and the link are set up.
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY2: sim:board\nTTY4: sim:board\n";
        // These flags are globals that an upgrade leaves set, so a value from an earlier test in
        // the same process would otherwise leak into this one.
        gbUpgrading.store(0);
        gbGPSDataCom2Halt.store(0);
        gbDumpSerialRead.store(0);
        (void)ConfigDatabaseC::getInstance();
        ASSERT_EQ(platform::RegisterSimSerialPeer("board", m_oBoard), platform::kSerialOpenOk);
        ASSERT_TRUE(m_oBoard.Start());
        m_pLink = GPSDataComC::GetInstance();
        ASSERT_TRUE(m_pLink->Init());
        ASSERT_TRUE(m_pLink->Start());
        m_oClock.Advance(100);
        (void)RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); }, 1000);
        // Forgets buzzer calls recorded during the set-up; the tests compare the beeps with exact
        // lists.
        platform::ClearDeviceCalls("BUZ1:");
    }
    void TearDown() override {
        // Stop runs on its own thread while the clock advances, because a wait on virtual time
        // inside it would not end if this thread were blocked in the call.
        RunAdvancing([this] { EXPECT_TRUE(m_pLink->Stop()); }, 10000);
        m_oBoard.Stop();
        // A device failure injected by a test is recorded outside the fixture, so it is removed
        // here and does not reach the next test.
        platform::ClearDeviceFailures("WMC1:");
    }

    // Runs fn on a platform thread while the clock advances; returns the virtual ms it took.
    uint64_t RunAdvancing(const std::function<void()>& fn, uint64_t nLimitMs) {
        // Set by the worker as its last step and polled by the loop below, hence atomic.
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        const uint64_t nStart = m_oClock.Now();
        EXPECT_TRUE(oThread.Start([&] {
            fn();
            bDone.store(true);
        }));
        (void)m_oClock.Settle();
        // Time moves in steps of 10 ms and the flag is looked at between steps, so a measured time
        // can exceed the real one by a step. Callers therefore check ranges and not exact values.
        while (!bDone.load() && m_oClock.Now() - nStart < nLimitMs) {
            m_oClock.Advance(10);
        }
        // A function that overruns its limit fails the test here instead of hanging it: the join
        // below waits without limit only once the function has finished.
        EXPECT_TRUE(bDone.load()) << "still running after " << nLimitMs << " ms";
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
        return m_oClock.Now() - nStart;
    }

    // Replaces any file of the same name. Binary mode keeps CR LF and bare LF exactly as given,
    // which decides whether this road accepts a file. A subfolder in sName must exist already;
    // SetUp creates "sub".
    void PutFile(const std::string& sName, const std::string& sText) {
        std::ofstream(m_oRoot.Path() + "/Storage Card/System/" + sName, std::ios::binary) << sText;
    }

    // The -1 values mean "not called or not returned". After a refused openFile, nRun stays -1,
    // which differs from the 0 of a failed run.
    struct OutcomeT {
        int nOpen = -1;
        int nRun = -1;
        uint64_t nMs = 0;
        std::string sDebug;
    };
    // Runs openFile and, if it gives 0, run on one worker thread, so nMs covers the preparation
    // and the load together. The debug capture begins before the worker starts and is read after
    // it ends, so it holds the text of both steps.
    OutcomeT Upgrade(const std::string& sName, uint64_t nLimitMs = 120000) {
        OutcomeT o;
        platform::DebugCapture oCapture;
        o.nMs = RunAdvancing(
            [&] {
                o.nOpen = OemUpgradeC::getInstance()->openFile(sName.c_str());
                if (o.nOpen == 0) {
                    o.nRun = OemUpgradeC::getInstance()->run();
                }
            },
            nLimitMs);
        o.sDebug = oCapture.Text();
        return o;
    }

    // Members are destroyed in reverse order: the board goes first, then the clock, and the
    // temporary folder last, so the folder and the clock outlive the board.
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    sim::GnssBoardSimC m_oBoard;
    GPSDataComC* m_pLink = nullptr;
};

// Both files go through one fixture, so the second load also shows that a board which has already
// committed an image accepts another.
TEST_F(BoardFirmwareWithSimTest, CrLfFilesOfBothToolsLoadTheImage) {
    for (const char* pszTool : {"objcopy", "srec_cat-crlf"}) {
        SCOPED_TRACE(pszTool);
        const std::vector<uint8_t> vImage = srectest::RandomImage(7);
        PutFile("fw.hex", srectest::MakeSRecords(m_oRoot.Path(), vImage, pszTool));
        platform::ClearDeviceCalls("BUZ1:");
        const OutcomeT o = Upgrade("fw.hex");
        EXPECT_EQ(o.nOpen, 0);
        EXPECT_EQ(o.nRun, 1);
        ExpectImageLoaded(m_oBoard, vImage);
        // Three beeps of 400 mark success; the failure tests expect three of 60.
        EXPECT_EQ(druvtest::BeepValues(), (std::vector<uint32_t>{400, 400, 400}));
        EXPECT_NE(o.sDebug.find("302-OEM board upgrade success"), std::string::npos);
        EXPECT_NE(o.sDebug.find("OEM  upgrade success.\r\n"), std::string::npos);
        // A successful run leaves both flags at 1. The test itself clears gbUpgrading before the
        // next tool's file.
        EXPECT_EQ(gbUpgrading.load(), 1);
        EXPECT_EQ(gbGPSDataCom2Halt.load(), 1);
        gbUpgrading.store(0);
    }
}

// The bare line ends are not noticed at opening: openFile still gives 0, and it is run that fails,
// before any data message or commit. The upload road accepts the same kind of file.
TEST_F(BoardFirmwareWithSimTest, AnLfOnlyFileSendsNoDataAndFails) {
    PutFile("fw.hex", srectest::MakeSRecords(m_oRoot.Path(), srectest::RandomImage(3), "srec_cat"));
    const OutcomeT o = Upgrade("fw.hex");
    EXPECT_EQ(o.nOpen, 0);
    EXPECT_EQ(o.nRun, 0);
    EXPECT_EQ(m_oBoard.SoftloadReport().nDataMessages, 0u);
    EXPECT_FALSE(m_oBoard.SoftloadReport().bCommitted);
    EXPECT_EQ(druvtest::BeepValues(), (std::vector<uint32_t>{60, 60, 60}));
    EXPECT_NE(o.sDebug.find("301-OEM board upgrade failure"), std::string::npos);
}

TEST_F(BoardFirmwareWithSimTest, AFileWithoutEndRecordsSendsAllItsDataAndFollowsTheVerdict) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(11);
    // With the count and end records gone, the file itself no longer says whether it is whole, so
    // the result rests on what the board reports after the commit.
    PutFile("fw.hex", srectest::WithoutRecords(srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy"), {"S5", "S7"}));
    struct CaseT {
        const char* pszVerdict;
        int nRun;
    };
    // In the second case bCommitted is still true although run gives 0: the flag says that the
    // commit was taken, not that the image was accepted. The image is compared in both cases to
    // show that all data was sent before the verdict.
    for (const CaseT& c : {CaseT{"COMPLETE", 1}, CaseT{"BAD_IMAGE_CRC", 0}}) {
        SCOPED_TRACE(c.pszVerdict);
        sim::SoftloadFaultsT stFaults;
        stFaults.sCommitVerdict = c.pszVerdict;
        m_oBoard.SetSoftloadFaults(stFaults);
        const OutcomeT o = Upgrade("fw.hex");
        EXPECT_EQ(o.nRun, c.nRun);
        const sim::SoftloadReportT r = m_oBoard.SoftloadReport();
        EXPECT_TRUE(r.vImage == vImage);
        EXPECT_TRUE(r.bCommitted);
        EXPECT_EQ(r.sStatus, c.pszVerdict);
        gbUpgrading.store(0);
    }
}

TEST_F(BoardFirmwareWithSimTest, FileNamesOutsideTheFolderAreRefusedAndNothingIsDone) {
    // A real file in the subfolder, holding just a header record. It serves the allowed name after
    // the loop, where opening succeeds and run then gives 0.
    PutFile("sub/fw.hex", "S0~P~OEM7\r\n");
    // The list covers climbing with either slash, climbing back out through an existing subfolder,
    // absolute paths and a drive prefix. A name inside the folder that does not exist gives the
    // same code 9, so the code does not tell refusal from absence.
    for (const char* pszName : {"../fw.hex", "sub/../../fw.hex", "sub\\..\\..\\x", "\\Storage Card\\System\\fw.hex",
                                "/fw.hex", "A:fw.hex", "missing.hex", ""}) {
        SCOPED_TRACE(pszName);
        platform::ClearDeviceCalls("WMC1:");
        const OutcomeT o = Upgrade(pszName);
        EXPECT_EQ(o.nOpen, 9);
        // No radio call and no halted link show that the name is judged before the preparation
        // starts. The allowed name is tried after the loop because a prepared upgrade sets the
        // halt flag, which would upset this check.
        EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty());
        EXPECT_EQ(gbGPSDataCom2Halt.load(), 0);
    }
    // A subfolder is allowed.
    const OutcomeT o = Upgrade("sub\\fw.hex");
    EXPECT_EQ(o.nOpen, 0);
    EXPECT_EQ(o.nRun, 0);
}

TEST_F(BoardFirmwareWithSimTest, ARadioSwitchFailureGives13AndClosesTheFile) {
    PutFile("fw.hex", srectest::MakeSRecords(m_oRoot.Path(), srectest::RandomImage(5), "objcopy"));
    platform::FailDeviceCode("WMC1:", platform::kModuleGsmOff);
    const OutcomeT o = Upgrade("fw.hex");
    EXPECT_EQ(o.nOpen, 13);
    // The preparation had already begun when the radio call failed, so the link stays halted and
    // prepared() is true. A busy upload lock also gives 13 but leaves both untouched; prepared()
    // tells the two apart.
    EXPECT_EQ(gbGPSDataCom2Halt.load(), 1);
    EXPECT_TRUE(OemUpgradeC::getInstance()->prepared());
    // The upload lock was given back.
    ASSERT_TRUE(LDR::UploadManagerC::getInstance(true)->tryLockUpload());
    // Given back at once, since the manager is a singleton and a lock kept here would block later
    // uploads and upgrades.
    LDR::UploadManagerC::getInstance(true)->unlockUpload();
    // The file was closed: an upgrade run now has nothing to load.
    int nRun = -1;
    (void)RunAdvancing([&] { nRun = OemUpgradeC::getInstance()->run(); }, 10000);
    EXPECT_EQ(nRun, 0);
    EXPECT_EQ(m_oBoard.SoftloadReport().nDataMessages, 0u);
}

TEST_F(BoardFirmwareWithSimTest, FailuresAreBoundedAndNeverSuccess) {
    const std::string sGood = srectest::MakeSRecords(m_oRoot.Path(), srectest::RandomImage(9), "objcopy");
    // One row of the table: a file, an optional board fault (null for a board that behaves), the
    // debug text that names the failing step and the window for the elapsed time.
    struct CaseT {
        const char* pszName;
        std::string sFile;
        std::function<void(sim::GnssBoardSimC&)> fnSetUp;
        const char* pszPrint;
        uint64_t nMinMs, nMaxMs;  // the time to fail, from openFile on
    };
    // Wraps a set of faults as a set-up function. The inner lambda copies st, so it stays valid
    // after fnFaults has returned and its parameter is gone.
    const auto fnFaults = [](sim::SoftloadFaultsT st) { return [st](sim::GnssBoardSimC& o) { o.SetSoftloadFaults(st); }; };
    sim::SoftloadFaultsT stReset, stCommit, stNever;
    stReset.bRefuseReset = true;
    stCommit.bRefuseCommit = true;
    stNever.bNeverComplete = true;
    // Every road takes 5 s for the preparation's 3 s pause and the beeps; the waits end at their
    // time-outs: 3 s for a board command and 20 s for the reset's reply from a silent board, 300
    // passes of 1 s for the completion.
    const CaseT aCases[] = {
        {"an S1 record", "S0~P~OEM7\r\nS1130000000102030405060708090A0B0C0D0E0F74\r\n", nullptr, "OEM upgrade failure: SendSHEX.\r\n",
         5000, 5500},
        {"an S0 record of another kind", "S0~X~OEM7\r\n", nullptr, "OEM upgrade failure: SendSHEX.\r\n", 5000, 5500},
        {"an S3 record cut short", "S0~P~OEM7\r\nS3150000000001020304\r\n", nullptr, "OEM upgrade failure: SendSHEX.\r\n", 5000,
         5500},
        {"a line too long", "S0~P~OEM7\r\n" + std::string(400, 'S') + "\r\n", nullptr, "OEM upgrade failure: line too long.\r\n",
         5000, 5500},
        {"too few data commands", "S0~P~OEM7\r\nS3150000000000000000000000000000000000000000E5\r\nS70500000000FA\r\n", nullptr,
         "OEM upgrade failure: count.\r\n", 5000, 5500},
        {"a refused reset", sGood, fnFaults(stReset), "301-OEM board upgrade failure", 5000, 5500},
        {"a refused commit", sGood, fnFaults(stCommit), "OEM  upgrade failure: waitComplete.\r\n", 305000, 313000},
        {"a completion that never comes", sGood, fnFaults(stNever), "OEM  upgrade failure: waitComplete.\r\n", 305000, 313000},
        {"a silent board", sGood, [](sim::GnssBoardSimC& o) { o.SetFault(sim::BOARD_FAULT::FAULT_SILENT); },
         "301-OEM board upgrade failure", 28000, 28500},
    };
    // Two rows worked through: the cut S3 record declares 0x15 = 21 bytes but carries 8, four of
    // address and four of data. The silent board needs 5 s + 3 s + 20 s = 28 s, the lower bound of
    // its row. The two commit rows need 5 s + 300 passes of 1 s = 305 s.
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // A run before stopped the reader; the preparation's board command needs it.
        EXPECT_TRUE(m_pLink->Start());
        m_oClock.Advance(100);
        PutFile("fw.hex", c.sFile);
        // All rows share one board, so the faults of the row before are cleared before this row
        // sets its own.
        m_oBoard.SetSoftloadFaults({});
        m_oBoard.SetFault(sim::BOARD_FAULT::FAULT_NONE);
        if (c.fnSetUp) {
            c.fnSetUp(m_oBoard);
        }
        platform::ClearDeviceCalls("BUZ1:");
        // The limit of 3600 s lies far above the longest window of 313 s, so a run that is merely
        // too slow still ends and is reported by the time check.
        const OutcomeT o = Upgrade("fw.hex", 3600000);
        EXPECT_EQ(o.nOpen, 0);
        EXPECT_EQ(o.nRun, 0);
        // Return value and beeps are the same in every row; this text is what shows that the
        // upgrade failed at the intended step.
        EXPECT_NE(o.sDebug.find(c.pszPrint), std::string::npos);
        EXPECT_EQ(druvtest::BeepValues(), (std::vector<uint32_t>{60, 60, 60}));
        // The lower bound catches a run that gives up before its waits have ended, the upper bound
        // one that waits longer than intended.
        EXPECT_GE(o.nMs, c.nMinMs);
        EXPECT_LT(o.nMs, c.nMaxMs);
        gbUpgrading.store(0);
    }
}

// A line of length 0 ends the file: blank lines at its end are no records, and a record after
// a blank line fails the upgrade before the commit.
TEST_F(BoardFirmwareWithSimTest, BlankLinesEndTheFile) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(13);
    const std::string sGood = srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy");
    // Past the type letters a record is all hex digits, so the last "S7" in the text can only be
    // the start of the end record.
    const size_t nEnd = sGood.rfind("S7");
    // Finds the start of the second S3 record: the inner search stops at the CR LF before the
    // first one, adding 2 steps onto that record, and the outer search finds the next. The blank
    // line inserted here thus has data on both sides.
    const size_t nData = sGood.find("\r\nS3", sGood.find("\r\nS3") + 2) + 2;
    struct CaseT {
        const char* pszName;
        std::string sFile;
        bool bLoads;
    };
    const CaseT aCases[] = {
        {"a trailing blank line", sGood + "\r\n", true},
        {"three trailing blank lines", sGood + "\r\n\r\n\r\n", true},
        {"a blank line before the end record", sGood.substr(0, nEnd) + "\r\n" + sGood.substr(nEnd), false},
        {"a blank line inside the data", sGood.substr(0, nData) + "\r\n" + sGood.substr(nData), false},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        PutFile("fw.hex", c.sFile);
        platform::ClearDeviceCalls("BUZ1:");
        const OutcomeT o = Upgrade("fw.hex");
        EXPECT_EQ(o.nOpen, 0);
        EXPECT_EQ(o.nRun, c.bLoads ? 1 : 0);
        if (c.bLoads) {
            ExpectImageLoaded(m_oBoard, vImage);
            EXPECT_NE(o.sDebug.find("302-OEM board upgrade success"), std::string::npos);
        } else {
            // The two rows before this one committed an image, so false here also shows that the
            // report belongs to the latest attempt.
            EXPECT_FALSE(m_oBoard.SoftloadReport().bCommitted);
            EXPECT_NE(o.sDebug.find("OEM upgrade failure: record after a blank line.\r\n"), std::string::npos);
            EXPECT_NE(o.sDebug.find("301-OEM board upgrade failure"), std::string::npos);
            EXPECT_EQ(druvtest::BeepValues(), (std::vector<uint32_t>{60, 60, 60}));
        }
        gbUpgrading.store(0);
    }
}

// The upload lock is tried before anything is prepared, and held from openFile to the end of run.
TEST_F(BoardFirmwareWithSimTest, AnUploadThatRunsKeepsTheBoardAsItIs) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(17);
    PutFile("fw.hex", srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy"));
    LDR::UploadManagerC* poUploads = LDR::UploadManagerC::getInstance(true);
    // The test plays the running upload by holding the lock itself while openFile is tried.
    ASSERT_TRUE(poUploads->tryLockUpload());
    platform::ClearDeviceCalls("WMC1:");
    int nOpen = -1;
    const uint64_t nMs = RunAdvancing([&] { nOpen = OemUpgradeC::getInstance()->openFile("fw.hex"); }, 10000);
    poUploads->unlockUpload();
    EXPECT_EQ(nOpen, 13);
    // The preparation contains a pause of 3 s, so returning within 100 ms means that it was not
    // entered.
    EXPECT_LT(nMs, 100u);
    EXPECT_FALSE(OemUpgradeC::getInstance()->prepared());
    EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty());
    EXPECT_EQ(gbGPSDataCom2Halt.load(), 0);
    // The board's reader still reads: the engine's command is acknowledged.
    int nAck = -1;
    (void)RunAdvancing([&] { nAck = CmdMsgHandler::getInstance()->sendCommandList("SOFTLOADRESET\r\n"); }, 10000);
    EXPECT_EQ(nAck, 1);

    // With the lock free: held by the prepared upgrade until its run ends.
    bool bFreeBetween = true;
    int nRun = -1;
    (void)RunAdvancing(
        [&] {
            nOpen = OemUpgradeC::getInstance()->openFile("fw.hex");
            // Tried from the very thread that called openFile, and still expected to fail: the
            // lock does not admit its holder a second time. The flag starts as true, so the check
            // cannot pass unless this line has run.
            bFreeBetween = poUploads->tryLockUpload();
            nRun = OemUpgradeC::getInstance()->run();
        },
        120000);
    EXPECT_EQ(nOpen, 0);
    EXPECT_FALSE(bFreeBetween);
    EXPECT_EQ(nRun, 1);
    ExpectImageLoaded(m_oBoard, vImage);
    ASSERT_TRUE(poUploads->tryLockUpload());
    poUploads->unlockUpload();
}

// The upload-file road: an object of type 714 holding the S-record text, followed by an object
// without a loader whose data must never be read as records.
class BoardFirmwareUploadTest : public BoardFirmwareWithSimTest {
protected:
    // As in OutcomeT, -1 means that the upload did not return within its limit.
    struct UploadOutcomeT {
        int nResult = -1;
        uint64_t nMs = 0;
        std::string sDebug;
    };
    // Wraps the records in an upload file, restarts the reader and runs the upload under the
    // virtual clock. The time and the debug text cover the upload alone, since the restart and the
    // 100 ms after it come first.
    UploadOutcomeT UploadRecords(const std::string& sRecords, uint64_t nLimitMs = 120000) {
        druvtest::UploadObjectT oFirmware;
        oFirmware.usType = 714;
        oFirmware.sName = "OEM7";
        oFirmware.vData.assign(sRecords.begin(), sRecords.end());
        druvtest::UploadObjectT oAfter;
        oAfter.usType = 720;
        oAfter.sName = "Next";
        // Starts like an S9 record, so a loader that read past the end of its own object would
        // meet something that looks like more firmware text.
        const std::string sJunk = "S9 not a record of the firmware\r\n";
        oAfter.vData.assign(sJunk.begin(), sJunk.end());
        EXPECT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile({oFirmware, oAfter}).vBytes));
        // A run before may have stopped the reader; the engine's commands need it.
        EXPECT_TRUE(m_pLink->Start());
        m_oClock.Advance(100);
        UploadOutcomeT o;
        platform::DebugCapture oCapture;
        o.nMs = RunAdvancing([&] { o.nResult = LDR::UploadManagerC::getInstance(true)->uploadFile("\\up.lod"); }, nLimitMs);
        o.sDebug = oCapture.Text();
        return o;
    }
};

TEST_F(BoardFirmwareUploadTest, FilesOfBothToolsLoadTheImage) {
    // BinFile.txt is written from its start and not emptied first.
    const std::string sBinFile = m_oRoot.Path() + "/Internal Memory/BinFile.txt";
    // The filler is longer than all messages together, so whatever lies behind the last message
    // shows if the file was cut or written too far.
    std::ofstream(sBinFile, std::ios::binary) << std::string(100000, 'x');
    for (const char* pszTool : {"objcopy", "srec_cat"}) {
        SCOPED_TRACE(pszTool);
        const std::vector<uint8_t> vImage = srectest::RandomImage(21);
        const UploadOutcomeT o = UploadRecords(srectest::MakeSRecords(m_oRoot.Path(), vImage, pszTool));
        EXPECT_EQ(o.nResult, 0);
        ExpectImageLoaded(m_oBoard, vImage);
        const sim::SoftloadReportT r = m_oBoard.SoftloadReport();
        // Division rounded up, with at most 4056 image bytes per message: 4056 bytes give 8111 /
        // 4056 = 1 message, 4057 bytes give 8112 / 4056 = 2.
        EXPECT_EQ(r.nDataMessages, (vImage.size() + 4055) / 4056);
        EXPECT_NE(o.sDebug.find("upload finished! need to restart!\r\n"), std::string::npos);
        EXPECT_TRUE(LDR::LoaderFactory::linksHalted());
        const std::string sBin = druvtest::ReadHostFile(sBinFile);
        // Each message in the file takes 40 bytes besides its image data, so this is the offset at
        // which the filler must begin again.
        const size_t nMessages = vImage.size() + r.nDataMessages * 40;
        ASSERT_EQ(sBin.size(), 100000u);
        // The cast is needed because char may be signed, in which case the byte would compare as a
        // negative number.
        EXPECT_EQ(static_cast<uint8_t>(sBin[0]), 0xAA);
        EXPECT_EQ(sBin.substr(nMessages), std::string(100000 - nMessages, 'x'));
    }
}

TEST_F(BoardFirmwareUploadTest, FailuresGive26AndStopTheTransfer) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(23);
    const std::string sGood = srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy");
    std::string sBadChecksum = sGood;
    // Spoils the last checksum digit of the first data record: the search finds the line's CR, and
    // the character before it has its lowest bit flipped, so '4' becomes '5'. The length and the
    // data stay as they were, leaving the checksum as the one thing wrong.
    const size_t nS3 = sBadChecksum.find("\nS3") + 1;
    sBadChecksum[sBadChecksum.find('\r', nS3) - 1] ^= 1;
    // The expectations differ in strength: bStopsData is checked only when true, while bCommits is
    // compared in both directions.
    struct CaseT {
        const char* pszName;
        std::string sFile;
        std::function<void(sim::GnssBoardSimC&)> fnSetUp;
        bool bStopsData;  // no data reaches the board at all
        bool bCommits;    // SOFTLOADCOMMIT reached the board and was taken
        uint64_t nMinMs, nMaxMs;  // the time to fail
    };
    const auto fnFaults = [](sim::SoftloadFaultsT st) { return [st](sim::GnssBoardSimC& o) { o.SetSoftloadFaults(st); }; };
    sim::SoftloadFaultsT stReset, stData, stCommit, stNever, stVerdict;
    stReset.bRefuseReset = true;
    stData.nFailDataMessage = 3;
    stData.nDataErrorId = 31;
    stCommit.bRefuseCommit = true;
    stNever.bNeverComplete = true;
    stVerdict.sCommitVerdict = "BAD_IMAGE_CRC";
    // The waits end at their time-outs: a refused commit after 4 tries of 500 ms, a completion
    // that does not come (a failed image check does not either) after 3000 s, a silent board
    // after the engine's batches.
    const CaseT aCases[] = {
        {"a refused reset", sGood, fnFaults(stReset), true, false, 0, 500},
        {"a refused data frame", sGood, fnFaults(stData), false, false, 0, 1000},
        {"a refused commit", sGood, fnFaults(stCommit), false, false, 2000, 3000},
        {"a completion that never comes", sGood, fnFaults(stNever), false, true, 3000000, 3001000},
        {"a commit that fails its image check", srectest::WithoutRecords(sGood, {"S5", "S7"}), fnFaults(stVerdict), false, true,
         3000000, 3001000},
        {"a bad checksum", sBadChecksum, nullptr, true, false, 0, 500},
        {"a line over 79 characters", "S0~P~OEM7\r\n" + std::string(80, '0') + "\r\n", nullptr, true, false, 0, 500},
        {"an S3 record of 29 bytes", "S0~P~OEM7\r\nS322" + std::string(8 + 58 + 2, '0') + "\r\n", nullptr, true, false, 0, 500},
        {"a silent board", sGood, [](sim::GnssBoardSimC& o) { o.SetFault(sim::BOARD_FAULT::FAULT_SILENT); }, true, false, 40000, 44000},
    };
    // In the row of 29 bytes, the count 0x22 = 34 is made of 4 address bytes, 29 data bytes and 1
    // checksum byte, or 8 + 58 + 2 digits. With "S322" the line has 72 characters, below the limit
    // of 79, so it is the record's size that is refused. The row for long lines uses 80, one over.
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Faults are lifted before the reset command below, which a silent or refusing board would
        // not carry out.
        m_oBoard.SetFault(sim::BOARD_FAULT::FAULT_NONE);
        m_oBoard.SetSoftloadFaults({});
        // The board's loader starts from a clean state.
        EXPECT_TRUE(m_pLink->Start());
        (void)RunAdvancing([] { (void)CmdMsgHandler::getInstance()->sendCommandList("SOFTLOADRESET\r\n"); }, 10000);
        // The row's fault is set after that reset, so that it strikes the upload and not the
        // clean-up.
        if (c.fnSetUp) {
            c.fnSetUp(m_oBoard);
        }
        // 4000 s of virtual time, above the 3001 s that the rows waiting for a completion may
        // take.
        const UploadOutcomeT o = UploadRecords(c.sFile, 4000000);
        // Every failure gives the same 26; the time window and the board's report separate the
        // rows.
        EXPECT_EQ(o.nResult, 26);
        EXPECT_GE(o.nMs, c.nMinMs);
        EXPECT_LT(o.nMs, c.nMaxMs);
        const sim::SoftloadReportT r = m_oBoard.SoftloadReport();
        if (c.bStopsData) {
            EXPECT_EQ(r.nDataMessages, 0u);
        }
        EXPECT_EQ(r.bCommitted, c.bCommits);
    }
}

// An image in two parts: the record at the later address sends the merged message of the first
// part before it, and the board holds both parts with the gap between them erased.
TEST_F(BoardFirmwareUploadTest, AGappedImageSendsEachPartFromItsOwnAddress) {
    const std::vector<uint8_t> vFirst = srectest::RandomImage(31);
    std::vector<uint8_t> vSecond = srectest::RandomImage(37);
    // 5000 bytes need two messages, 4056 + 944, so the second part also tests that addresses run
    // on within a part.
    vSecond.resize(5000);
    // Must lie beyond the end of the first part, or the resize to kSecond below would cut the
    // expected image instead of filling the gap.
    constexpr uint32_t kSecond = 0x10000;
    const std::string sBinFile = m_oRoot.Path() + "/Internal Memory/BinFile.txt";
    // The walk over the messages runs to the end of the file, and the loader does not empty it, so
    // bytes of an older run would be read as messages.
    std::filesystem::remove(sBinFile);
    const UploadOutcomeT o = UploadRecords(srectest::MakeGappedSRecords(m_oRoot.Path(), vFirst, kSecond, vSecond));
    EXPECT_EQ(o.nResult, 0);
    std::vector<uint8_t> vWant = vFirst;
    vWant.resize(kSecond, 0xFF);
    vWant.insert(vWant.end(), vSecond.begin(), vSecond.end());
    ExpectImageLoaded(m_oBoard, vWant);
    // The messages as sent: (start address, length), back to back in BinFile.txt.
    const std::string sBin = druvtest::ReadHostFile(sBinFile);
    std::vector<std::pair<uint32_t, uint32_t>> vMessages;
    // Reads a little-endian 32-bit value. The casts to uint8_t prevent sign extension from a
    // signed char, and the top byte is widened first so that shifting it by 24 does not reach the
    // sign bit of an int.
    const auto fnLe32 = [&](size_t n) {
        return static_cast<uint32_t>(static_cast<uint8_t>(sBin[n]) | (static_cast<uint8_t>(sBin[n + 1]) << 8) |
                                     (static_cast<uint8_t>(sBin[n + 2]) << 16)) |
               (static_cast<uint32_t>(static_cast<uint8_t>(sBin[n + 3])) << 24);
    };
    // Each step skips the message just read, 40 bytes plus its data length: one of 4056 bytes at
    // offset 0 puts the next at 4096. The bound of 36 guarantees that both fields, which end at
    // byte 35, can be read.
    for (size_t n = 0; n + 36 <= sBin.size(); n += 40 + vMessages.back().second) {
        vMessages.emplace_back(fnLe32(n + 28), fnLe32(n + 32));
    }
    uint32_t nExpected = 0;
    size_t nFirstPart = 0;
    for (size_t i = 0; i < vMessages.size(); ++i) {
        const auto [nStart, nLength] = vMessages[i];
        // Here the address may jump once, from the end of the first part to kSecond; elsewhere
        // each message must start where the one before ended. The index at the jump equals the
        // number of messages sent for the first part.
        if (nStart == kSecond) {
            EXPECT_EQ(nExpected, vFirst.size());  // the first part ended with its own message
            nFirstPart = i;
            nExpected = kSecond;
        }
        EXPECT_EQ(nStart, nExpected) << i;
        EXPECT_LE(nLength, 4056u);
        nExpected = nStart + nLength;
    }
    // The last message must end at 65536 + 5000 = 70536, which shows that no tail of the second
    // part was left out.
    EXPECT_EQ(nExpected, kSecond + vSecond.size());
    // If no message started at kSecond, nFirstPart would still be 0 and this would fail.
    EXPECT_EQ(nFirstPart, (vFirst.size() + 4055) / 4056);
}

// The upload-road counterpart of the test with missing S5 and S7 records: with a board that
// accepts the image, their absence alone does not make the upload fail.
TEST_F(BoardFirmwareUploadTest, AFileWithoutEndRecordsSendsAllItsData) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(29);
    const UploadOutcomeT o =
        UploadRecords(srectest::WithoutRecords(srectest::MakeSRecords(m_oRoot.Path(), vImage, "srec_cat"), {"S5", "S7"}));
    EXPECT_EQ(o.nResult, 0);
    const sim::SoftloadReportT r = m_oBoard.SoftloadReport();
    EXPECT_TRUE(r.vImage == vImage);
    EXPECT_TRUE(r.bCommitted);
}

}  // namespace
