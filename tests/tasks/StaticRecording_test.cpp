// Static raw-data recording on the whole road: the LOG setting from a client, the board simulator's
// raw binary logs through the packager's LOG output into the recorder, segment files with their
// 512-byte header on the simulated memory card, all on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/StorageCard.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/DataFlashMgr.h"
#include "system/SystemMgrC.h"

using taskstest::Count;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenFailed = "002-Static log error_open file failed";
constexpr const char* kWriteFailed = "003-Static log error_write file failed";

std::string Ack(const std::string& sType, int nCode) {
    return AppendNmeaChecksum("$PQDUR,ACK," + sType + "," + std::to_string(nCode));
}

// The first "$PQDUR" line with its CR LF: the Bluetooth link also carries the position
// subscription's lines.
std::string Answer(const std::string& s) {
    const size_t n = s.find("$PQDUR,");
    return n == std::string::npos ? "" : s.substr(n, s.find("\r\n", n) + 2 - n);
}

std::string ReadAll(const std::string& sPath) {
    std::ifstream f(sPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The fields of a file's header, read back by offset.
struct HeaderT {
    explicit HeaderT(const std::string& s) : s(s) {}
    [[nodiscard]] uint32_t U8(size_t n) const { return static_cast<uint8_t>(s.at(n)); }
    [[nodiscard]] uint32_t U16(size_t n) const { return U8(n) | (U8(n + 1) << 8); }
    [[nodiscard]] int32_t I32(size_t n) const {
        return static_cast<int32_t>(U16(n) | (static_cast<uint32_t>(U16(n + 2)) << 16));
    }
    template <typename T>
    [[nodiscard]] T Raw(size_t n) const {
        T v{};
        std::memcpy(&v, s.data() + n, sizeof v);
        return v;
    }
    [[nodiscard]] std::string Text(size_t n, size_t nMax) const {
        const std::string sField = s.substr(n, nMax);
        return sField.substr(0, sField.find('\0'));
    }
    [[nodiscard]] bool Zero(size_t nFrom, size_t nTo) const {
        return std::all_of(s.begin() + static_cast<long>(nFrom), s.begin() + static_cast<long>(nTo),
                           [](char c) { return c == 0; });
    }
    std::string s;
};

class StaticRecording : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        m_pHandler->setLastPOS("");  // the cache outlives a test when the binary runs whole
        platform::InsertStorageCard();
        gbSDCardReady.store(1);
        StartLinks();
        StartBoard();
        // Status reports on the cable.
        ASSERT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,MSG,0,201")), Ack("MSG", 0));
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        RunAdvancing([] { (void)StaticHandlerC::GetInstance()->StopRecord(); });
        // The handler and its tasks outlive the test when the binary runs whole.
        (void)Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0"));
        (void)Exchange(LINK_UART, Sentence("PQDUQ,MSG,0,0"));
        platform::ClearFileFailures();
        TasksFixture::TearDown();
    }
    // A position in the handler's cache, from a POS subscription on the Bluetooth link.
    void HavePosition() {
        (void)Exchange(LINK_BT, Sentence("PQDUQ,POS,0,4"), 2000);
        ASSERT_FALSE(m_pHandler->getLastPOS().empty());
    }
    [[nodiscard]] std::string Folder() const { return m_oRoot.Path() + "/Storage Card/Static Files"; }
    // The data files, oldest segment first.
    [[nodiscard]] std::vector<std::string> Files() const {
        std::vector<std::string> v;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec)) {
            v.push_back(e.path().filename().string());
        }
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(a.rfind('_') + 1)) < std::stoi(b.substr(b.rfind('_') + 1));
        });
        return v;
    }
    StaticConfigC& Static() { return ConfigDatabaseC::getInstance()->getStaticConfig(); }
    [[nodiscard]] size_t LogTasks() {
        std::vector<CmdTaskT> v;
        return static_cast<size_t>(m_pHandler->findTasksByKey(16, 'S', v));
    }
    // Starts a recording with a position at hand; ACK 0 and the first file.
    void StartRecording(const std::string& sFields = "4,0,0,0,60,job1,0,0,0") {
        HavePosition();
        ASSERT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG," + sFields), 3000)), Ack("LOG", 0));
        ASSERT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
    }
};

