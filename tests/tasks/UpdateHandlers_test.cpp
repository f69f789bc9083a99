// The update handlers on the cable link: an upload file installed by LOD, the board's firmware
// upgraded by PRE against the board simulator, the formats of FMT, and the recorded restart or
// power-off that ends each of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SRecordFiles.h"
#include "Loader/LDR/UploadManagerC.h"
#include "SystemUtility/SystemUtilityC.h"
#include "TasksFixture.h"
#include "UploadFileWriter.h"
#include "common/ProtocolText.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "platform/NandDevice.h"
#include "platform/Power.h"
#include "platform/StorageCard.h"
#include "remote/CmdMsgHandler.h"
#include "system/FwVersionT.h"
#include "system/SwitchC.h"

using taskstest::Ack;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;
using platform::PowerRequest;

namespace {

namespace fs = std::filesystem;

using Requests = std::vector<PowerRequest>;

// Runs the handlers through the cable link with real files under the temporary root. Restarts and
// power-offs are only recorded, so a test can go on after one and inspect what the handler left
// behind.
class UpdateHandlers : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // The base's skip does not leave this function; without the test StartLinks would use null
        // link pointers.
        if (IsSkipped()) {
            return;
        }
        fs::create_directories(m_oRoot.Path() + "/Storage Card/System");
        platform::ClearPowerRequests();
        StartLinks();
    }
    void TearDown() override {
        // The upgrade flag, power requests, injected failures and power source live outside the
        // fixture, so they are put back here whatever the test changed.
        gbUpgrading.store(0);
        platform::ClearPowerRequests();
        platform::ClearDeviceFailures("WMC1:");
        platform::SetPowerSource(true, 100);
        TasksFixture::TearDown();
    }
    std::string Ask(const std::string& sBody, uint64_t nMs = 500) { return Exchange(LINK_UART, Sentence(sBody), nMs); }
    void PutSystemFile(const std::string& sName, const std::string& sBytes) const {
        // Binary mode keeps CR LF and raw bytes as given. The folder must exist already, as a
        // stream does not create it; SetUp does.
        std::ofstream(m_oRoot.Path() + "/Storage Card/System/" + sName, std::ios::binary) << sBytes;
    }
    // Advances the clock until a power request is recorded or nLimitMs passed; what the cable's
    // client received meanwhile.
    std::string AdvanceUntilPowerRequest(uint64_t nLimitMs) {
        std::string sGot;
        // Moves in steps of 100 ms, so 20000 means at most 200 steps. A request left over from
        // earlier ends the loop at once, so clear the requests before waiting for a second one.
        for (uint64_t n = 0; n < nLimitMs && platform::PowerRequests().empty(); n += 100) {
            Advance(100);
            sGot += Received(LINK_UART);
        }
        // Takes in what reached the client after the last read, or everything when the loop never
        // ran.
        return sGot + Received(LINK_UART);
    }
};

TEST_F(UpdateHandlers, LodInstallsAnUploadFileIntoTheNandAndTheDataFlashThenRestarts) {
    druvtest::UploadObjectT oBoot;
    oBoot.usType = 718;  // the boot loader, into the NAND at 0x80000
    oBoot.sName = "eboot";
    oBoot.usMajor = 4;
    oBoot.usMinor = 9;
    for (int i = 0; i < 3000; ++i) {
        // The pattern 3, 10, 17 and so on runs through all 256 byte values before it repeats, so
        // shifted or missing data shows up in the comparison.
        oBoot.vData.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    const std::vector<uint8_t> vFile = druvtest::MakeUploadFile({oBoot}, "update").vBytes;
    PutSystemFile("update.lod", std::string(vFile.begin(), vFile.end()));

    Send(LINK_UART, Sentence("PQDUS,LOD,4,1,update.lod"));
    // Comparing the whole text also proves that the cable's client got this one acknowledgement
    // and nothing else.
    EXPECT_EQ(AdvanceUntilPowerRequest(20000), Ack("LOD", 0));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
    // The flag is still set because the restart was only recorded; TearDown resets it.
    EXPECT_EQ(gbUpgrading.load(), 1);
    std::vector<uint8_t> vNand(oBoot.vData.size());
    ASSERT_TRUE(platform::ReadNandRaw(0x80000, vNand));
    EXPECT_EQ(vNand, oBoot.vData);
    FwVersionT oVersion;
    // The install must also record the version: 4 and 9, as put into the upload object above.
    ASSERT_EQ(SystemUtilityC::getInstance()->GetImageVersion(FW_IMAGE_BOOTLOADER, oVersion), 0);
    EXPECT_EQ(oVersion.usMajor, 4);
    EXPECT_EQ(oVersion.usMinor, 9);
}

TEST_F(UpdateHandlers, LodWithAFileThatDoesNotLoadAnswers8AndRestartsAnyway) {
    // The name passes the checks on fields and path, so the failure comes at loading: code 8 with
    // a restart, where a refused request gets 12 and no restart.
    Send(LINK_UART, Sentence("PQDUS,LOD,4,1,missing.lod"));
    EXPECT_EQ(AdvanceUntilPowerRequest(20000), Ack("LOD", 8));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
}

TEST_F(UpdateHandlers, LodRefusesOtherDrivesKindsAndNamesBeforeDoingAnything) {
    // The file exists, so the refusals below come from the fields and not from a missing file.
    PutSystemFile("update.lod", "x");
    for (const char* pszFields : {"2,1,update.lod", "4,2,update.lod", "4,1", "4,,update.lod", ",1,update.lod",
                                  "4,1,../update.lod", "4,1,..\\..\\update.lod", "4,1,/Storage Card/System/update.lod",
                                  "4,1,\\update.lod", "4,1,C:update.lod"}) {
        // Waits 1500 ms rather than the usual 500, leaving time for a restart that should not come
        // to be recorded.
        EXPECT_EQ(Ask(std::string("PQDUS,LOD,") + pszFields, 1500), Ack("LOD", 12)) << pszFields;
        EXPECT_EQ(gbUpgrading.load(), 0) << pszFields;
    }
    EXPECT_TRUE(platform::PowerRequests().empty());
}

TEST_F(UpdateHandlers, FmtClearsTheTablesOrDeletesTheSettingsThenRestarts) {
    EXPECT_EQ(Ask("PQDUS,FMT,18,0", 1500), Ack("FMT", 0));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
    platform::ClearPowerRequests();
    // The first format must leave the database file in place; only then does its absence below
    // show that the second one deleted it.
    ASSERT_TRUE(fs::exists(m_oRoot.Path() + "/Internal Memory/Q7.db"));
    EXPECT_EQ(Ask("PQDUS,FMT,2,0", 1500), Ack("FMT", 0));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
    EXPECT_FALSE(fs::exists(m_oRoot.Path() + "/Internal Memory/Q7.db"));
}

TEST_F(UpdateHandlers, FmtFormatsTheCardOnlyWhenOneIsInTheSlot) {
    platform::RemoveStorageCard();
    // Gives the device time to notice that the card has gone.
    Advance(500);
    EXPECT_EQ(Ask("PQDUS,FMT,4,0", 1500), Ack("FMT", 5));
    EXPECT_TRUE(platform::PowerRequests().empty());
    platform::SetStorageCardCapacity(64ULL * 1024 * 1024);
    platform::InsertStorageCard();
    Advance(500);
    // Written after the card went in, so only the format can account for its absence later.
    std::ofstream(m_oRoot.Path() + "/Storage Card/old.dat") << "old";
    EXPECT_EQ(Ask("PQDUS,FMT,4,0", 1500), Ack("FMT", 0));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
    EXPECT_FALSE(fs::exists(m_oRoot.Path() + "/Storage Card/old.dat"));
}

TEST_F(UpdateHandlers, FmtRefusesOtherKindsAndShortSentences) {
    EXPECT_EQ(Ask("PQDUS,FMT,3,0"), Ack("FMT", 2));
    // Kind 2 is the one that deletes the settings, but without its second field it must do
    // nothing; the database file is checked below.
    EXPECT_EQ(Ask("PQDUS,FMT,2"), Ack("FMT", 2));
    EXPECT_TRUE(platform::PowerRequests().empty());
    EXPECT_TRUE(fs::exists(m_oRoot.Path() + "/Internal Memory/Q7.db"));
}

// PRE against the board simulator on the board's ports.
class UpgradeHandler : public UpdateHandlers {
protected:
    void SetUp() override {
        UpdateHandlers::SetUp();
        if (IsSkipped()) {
            return;
        }
        StartBoard();
        RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        // The device runs on its AC line (the power source's start).
        SystemUtilityC::getInstance()->UpdatePowerLeds();
        platform::ClearDeviceCalls("BUZ1:");
    }
    // PRE with sFile as the firmware: ACK 0, the success report, the board holds vImage, restart.
    void ExpectUpgrade(const std::string& sFile, const std::vector<uint8_t>& vImage) {
        ASSERT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,MSG,0,201")), Ack("MSG", 0));
        PutSystemFile("board.shex", sFile);
        Send(LINK_UART, Sentence("PQDUS,PRE,1,board.shex"));
        EXPECT_EQ(AdvanceUntilPowerRequest(120000), Ack("PRE", 0));
        EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
        const std::string sReports = Received(LINK_BT);
        EXPECT_NE(sReports.find(",302-OEM board upgrade success*"), std::string::npos) << sReports;
        const sim::SoftloadReportT r = m_pBoard->SoftloadReport();
        EXPECT_TRUE(r.bCommitted);
        EXPECT_EQ(r.sStatus, "COMPLETE");
        EXPECT_TRUE(r.vImage == vImage);
    }
};

TEST_F(UpgradeHandler, PreUpgradesTheBoardFromACrLfSRecordFileAndRestarts) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(21);
    ExpectUpgrade(srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy"), vImage);
}

// A file whose last record is followed by a blank line, as editors leave it.
TEST_F(UpgradeHandler, PreUpgradesTheBoardFromAFileEndingInABlankLine) {
    const std::vector<uint8_t> vImage = srectest::RandomImage(22);
    ExpectUpgrade(srectest::MakeSRecords(m_oRoot.Path(), vImage, "objcopy") + "\r\n", vImage);
}

// While an upload runs, PRE prepares nothing, answers 13 and the device keeps running.
TEST_F(UpgradeHandler, PreWhileAnUploadRunsAnswers13WithoutARestart) {
    PutSystemFile("board.shex", srectest::MakeSRecords(m_oRoot.Path(), srectest::RandomImage(5), "objcopy"));
    LDR::UploadManagerC* poUploads = LDR::UploadManagerC::getInstance(true);
    ASSERT_TRUE(poUploads->tryLockUpload());
    platform::ClearDeviceCalls("WMC1:");
    Send(LINK_UART, Sentence("PQDUS,PRE,1,board.shex"));
    EXPECT_EQ(AdvanceUntilPowerRequest(10000), Ack("PRE", 13));
    poUploads->unlockUpload();
    EXPECT_TRUE(platform::PowerRequests().empty());
    EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty());
    EXPECT_EQ(gbUpgrading.load(), 0);
}