TEST_F(StaticRecording, APositionAtHandGivesTheFirstFileWithItsHeaderAndSegmentsFollow) {
    Static().setAntennaHeight(1.5);
    (void)Static().saveAntennaHeight();
    StartRecording();
    std::vector<std::string> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u);
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char szSerial[16];
    std::snprintf(szSerial, sizeof szSerial, "%07d", nSerial);
    EXPECT_EQ(vFiles[0].rfind(std::string("job1_") + (szSerial + 3) + "_UTC", 0), 0u) << vFiles[0];
    EXPECT_EQ(vFiles[0].substr(vFiles[0].size() - 6), "_1.dat");
    EXPECT_EQ(Static().getCurrentSegmentNum(), 1);
    EXPECT_EQ(Static().getLogRate(), 4);

    // One segment of 60 s: the second file after the first minute tick.
    Advance(61000);
    vFiles = Files();
    ASSERT_EQ(vFiles.size(), 2u);
    EXPECT_EQ(vFiles[1].substr(vFiles[1].size() - 6), "_2.dat");
    EXPECT_EQ(Static().getCurrentSegmentNum(), 2);

    const std::string sFirst = ReadAll(Folder() + "/" + vFiles[0]);
    ASSERT_GT(sFirst.size(), StaticHandlerC::kHeaderSize) << "the raw logs follow the header";
    const HeaderT h(sFirst);
    char szHead[64];
    std::snprintf(szHead, sizeof szHead, "TQM-GPS COLLECTED DATA\nS/N:%d\nVer1.0\n", nSerial);
    EXPECT_EQ(h.Text(0, 47), szHead);
    EXPECT_TRUE(h.Zero(std::strlen(szHead), 58));
    const platform::SystemTimeT stLocal = platform::LocalSystemTime();
    EXPECT_EQ(h.U8(58), stLocal.nDay);
    EXPECT_EQ(h.U8(59), stLocal.nMonth);
    EXPECT_EQ(h.U16(60), stLocal.nYear);
    EXPECT_TRUE(h.Zero(62, 80));
    EXPECT_NEAR(h.Raw<double>(80), 47.3765321, 1e-4);
    EXPECT_NEAR(h.Raw<double>(88), 8.5481234, 1e-4);
    EXPECT_NEAR(h.Raw<float>(96), 408.25f, 1.0f);
    EXPECT_TRUE(h.Zero(100, 104));
    EXPECT_EQ(h.U8(104), 1u);
    EXPECT_EQ(h.U16(105), 1500u);
    EXPECT_EQ(h.Text(107, 8), "00:00:00") << "no ZDA cached";
    EXPECT_EQ(h.Text(115, 8), "00:00:00") << "written at close";
    EXPECT_EQ(h.U16(123), 0u);
    EXPECT_EQ(h.Text(125, 20), ConfigDatabaseC::getInstance()->getGeneralConfig().getAntennaName());
    EXPECT_EQ(h.U8(145), 4u);
    EXPECT_EQ(h.U8(146), 1u);
    for (size_t n : {147u, 151u, 155u, 159u}) {
        EXPECT_EQ(h.I32(n), 0) << "offsets below a metre at " << n;
    }
    EXPECT_EQ(h.U8(163), 2u);
    EXPECT_EQ(h.U8(164), 1u);
    EXPECT_EQ(h.U8(165), 0u);
    EXPECT_EQ(h.s.substr(166, 15), "VHC140416V1.00C");
    EXPECT_EQ(h.Text(181, 20), "job1");
    EXPECT_EQ(h.U8(201), 16u);
    EXPECT_EQ(h.s.substr(202, 16), std::string("VantrelHalcor15\0", 16));
    EXPECT_TRUE(h.Zero(218, 512));
    // The body: whole binary board logs, each beginning with the sync bytes.
    EXPECT_EQ(sFirst.substr(512, 3), std::string("\xAA\x44\x12", 3));
    EXPECT_GT(Count(sFirst, std::string("\xAA\x44\x12\x1C\x2B\x00", 6)), 50u) << "a RANGEB a second";
    // The static-LED timer's flag: set by the writes, cleared by reading it.
    Advance(1000);
    EXPECT_TRUE(StaticHandlerC::GetInstance()->TakeDataWritten());
    EXPECT_FALSE(StaticHandlerC::GetInstance()->TakeDataWritten());

    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job1,0,0,0"), 1000)), Ack("LOG", 0));
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(Static().getLogRate(), 0);
    EXPECT_EQ(Static().getCurrentSegmentNum(), 0);
    EXPECT_EQ(LogTasks(), 0u);
}