TEST_F(UpgradeHandler, PreRefusesNamesOutsideTheFirmwareFolderAndLowBattery) {
    // A file of this name is in the folder, so the names with a path or drive are refused for
    // their form. A plain name without a file gets the same code 9.
    PutSystemFile("board.shex", "S0\r\n");
    for (const char* pszName : {"../board.shex", "x/../../board.shex", "/board.shex", "\\Storage Card\\System\\board.shex",
                                "C:board.shex", "missing.shex"}) {
        EXPECT_EQ(Ask(std::string("PQDUS,PRE,1,") + pszName), Ack("PRE", 9)) << pszName;
    }
    EXPECT_EQ(Ask("PQDUS,PRE,1"), Ack("PRE", 2));
    EXPECT_EQ(Ask("PQDUS,PRE,1,"), Ack("PRE", 2));
    platform::SetPowerSource(false, 49);
    // Changing the source is not enough; this call makes the device take over the new reading. The
    // file name below is valid, so code 5 comes from the 49 percent battery.
    SystemUtilityC::getInstance()->UpdatePowerLeds();
    EXPECT_EQ(Ask("PQDUS,PRE,1,board.shex"), Ack("PRE", 5));
    EXPECT_TRUE(platform::PowerRequests().empty());
}

TEST_F(UpgradeHandler, AFailedPreparationRestartsTheDevice) {
    PutSystemFile("board.shex", srectest::MakeSRecords(m_oRoot.Path(), srectest::RandomImage(5), "objcopy"));
    // Makes the module's switch-off fail, a step of the preparation before any data goes to the
    // board. The answer is 13 and the device still restarts.
    platform::FailDeviceCode("WMC1:", platform::kModuleGsmOff);
    Send(LINK_UART, Sentence("PQDUS,PRE,1,board.shex"));
    EXPECT_EQ(AdvanceUntilPowerRequest(30000), Ack("PRE", 13));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kReset});
}

TEST_F(UpgradeHandler, PreZeroPreparesAnUpgradeFromOutsideAndSwitchesOff) {
    Send(LINK_UART, Sentence("PQDUS,PRE,0"));
    // Code 12 does not mean a refusal here: the preparation goes through, leaves its flag file,
    // beeps once and ends in a power-off instead of a restart.
    EXPECT_EQ(AdvanceUntilPowerRequest(20000), Ack("PRE", 12));
    EXPECT_EQ(platform::PowerRequests(), Requests{PowerRequest::kPowerOff});
    EXPECT_TRUE(fs::exists(m_oRoot.Path() + "/Internal Memory/UploadFlag.txt"));
    EXPECT_EQ(druvtest::BeepValues(), std::vector<uint32_t>{400});
}

}  // namespace