TEST_F(StaticRecording, NoCardWithAPositionReportsOnceAndEndsTheRecording) {
    gbSDCardReady.store(0);
    HavePosition();
    (void)Received(LINK_UART);
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,0,job1,0,0,0"), 8000)), Ack("LOG", 8));
    EXPECT_EQ(Count(Received(LINK_UART), kOpenFailed), 1u);
    EXPECT_EQ(Static().getLogRate(), 0);
    EXPECT_EQ(Static().getCurrentSegmentNum(), 0);
    EXPECT_EQ(LogTasks(), 0u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST_F(StaticRecording, NoCardAndNoPositionYetAcknowledgesThenReportsWhenThePositionComes) {
    gbSDCardReady.store(0);
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,0,job1,0,0,0"), 3000), Ack("LOG", 0));
    EXPECT_EQ(LogTasks(), 1u);
    (void)Received(LINK_UART);
    HavePosition();
    Advance(20000);
    EXPECT_EQ(Count(Received(LINK_UART), kOpenFailed), 1u);
    EXPECT_EQ(Static().getLogRate(), 0);
    EXPECT_EQ(LogTasks(), 0u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST_F(StaticRecording, ACardRemovedMidRecordingReportsTheWriteThenTheFile) {
    StartRecording();
    Advance(3000);
    (void)Received(LINK_UART);
    platform::RemoveStorageCard();
    gbSDCardReady.store(0);
    Advance(1500);
    const std::string sFirst = Received(LINK_UART);
    EXPECT_EQ(Count(sFirst, kWriteFailed), 1u);
    EXPECT_EQ(Count(sFirst, kOpenFailed), 0u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    Advance(6000);
    EXPECT_EQ(Count(Received(LINK_UART), kOpenFailed), 1u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(LogTasks(), 0u);
    EXPECT_EQ(Static().getLogRate(), 4) << "kept, so that a restart resumes";
}

TEST_F(StaticRecording, AFailedWriteGoesOnInANewFileThatHoldsOnlyItsHeader) {
    StartRecording("4,0,0,0,0,job1,0,0,0");
    Advance(3000);
    (void)Received(LINK_UART);
    const std::vector<std::string> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u);
    platform::FailWritesTo(platform::Utf8ToWide("\\Storage Card\\Static Files\\" + vFiles[0]), 1);
    Advance(3000);
    EXPECT_EQ(Count(Received(LINK_UART), kWriteFailed), 1u);
    const std::vector<std::string> vAfter = Files();
    ASSERT_EQ(vAfter.size(), 2u);
    EXPECT_EQ(fs::file_size(Folder() + "/" + vAfter[1]), StaticHandlerC::kHeaderSize);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(LogTasks(), 0u);
    Advance(3000);
    EXPECT_EQ(fs::file_size(Folder() + "/" + vAfter[1]), StaticHandlerC::kHeaderSize) << "nothing feeds it";
}

TEST_F(StaticRecording, LogSettingRoundsTheSegmentLength) {
    HavePosition();
    const struct {
        const char* pszSegment;
        int32_t nStored;
    } aCases[] = {{"0", 0},       {"1", 60},        {"60", 60},         {"61", 300}, {"300", 300},
                  {"301", 600},   {"86399", 86400}, {"100000", 86400},  {"-5", 86400}};
    for (const auto& c : aCases) {
        EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence(std::string("PQDUS,LOG,4,0,0,0,") + c.pszSegment + ",job1,0,0,0"),
                                     3000)),
                  Ack("LOG", 0))
            << c.pszSegment;
        EXPECT_EQ(Static().getLogSegment(), c.nStored) << c.pszSegment;
    }
}

TEST_F(StaticRecording, RefusedSettingsLeaveTheRunningRecordingAlone) {
    StartRecording("4,0,0,0,1000,job1,0,0,0");
    const char* aRefused[] = {
        "20,0,0,0,60,job2,0,0,0",   // interval code outside 1 to 19 and 150
        "4,0,0,0,60",               // five fields
        "4,0,0,0,60,a/b,0,0,0",     // job names that would name another path
        "4,0,0,0,60,a\\b,0,0,0",
        "4,0,0,0,60,c:,0,0,0",
        "4,0,0,0,60,..,0,0,0",
        "4,0,0,0,60,.,0,0,0",
        "4,0,0,0,60,abcdefghijklmnopqrstu,0,0,0",  // 21 bytes, longer than the header's field
    };
    for (const char* pszFields : aRefused) {
        EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence(std::string("PQDUS,LOG,") + pszFields), 1000)), Ack("LOG", 12))
            << pszFields;
        EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording()) << pszFields;
    }
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUQ,LOG,0,200"))),
              AppendNmeaChecksum("$PQDUR,LOG,4,0,0,0,1800,job1,0,0.0,0"));
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUQ,LOG,0,4"))), Ack("LOG", 12));
}

TEST_F(StaticRecording, DelLeavesTheSegmentBeingRecorded) {
    StartRecording();
    const std::vector<std::string> vFirst = Files();
    ASSERT_EQ(vFirst.size(), 1u);
    const std::string sFirst = Folder() + "/" + vFirst[0];
    std::string sUpper = vFirst[0];
    std::transform(sUpper.begin(), sUpper.end(), sUpper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const std::string& sName : {"Static Files/" + vFirst[0], "static files\\" + sUpper, "./Static Files//" + vFirst[0]}) {
        EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,DEL,4,0,0," + sName))), Ack("DEL", 9)) << sName;
    }
    ASSERT_TRUE(fs::exists(sFirst));
    const uintmax_t nSize = fs::file_size(sFirst);
    Advance(3000);
    EXPECT_GT(fs::file_size(sFirst), nSize) << "the recording goes on into its file";
    // Once the next segment is open, the finished one is deleted as any file.
    Advance(61000);
    const std::vector<std::string> vBoth = Files();
    ASSERT_EQ(vBoth.size(), 2u);
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,DEL,4,0,0,Static Files/" + vBoth[0]))), Ack("DEL", 0));
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,DEL,4,0,0,Static Files/" + vBoth[1]))), Ack("DEL", 9));
    EXPECT_EQ(Files(), std::vector<std::string>{vBoth[1]});
    EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST(StaticRecorderLists, JobNamesAndBoardCommands) {
    for (const char* psz : {"job1", "default_job", "a b", "12345678901234567890", "a.b"}) {
        EXPECT_TRUE(StaticHandlerC::IsValidJobName(psz)) << psz;
    }
    for (const char* psz : {"", ".", "..", "a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb",
                            "a\x7f", "123456789012345678901"}) {
        EXPECT_FALSE(StaticHandlerC::IsValidJobName(psz)) << psz;
        EXPECT_EQ(StaticHandlerC::MakeStaticFileName(psz, 1), "") << psz;
    }
    EXPECT_EQ(StaticHandlerC::GetUnlogCommands().size(), 7u);
}

}  // namespace
