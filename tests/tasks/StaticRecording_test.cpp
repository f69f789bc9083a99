// Static raw-data recording on the whole road: the LOG setting from a client, the board simulator's
// raw binary logs through the packager's LOG output into the recorder, segment files with their
// 512-byte header on the simulated memory card, all on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "gnss/BoardLinkState.h"
#include "platform/Event.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/StorageCard.h"
#include "platform/Text.h"
#include "platform/Thread.h"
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

// Both texts are counted in what the cable link receives, so a test proves not just that a report
// came but that it came once.
constexpr const char* kOpenFailed = "002-Static log error_open file failed";
constexpr const char* kWriteFailed = "003-Static log error_write file failed";

// The checksum helper has to end the line with CR LF as well, because the result is compared with
// Answer(), which keeps those two bytes.
std::string Ack(const std::string& sType, int nCode) {
    return AppendNmeaChecksum("$PQDUR,ACK," + sType + "," + std::to_string(nCode));
}

// The first "$PQDUR" line with its CR LF: the Bluetooth link also carries the position
// subscription's lines.
std::string Answer(const std::string& s) {
    // The 2 added to the position of CR LF keeps both bytes in the answer. With the line at 10 and
    // its CR at 40 the length is 40 + 2 - 10 = 32, which covers bytes 10 to 41. Without a
    // "$PQDUR," line the result is empty and matches no expected text.
    const size_t n = s.find("$PQDUR,");
    return n == std::string::npos ? "" : s.substr(n, s.find("\r\n", n) + 2 - n);
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so callers check the size before they use offsets.
std::string ReadAll(const std::string& sPath) {
    std::ifstream f(sPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The fields of a file's header, read back by offset.
struct HeaderT {
    // Keeps its own copy of the text, so it can be built from a temporary such as the substr() in
    // Frames().
    explicit HeaderT(const std::string& s) : s(s) {}
    // The cast to an unsigned byte comes first because char may be signed: 0xAA would otherwise
    // widen to 0xFFFFFFAA and spoil the wider values built from it. at() throws when the offset is
    // past the end.
    [[nodiscard]] uint32_t U8(size_t n) const { return static_cast<uint8_t>(s.at(n)); }
    // Low byte first: the bytes DC 05 give 0xDC + (0x05 << 8) = 1500.
    [[nodiscard]] uint32_t U16(size_t n) const { return U8(n) | (U8(n + 1) << 8); }
    [[nodiscard]] int32_t I32(size_t n) const {
        return static_cast<int32_t>(U16(n) | (static_cast<uint32_t>(U16(n + 2)) << 16));
    }
    // Copies the bytes instead of casting the pointer, since a field may lie at an offset that
    // doesn't suit the type's alignment. The value is taken in the host's byte order, and unlike
    // U8() nothing checks the range, so the caller makes sure that the text is long enough.
    template <typename T>
    [[nodiscard]] T Raw(size_t n) const {
        T v{};
        std::memcpy(&v, s.data() + n, sizeof v);
        return v;
    }
    // Takes at most nMax bytes and cuts them at the first NUL. A field filled to its last byte has
    // no NUL, and then the whole field is returned.
    [[nodiscard]] std::string Text(size_t n, size_t nMax) const {
        const std::string sField = s.substr(n, nMax);
        return sField.substr(0, sField.find('\0'));
    }
    // The range excludes nTo: Zero(62, 80) looks at bytes 62 to 79. The text must hold at least
    // nTo bytes.
    [[nodiscard]] bool Zero(size_t nFrom, size_t nTo) const {
        return std::all_of(s.begin() + static_cast<long>(nFrom), s.begin() + static_cast<long>(nTo),
                           [](char c) { return c == 0; });
    }
    std::string s;
};

// The handler, the recorder and the configuration are singletons that keep their state from test
// to test, so SetUp() brings them to a known start and TearDown() ends the recording, the
// subscriptions and the injected file failures. The helpers drive everything through client
// sentences and then look at the files, the stored settings and the debug text.
class StaticRecording : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // A skip in the base class only returns from the base's own SetUp(), so it has to be asked
        // for here before the links and the board are started.
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        m_pHandler->setLastPOS("");  // the cache outlives a test when the binary runs whole
        // The simulated card and the ready flag are two separate things. Some tests clear the flag
        // alone, which leaves the files in place, and one takes the card out as well.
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
        // The stop waits for the record thread on the virtual clock, so the clock has to be moved
        // while the call runs.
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
        // A failed ASSERT leaves just this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_FALSE(m_pHandler->getLastPOS().empty());
    }
    // The host directory behind the device path "\Storage Card\Static Files", inside the test's
    // temporary root.
    [[nodiscard]] std::string Folder() const { return m_oRoot.Path() + "/Storage Card/Static Files"; }
    // The data files, oldest segment first.
    [[nodiscard]] std::vector<std::string> Files() const {
        std::vector<std::string> v;
        // With the error code a missing folder gives an empty list instead of an exception. That
        // is the normal case before the first recording and after a test has removed the folder.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec)) {
            v.push_back(e.path().filename().string());
        }
        // Compares the segment numbers as numbers: stoi reads from behind the last underscore and
        // stops at the dot, so "_2.dat" comes before "_10.dat", which a text sort would turn
        // round. A file name without a number there makes stoi throw.
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(a.rfind('_') + 1)) < std::stoi(b.substr(b.rfind('_') + 1));
        });
        return v;
    }
    StaticConfigC& Static() { return ConfigDatabaseC::getInstance()->getStaticConfig(); }
    // The number of log tasks the handler holds: 1 while a job records or waits for its position,
    // 0 once it has ended. A count of 2 would mean that a replaced job was left behind.
    [[nodiscard]] size_t LogTasks() {
        std::vector<CmdTaskT> v;
        return static_cast<size_t>(m_pHandler->findTasksByKey(16, 'S', v));
    }
    // The files of one job, oldest segment first.
    [[nodiscard]] std::vector<std::string> JobFiles(const std::string& sJob) const {
        std::vector<std::string> v;
        for (const std::string& s : Files()) {
            // The underscore belongs to the prefix, so that "job1" doesn't also collect the files
            // of a job named "job10". Searching from position 0 backwards makes rfind a plain
            // prefix test.
            if (s.rfind(sJob + "_", 0) == 0) {
                v.push_back(s);
            }
        }
        return v;
    }
    [[nodiscard]] uint64_t FileSize(const std::string& sName) const { return fs::file_size(Folder() + "/" + sName); }
    // The board commands written since the last call, without their CR LF.
    std::vector<std::string> BoardCommands() { return taskstest::BoardCommands(m_oDebug); }
    // Runs the board's bring-up while the clock advances in steps of 10 ms; fnEach after each step
    // with the milliseconds since the bring-up began.
    void BringUp(const std::function<void(uint64_t)>& fnEach = {}) {
        // As a fresh start finds them: no version captured, no acknowledgement pending.
        gszNvtVer.resetForTest();
        // An acknowledgement left signalled by an earlier bring-up would let the next one go on
        // before the board has answered.
        platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false)->Reset();
        platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false)->Reset();
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        // startGPSBoard() blocks on waits that end when virtual time passes, so it runs on its own
        // thread while this one moves the clock. The lambda holds references to locals of this
        // function, hence the join at the end.
        ASSERT_TRUE(oThread.Start([&] {
            m_pHandler->startGPSBoard();
            bDone.store(true);
        }));
        const uint64_t nStart = m_pClock->Now();
        (void)m_pClock->Settle();
        // The bound is 120 s of virtual time; a bring-up that hangs ends the loop and fails the
        // check below instead of blocking the run.
        while (!bDone.load() && m_pClock->Now() - nStart < 120000) {
            // The callback therefore sees 10, 20, 30 and so on. A caller that waits for an exact
            // moment has to choose a multiple of 10.
            m_pClock->Advance(10);
            if (fnEach) {
                fnEach(m_pClock->Now() - nStart);
            }
        }
        // EXPECT and not ASSERT, because the thread still has to be joined or detached after a
        // failure. When it didn't finish, the wait is 0, so the test doesn't hang on it.
        EXPECT_TRUE(bDone.load());
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
    }
    // Starts a recording with a position at hand; ACK 0 and the first file.
    void StartRecording(const std::string& sFields = "4,0,0,0,60,job1,0,0,0") {
        // The position must come first: with one in the cache the LOG answer tells how opening the
        // first file went, while without one the setting is acknowledged at once and the file
        // comes later.
        HavePosition();
        // The first field is the rate code, the fifth the segment length in seconds and the sixth
        // the job name. The default gives job1 in segments of 60 s.
        ASSERT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG," + sFields), 3000)), Ack("LOG", 0));
        ASSERT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
    }

    // Collects the debug text, from which the board commands are read and in which the tests count
    // the recorder's own messages.
    platform::DebugCapture m_oDebug;
};

// A command list as the engine's write lines show it: without CR LF.
std::vector<std::string> Bare(std::vector<std::string> v) {
    // Each entry must end in CR LF, as its last two characters are dropped unseen. The list comes
    // in by value, so the caller's copy keeps its line ends.
    for (std::string& s : v) {
        s.resize(s.size() - 2);
    }
    return v;
}

TEST_F(StaticRecording, APositionAtHandGivesTheFirstFileWithItsHeaderAndSegmentsFollow) {
    // Comes back from the header as 1500 at offset 105, that is in thousandths.
    Static().setAntennaHeight(1.5);
    (void)Static().saveAntennaHeight();
    StartRecording();
    std::vector<std::string> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u);
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char szSerial[16];
    // Padded to seven digits so that skipping three always leaves the last four: 42 becomes
    // "0000042" and gives "0042" in the file name.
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
    // Must stop the test on failure: Raw() and Zero() below read by offset without a range check
    // and need the full 512 bytes.
    ASSERT_GT(sFirst.size(), StaticHandlerC::kHeaderSize) << "the raw logs follow the header";
    const HeaderT h(sFirst);
    char szHead[64];
    std::snprintf(szHead, sizeof szHead, "TQM-GPS COLLECTED DATA\nS/N:%d\nVer1.0\n", nSerial);
    EXPECT_EQ(h.Text(0, 47), szHead);
    EXPECT_TRUE(h.Zero(std::strlen(szHead), 58));
    // This is the date at the moment of the check, about a minute after the file was opened, so
    // the virtual start time must not lie right before local midnight.
    const platform::SystemTimeT stLocal = platform::LocalSystemTime();
    EXPECT_EQ(h.U8(58), stLocal.nDay);
    EXPECT_EQ(h.U8(59), stLocal.nMonth);
    EXPECT_EQ(h.U16(60), stLocal.nYear);
    EXPECT_TRUE(h.Zero(62, 80));
    // The tolerance of 1e-4 degrees is about 11 m of latitude, enough for the simulated position
    // to vary slightly. The latitude and longitude are doubles of 8 bytes, the height at 96 a
    // float of 4.
    EXPECT_NEAR(h.Raw<double>(80), 47.3765321, 1e-4);
    EXPECT_NEAR(h.Raw<double>(88), 8.5481234, 1e-4);
    EXPECT_NEAR(h.Raw<float>(96), 408.25f, 1.0f);
    EXPECT_TRUE(h.Zero(100, 104));
    EXPECT_EQ(h.U8(104), 1u);
    // The field starts at an odd offset: the header is packed, without padding between its fields.
    EXPECT_EQ(h.U16(105), 1500u);
    EXPECT_EQ(h.Text(107, 8), "00:00:00") << "no ZDA cached";
    EXPECT_EQ(h.Text(115, 8), "00:00:00") << "written at close";
    EXPECT_EQ(h.U16(123), 0u);
    EXPECT_EQ(h.Text(125, 20), ConfigDatabaseC::getInstance()->getGeneralConfig().getAntennaName());
    EXPECT_EQ(h.U8(145), 4u);
    EXPECT_EQ(h.U8(146), 1u);
    // Four 32-bit values one after the other; the last one ends at 163, where the next field
    // begins.
    for (size_t n : {147u, 151u, 155u, 159u}) {
        EXPECT_EQ(h.I32(n), 0) << "offsets below a metre at " << n;
    }
    EXPECT_EQ(h.U8(163), 2u);
    EXPECT_EQ(h.U8(164), 1u);
    EXPECT_EQ(h.U8(165), 0u);
    EXPECT_EQ(h.s.substr(166, 15), "VHC140416V1.00C");
    EXPECT_EQ(h.Text(181, 20), "job1");
    EXPECT_EQ(h.U8(201), 16u);
    // The explicit length of 16 keeps the closing NUL in the comparison. It equals the value of
    // the byte at 201, and 202 + 16 = 218 is where the zero filling up to 512 starts.
    EXPECT_EQ(h.s.substr(202, 16), std::string("VantrelHalcor15\0", 16));
    EXPECT_TRUE(h.Zero(218, 512));
    // The body: whole binary board logs, each beginning with the sync bytes.
    EXPECT_EQ(sFirst.substr(512, 3), std::string("\xAA\x44\x12", 3));
    // Byte 3 is the header length, 0x1C = 28, and the next two are the message id with the low
    // byte first, 2B 00 = 43. The length of 6 has to be given because the pattern holds a NUL.
    // More than 50 leaves some slack for a segment of 60 s.
    EXPECT_GT(Count(sFirst, std::string("\xAA\x44\x12\x1C\x2B\x00", 6)), 50u) << "a RANGEB a second";
    // The static-LED timer's flag: set by the writes, cleared by reading it.
    Advance(1000);
    EXPECT_TRUE(StaticHandlerC::GetInstance()->TakeDataWritten());
    EXPECT_FALSE(StaticHandlerC::GetInstance()->TakeDataWritten());

    // Rate 0 is the stop. It also clears the stored rate and segment number, so nothing is left
    // that a restart would resume.
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job1,0,0,0"), 1000)), Ack("LOG", 0));
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(Static().getLogRate(), 0);
    EXPECT_EQ(Static().getCurrentSegmentNum(), 0);
    EXPECT_EQ(LogTasks(), 0u);
}

TEST_F(StaticRecording, NoCardWithAPositionReportsOnceAndEndsTheRecording) {
    // The card itself stays in the simulator, so the failure comes from the ready flag alone.
    gbSDCardReady.store(0);
    HavePosition();
    (void)Received(LINK_UART);
    // The answer is held back until the first file has been tried. The recorder waits up to 5 s
    // for the card, so the exchange is given 8 s.
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,0,job1,0,0,0"), 8000)), Ack("LOG", 8));
    EXPECT_EQ(Count(Received(LINK_UART), kOpenFailed), 1u);
    EXPECT_EQ(Static().getLogRate(), 0);
    EXPECT_EQ(Static().getCurrentSegmentNum(), 0);
    EXPECT_EQ(LogTasks(), 0u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST_F(StaticRecording, NoCardAndNoPositionYetAcknowledgesThenReportsWhenThePositionComes) {
    gbSDCardReady.store(0);
    // Nothing has been tried on the card yet, hence code 0 despite the missing card. The whole
    // reply can be compared here because no position subscription runs on this link.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,0,job1,0,0,0"), 3000), Ack("LOG", 0));
    EXPECT_EQ(LogTasks(), 1u);
    (void)Received(LINK_UART);
    HavePosition();
    // Long enough for the new position to be noticed and for the wait of up to 5 s for the card to
    // run out.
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
    // Logs arrive once a second, so the failed write shows within 1.5 s. The failed open can't be
    // reported yet, since the recorder is still waiting for the card; it is looked for after 6
    // more seconds.
    Advance(1500);
    const std::string sFirst = Received(LINK_UART);
    EXPECT_EQ(Count(sFirst, kWriteFailed), 1u);
    EXPECT_EQ(Count(sFirst, kOpenFailed), 0u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    Advance(6000);
    EXPECT_EQ(Count(Received(LINK_UART), kOpenFailed), 1u);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(LogTasks(), 0u);
    // Differs from a start that fails for want of a card, where the stored rate goes back to 0.
    EXPECT_EQ(Static().getLogRate(), 4) << "kept, so that a restart resumes";
}

TEST_F(StaticRecording, AFailedWriteGoesOnInANewFileThatHoldsOnlyItsHeader) {
    StartRecording("4,0,0,0,0,job1,0,0,0");
    Advance(3000);
    (void)Received(LINK_UART);
    // The name holds the time of the start and can't be known beforehand, but the failure below
    // has to be set for this exact path.
    const std::vector<std::string> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u);
    // Only the old file's path is made to fail. The new file has another name, so its header can
    // be written.
    platform::FailWritesTo(platform::Utf8ToWide("\\Storage Card\\Static Files\\" + vFiles[0]), 1);
    Advance(3000);
    EXPECT_EQ(Count(Received(LINK_UART), kWriteFailed), 1u);
    const std::vector<std::string> vAfter = Files();
    ASSERT_EQ(vAfter.size(), 2u);
    // Exactly the header size: the logs that still come from the board must not reach the new
    // file, because the recording ended with the failed write.
    EXPECT_EQ(fs::file_size(Folder() + "/" + vAfter[1]), StaticHandlerC::kHeaderSize);
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
    EXPECT_EQ(LogTasks(), 0u);
    Advance(3000);
    EXPECT_EQ(fs::file_size(Folder() + "/" + vAfter[1]), StaticHandlerC::kHeaderSize) << "nothing feeds it";
}

TEST_F(StaticRecording, LogSettingRoundsTheSegmentLength) {
    HavePosition();
    // A length is raised to the next step: 1 becomes 60, 61 becomes 300 and 301 becomes 600. 0
    // stays 0, and values above the top or below zero become 86400.
    const struct {
        const char* pszSegment;
        int32_t nStored;
    } aCases[] = {{"0", 0},       {"1", 60},        {"60", 60},         {"61", 300}, {"300", 300},
                  {"301", 600},   {"86399", 86400}, {"100000", 86400},  {"-5", 86400}};
    // No stop is sent between the cases, so from the second on each setting replaces a recording
    // that is still running.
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
    // A refused setting must not cut the segment either, so the file count stays at 1.
    EXPECT_EQ(Files().size(), 1u);
    // Shows that the stored values are untouched: still rate 4 and job1, with the 1000 s of the
    // start rounded to 1800.
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUQ,LOG,0,200"))),
              AppendNmeaChecksum("$PQDUR,LOG,4,0,0,0,1800,job1,0,0.0,0"));
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUQ,LOG,0,4"))), Ack("LOG", 12));
}

// The rate selects the stop (0): what is not a whole decimal number is an unknown rate, refused,
// and the running recording goes on writing its file.
TEST_F(StaticRecording, ARateThatIsNotAWholeNumberIsRefusedAndTheRecordingGoesOn) {
    StartRecording("4,0,0,0,1000,job1,0,0,0");
    ASSERT_EQ(Files().size(), 1u);
    // Several of these would turn into a valid rate under a loose conversion. 4294967300 is 2^32 +
    // 4 and cut to 32 bits gives 4, -4294967296 gives 0, and "abc", "+0" or "0x" would read as 0,
    // which would stop the recording.
    for (const char* pszRate : {"abc", "4294967300", "-4294967296", " 4", "1e3", "+0", "0x", ""}) {
        const uint64_t nBefore = FileSize(Files()[0]);
        EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence(std::string("PQDUS,LOG,") + pszRate + ",0,0,0,60,jobG,0,0,0"), 2000)),
                  Ack("LOG", 12))
            << pszRate;
        EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording()) << pszRate;
        Advance(3000);
        // The growing file is the real proof; the recording flag alone could stay set while
        // nothing is written.
        EXPECT_GT(FileSize(Files()[0]), nBefore) << pszRate;
    }
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_EQ(LogTasks(), 1u);
    // Leading zeros are the number they spell: "00" ends the recording.
    EXPECT_EQ(Answer(Exchange(LINK_BT, Sentence("PQDUS,LOG,00,0,0,0,60,job1,0,0,0"), 2000)), Ack("LOG", 0));
    EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST_F(StaticRecording, DelLeavesTheSegmentBeingRecorded) {
    StartRecording();
    const std::vector<std::string> vFirst = Files();
    ASSERT_EQ(vFirst.size(), 1u);
    const std::string sFirst = Folder() + "/" + vFirst[0];
    std::string sUpper = vFirst[0];
    // toupper needs a value in the range of unsigned char, hence the parameter type.
    std::transform(sUpper.begin(), sUpper.end(), sUpper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Three spellings of one file: as listed, with other letter case and a backslash, and with
    // "./" and a doubled slash. The guard has to compare the resolved file and not the text sent;
    // each is refused with code 9.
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
    // The finished segment is gone, while the one being written survived the attempt to delete it.
    EXPECT_EQ(Files(), std::vector<std::string>{vBoth[1]});
    EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
}

TEST_F(StaticRecording, AnEmptyJobNameRecords) {
    StartRecording("4,0,0,0,0,,0,0,0");
    Advance(2000);
    const std::vector<std::string> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u);
    // The name is built as job, underscore and the rest, so with an empty job it begins with the
    // underscore.
    EXPECT_EQ(vFiles[0].rfind("_", 0), 0u) << vFiles[0];
    EXPECT_GT(FileSize(vFiles[0]), StaticHandlerC::kHeaderSize);
    EXPECT_EQ(HeaderT(ReadAll(Folder() + "/" + vFiles[0])).Text(181, 20), "");
    // Counted instead of compared whole, since the cable link also carries the status reports. The
    // empty job shows as two commas in a row.
    EXPECT_EQ(Count(Exchange(LINK_UART, Sentence("PQDUQ,LOG,0,200")), AppendNmeaChecksum("$PQDUR,LOG,4,0,0,0,0,,0,0.0,0")),
              1u);
}

TEST(StaticRecorderLists, JobNamesAndBoardCommands) {
    // A file name holds the serial number from the data flash, which lives in the device root.
    druvtest::TempDeviceRoot oRoot;
    // The fourth name has 20 bytes, the longest allowed, which matches the 20 bytes of the
    // header's job field. The list below ends with one of 21.
    for (const std::string s : {"job1", "default_job", "a b", "12345678901234567890", "a.b", ""}) {
        EXPECT_TRUE(StaticHandlerC::IsValidJobName(s)) << s;
        const std::string sName = StaticHandlerC::MakeStaticFileName(s, 3);
        EXPECT_EQ(sName.rfind("\\Storage Card\\Static Files\\" + s + "_", 0), 0u) << sName;
        EXPECT_EQ(sName.substr(sName.size() - 6), "_3.dat") << sName;
    }
    // Path separators, the other characters a Windows file name can't hold, the control bytes 0x09
    // and 0x7F, and the two directory names. For these MakeStaticFileName() returns an empty
    // string, so no path can be built from them.
    for (const char* psz : {".", "..", "a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb",
                            "a\x7f", "123456789012345678901"}) {
        EXPECT_FALSE(StaticHandlerC::IsValidJobName(psz)) << psz;
        EXPECT_EQ(StaticHandlerC::MakeStaticFileName(psz, 1), "") << psz;
    }
    EXPECT_EQ(StaticHandlerC::GetUnlogCommands().size(), 7u);
}


// The NovAtel binary frames of a file body, each checked whole: sync bytes, lengths and CRC-32.
struct FrameT {
    uint16_t nId;
    uint32_t nMs;  // GPS milliseconds of the week
    std::string sBody;
};
// Walks the body from frame to frame using the lengths in the headers and never searches for the
// next sync. A wrong byte count anywhere therefore shows as a failure at that offset, and the
// frames read so far are returned.
std::vector<FrameT> Frames(const std::string& sBody) {
    std::vector<FrameT> v;
    size_t n = 0;
    while (n + 28 <= sBody.size()) {
        const HeaderT h(sBody.substr(n, 28));
        if (sBody.compare(n, 3, std::string("\xAA\x44\x12", 3)) != 0) {
            ADD_FAILURE() << "no frame at " << n;
            return v;
        }
        const size_t nHeader = h.U8(3);
        // Header, body and the 4 bytes of CRC. A numbered frame gives 28 + 64 + 4 = 96.
        const size_t nLength = nHeader + h.U16(8) + 4;
        // Leaves n before the end of the text, which the check after the loop reports as a cut
        // frame. A rest shorter than 28 bytes ends the loop with the same effect.
        if (n + nLength > sBody.size()) {
            break;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(sBody.data() + n);
        uint32_t nCrc = 0;
        std::memcpy(&nCrc, p + nLength - 4, 4);
        // The CRC covers all bytes before its own four, header and sync included.
        EXPECT_EQ(druvtest::NovatelCrc32(p, nLength - 4), nCrc) << "frame at " << n;
        v.push_back({static_cast<uint16_t>(h.U16(4)), static_cast<uint32_t>(h.I32(16)),
                     sBody.substr(n + nHeader, h.U16(8))});
        n += nLength;
    }
    EXPECT_EQ(n, sBody.size()) << "a cut frame at the end";
    return v;
}

// A binary frame of message id 9999 that carries its number, as the LOG output hands it on.
std::string NumberedFrame(uint32_t nNumber) {
    std::string sBody = "numbered frame " + std::to_string(nNumber);
    // The dots fill the body to a fixed 64 bytes and also mark where the text ends: the reader
    // cuts at the first one.
    sBody.resize(64, '.');
    std::string s("\xAA\x44\x12\x1C", 4);
    // Bytes 4 to 9 of the header: the id 9999 = 0x270F as 0F 27, two zeros, and the body length as
    // 40 00. The braces make a string from single bytes, so the zeros are kept.
    s += std::string{static_cast<char>(9999 & 0xFF), static_cast<char>(9999 >> 8), 0, 0,
                     static_cast<char>(sBody.size()), 0};
    s.resize(28, '\0');
    s += sBody;
    // Taken over the 28 + 64 = 92 bytes so far. It is appended in the host's byte order, the way
    // Frames() reads it back.
    const uint32_t nCrc = druvtest::NovatelCrc32(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    s.append(reinterpret_cast<const char*>(&nCrc), 4);
    return s;
}

TEST_F(StaticRecording, ARecordThreadDetachedByAStopLeavesTheNextRecordingAlone) {
    struct CaseT {
        const char* pszCase;
        const char* pszSetting;  // sent at once after the failed write
        uint64_t nCardBackMs;    // the card is ready again this long after the setting
        std::string sJob;        // the job that records at the end, "" for none
    };
    // After a stop the card returns once before and once after 5 s, so that an old thread still
    // waiting for it would either find it ready or run out of time.
    const CaseT aCases[] = {
        {"a new job, the card back after 6.5 s", "4,0,0,0,0,job2,0,0,0", 6500, "job2"},
        {"a stop, the card back after 4 s", "0,0,0,0,0,job1,0,0,0", 4000, ""},
        {"a stop, the card back after 6.5 s", "0,0,0,0,0,job1,0,0,0", 6500, ""},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszCase);
        StartRecording("4,0,0,0,0,job1,0,0,0");
        Advance(2000);
        const std::vector<std::string> vBefore = Files();
        ASSERT_EQ(vBefore.size(), 1u);
        // The next write fails and the card is not ready for the next file: the record thread
        // waits for it up to 5 s, longer than a stop waits for the thread.
        gbSDCardReady.store(0);
        platform::FailWritesTo(platform::Utf8ToWide("\\Storage Card\\Static Files\\" + vBefore[0]), 1);
        // A little more than the second between two logs, so the failing write has surely been
        // tried.
        Advance(1100);
        ASSERT_EQ(Count(Received(LINK_UART), kWriteFailed), 1u);
        (void)BoardCommands();
        (void)Received(LINK_BT);
        // Sent without waiting for the answer, because the card has to come back while the setting
        // is still being handled.
        Send(LINK_BT, Sentence(std::string("PQDUS,LOG,") + c.pszSetting));
        std::string sClient;
        for (uint64_t t = 0; t < 12000; t += 100) {
            // Compared for equality, so the times in the table must be multiples of the 100 ms
            // step.
            if (t == c.nCardBackMs) {
                gbSDCardReady.store(1);
            }
            Advance(100);
            sClient += Received(LINK_BT);
        }
        Advance(3000);
        EXPECT_EQ(Count(sClient, Ack("LOG", 0)), 1u);
        const std::string sReports = Received(LINK_UART);
        EXPECT_EQ(Count(sReports, kOpenFailed), 0u);
        EXPECT_EQ(Count(sReports, kWriteFailed), 0u);
        // Only the setting's own board commands.
        EXPECT_EQ(BoardCommands(), Bare(c.sJob.empty() ? StaticHandlerC::GetUnlogCommands()
                                                       : StaticHandlerC::GetLogCommands(1.0f)));
        EXPECT_EQ(JobFiles("job1"), vBefore) << "no file after the stop";
        if (c.sJob.empty()) {
            EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
            EXPECT_EQ(Static().getCurrentSegmentNum(), 0);
            EXPECT_EQ(Static().getLogRate(), 0);
            EXPECT_EQ(LogTasks(), 0u);
        } else {
            EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
            EXPECT_EQ(Static().getCurrentSegmentNum(), 1);
            EXPECT_EQ(LogTasks(), 1u);
            const std::vector<std::string> vJob = JobFiles(c.sJob);
            ASSERT_EQ(vJob.size(), 1u);
            EXPECT_GT(FileSize(vJob[0]), StaticHandlerC::kHeaderSize) << "the raw logs reach it";
            // Ends job2, since the next case starts its own recording.
            EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job2,0,0,0"), 4000), Ack("LOG", 0)), 1u);
        }
        platform::ClearFileFailures();
        // The next case expects exactly one file after its start.
        fs::remove_all(Folder());
    }
}

TEST_F(StaticRecording, ASettingThatReplacesARecordingLeavesTheStopItsUnlogList) {
    // The recording to be replaced comes into being in two ways: by a client's setting, or from
    // the stored setting during the bring-up.
    for (const bool bResumed : {false, true}) {
        SCOPED_TRACE(bResumed ? "a recording resumed at start" : "a client's recording");
        if (bResumed) {
            HavePosition();
            Static().setLogRate(4);
            Static().setLogSegment(0);
            Static().setJobName("job1");
            (void)Static().save();
            BringUp();
            Advance(5000);  // the work-mode setting the bring-up queued
            ASSERT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
        } else {
            StartRecording("4,0,0,0,0,job1,0,0,0");
        }
        ASSERT_EQ(LogTasks(), 1u);
        EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,0,job2,0,0,0"), 4000), Ack("LOG", 0)), 1u);
        EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
        EXPECT_EQ(LogTasks(), 1u);
        (void)BoardCommands();
        EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job2,0,0,0"), 4000), Ack("LOG", 0)), 1u);
        // The list has to appear whole and exactly once. That shows the replacing job kept what is
        // needed to end the logs on the board, whichever way the first one was started.
        EXPECT_EQ(BoardCommands(), Bare(StaticHandlerC::GetUnlogCommands()));
        EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
        EXPECT_EQ(LogTasks(), 0u);
        EXPECT_EQ(Static().getLogRate(), 0);
        fs::remove_all(Folder());
    }
}

TEST_F(StaticRecording, ALogSettingWhileTheBoardIsBroughtUpEndsInOneRecording) {
    struct CaseT {
        int32_t nStoredRate;  // a recording stored before the restart (job1), or 0
        uint64_t nSendMs;     // when the setting comes, from the bring-up's start
    };
    // Each moment is tried with nothing to resume and with a stored job1, so that the setting
    // meets the resumed recording at different stages of the bring-up.
    const CaseT aCases[] = {{0, 200}, {0, 1000}, {0, 3000}, {4, 200}, {4, 1000}, {4, 3000}};
    for (const CaseT& c : aCases) {
        SCOPED_TRACE("stored rate " + std::to_string(c.nStoredRate) + ", sent at " + std::to_string(c.nSendMs));
        HavePosition();
        Static().setLogRate(c.nStoredRate);
        Static().setLogSegment(0);
        Static().setJobName("job1");
        (void)Static().save();
        (void)Received(LINK_UART);
        std::string sClient;
        BringUp([&](uint64_t nMs) {
            if (nMs == c.nSendMs) {
                Send(LINK_UART, Sentence("PQDUS,LOG,4,0,0,0,60,jobE,0,0,0"));
            }
            // Collected after every step, as the acknowledgement may come at any time during the
            // bring-up or in the 8 s after it.
            sClient += Received(LINK_UART);
        });
        Advance(8000);
        sClient += Received(LINK_UART);
        EXPECT_EQ(Count(sClient, Ack("LOG", 0)), 1u);
        EXPECT_TRUE(StaticHandlerC::GetInstance()->IsRecording());
        EXPECT_EQ(LogTasks(), 1u);
        const std::vector<std::string> vJob = JobFiles("jobE");
        ASSERT_EQ(vJob.size(), 1u);
        // A size above the header shows that the board's logs were switched on after the bring-up
        // and not lost in it.
        EXPECT_GT(FileSize(vJob[0]), StaticHandlerC::kHeaderSize) << "the raw logs reach it";
        EXPECT_EQ(Static().getJobName(), "jobE");
        // One subscription of the raw logs: the stop ends them on the board.
        (void)BoardCommands();
        EXPECT_EQ(Count(Exchange(LINK_UART, Sentence("PQDUS,LOG,0,0,0,0,0,jobE,0,0,0"), 4000), Ack("LOG", 0)), 1u);
        EXPECT_EQ(BoardCommands(), Bare(StaticHandlerC::GetUnlogCommands()));
        fs::remove_all(Folder());
    }
}

TEST_F(StaticRecording, LogsPostedDuringSegmentSwitchesGoIntoTheNextFile) {
    StartRecording("4,0,0,0,60,job1,0,0,0");
    uint32_t nPosted = 0;
    for (int nSwitch = 0; nSwitch < 2; ++nSwitch) {
        // The card is busy when the minute tick cuts the segment: the next file waits for it.
        gbSDCardReady.store(0);
        // The captured text keeps the messages of earlier switches, so the test waits for the
        // count to rise by one.
        const size_t nCuts = Count(m_oDebug.Text(), "static record: create new file");
        // 700 steps of 100 ms are 70 s, more than one segment of 60 s, so a cut must fall within
        // them.
        for (int n = 0; n < 700 && Count(m_oDebug.Text(), "static record: create new file") == nCuts; ++n) {
            Advance(100);
        }
        ASSERT_EQ(Count(m_oDebug.Text(), "static record: create new file"), nCuts + 1);
        // The board's own logs keep coming meanwhile, and these beside them.
        for (int n = 0; n < 50; ++n) {
            // Posted while no file is open. The recorder has to hold them and write them to the
            // next file in the order in which they came.
            const std::string sFrame = NumberedFrame(nPosted++);
            (void)m_pHandler->outputByType("LOG", sFrame.data(), static_cast<int>(sFrame.size()));
        }
        // Stays below the 5 s the recorder waits for the card; a longer pause would end the
        // recording instead of delaying the file.
        Advance(2500);
        gbSDCardReady.store(1);
        Advance(1000);
        // The first file plus one for each switch: 2 after the first pass, 3 after the second.
        ASSERT_EQ(Files().size(), static_cast<size_t>(nSwitch + 2));
    }
    Advance(2000);
    EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job1,0,0,0"), 2000), Ack("LOG", 0)), 1u);
    uint64_t nBodies = 0;
    uint64_t nFrameBytes = 0;
    uint32_t nNext = 0;
    std::vector<uint32_t> vRangeMs;
    // Files() gives the oldest segment first, so the frames of all files are read in the order
    // they were recorded and the counters can run on across file borders.
    for (const std::string& sFile : Files()) {
        const std::string sAll = ReadAll(Folder() + "/" + sFile);
        ASSERT_GE(sAll.size(), StaticHandlerC::kHeaderSize);
        nBodies += sAll.size() - StaticHandlerC::kHeaderSize;
        for (const FrameT& f : Frames(sAll.substr(StaticHandlerC::kHeaderSize))) {
            // The 28 bytes of header and 4 of CRC are added back, so that the sum can be compared
            // with the file sizes and no stray byte goes unseen.
            nFrameBytes += 28 + f.sBody.size() + 4;
            if (f.nId == 9999) {
                EXPECT_EQ(f.sBody.substr(0, f.sBody.find('.')), "numbered frame " + std::to_string(nNext++));
            } else if (f.nId == 43) {
                vRangeMs.push_back(f.nMs);
            }
        }
    }
    EXPECT_EQ(nNext, nPosted) << "every numbered frame, in order";
    EXPECT_EQ(nFrameBytes, nBodies) << "the bodies hold whole frames only";
    // Two segments of 60 s alone give about 120, and the third file adds more. The check also
    // keeps the loop below from passing on an empty list.
    ASSERT_GT(vRangeMs.size(), 120u);
    for (size_t i = 1; i < vRangeMs.size(); ++i) {
        // A lost log would show as a step of 2000 and one written twice as 0, also where one file
        // ends and the next begins.
        EXPECT_EQ(vRangeMs[i] - vRangeMs[i - 1], 1000u) << "a RANGEB a second, none lost, at " << i;
    }
}

TEST_F(StaticRecording, AFiveMinuteSegmentEndsAfterFiveMinuteTicks) {
    // A one-minute segment first, so that the process-wide second counter starts from 0.
    StartRecording("4,0,0,0,60,job1,0,0,0");
    Advance(61000);
    ASSERT_EQ(JobFiles("job1").size(), 2u);
    EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,300,job2,0,0,0"), 500), Ack("LOG", 0)), 1u);
    ASSERT_EQ(JobFiles("job2").size(), 1u);
    for (int nTick = 1; nTick <= 5; ++nTick) {
        Advance(60000);
        // One file through ticks 1 to 4, the second at tick 5: 5 x 60 s = 300 s.
        EXPECT_EQ(JobFiles("job2").size(), nTick < 5 ? 1u : 2u) << "after minute tick " << nTick;
    }
    const std::vector<std::string> vFiles = JobFiles("job2");
    ASSERT_EQ(vFiles.size(), 2u);
    EXPECT_EQ(vFiles[0].substr(vFiles[0].size() - 6), "_1.dat");
    EXPECT_EQ(vFiles[1].substr(vFiles[1].size() - 6), "_2.dat");
    // Cuts off the six characters "_1.dat" and "_2.dat", so that what is left differs by the time
    // alone.
    EXPECT_NE(vFiles[0].substr(0, vFiles[0].size() - 6), vFiles[1].substr(0, vFiles[1].size() - 6))
        << "the time parts differ";
}

TEST_F(StaticRecording, AStopOrAnUpdateWhileWaitingForAPositionTouchesNoFile) {
    HavePosition();
    // Kept to be put back by hand later. The subscription is ended after this, as it would
    // otherwise refill the cache while the recorder should be waiting.
    const std::string sPos = m_pHandler->getLastPOS();
    (void)Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0"));
    for (const bool bUpdate : {false, true}) {
        SCOPED_TRACE(bUpdate ? "a firmware update" : "a stop");
        m_pHandler->setLastPOS("");
        EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,4,0,0,0,60,job1,0,0,0"), 3000), Ack("LOG", 0)), 1u);
        Advance(10000);
        // One message for the whole wait of 10 s, not one for each look at the cache.
        EXPECT_EQ(Count(m_oDebug.Text(), "Static waits GPS\n"), 1u);
        if (bUpdate) {
            // No LOG stop is sent in this case: the flag alone has to end the wait.
            gbUpgrading.store(1);
        } else {
            EXPECT_EQ(Count(Exchange(LINK_BT, Sentence("PQDUS,LOG,0,0,0,0,0,job1,0,0,0"), 3000), Ack("LOG", 0)), 1u);
        }
        m_oDebug.Clear();
        // This is what the recorder was waiting for. A thread that had outlived the stop or the
        // update would now go on and create the first file.
        m_pHandler->setLastPOS(sPos);
        Advance(30000);
        EXPECT_EQ(Count(m_oDebug.Text(), "Static waits GPS"), 0u);
        // The folder may be missing or empty; both mean that no file was created.
        EXPECT_FALSE(fs::exists(Folder()) && !fs::is_empty(Folder()));
        EXPECT_FALSE(StaticHandlerC::GetInstance()->IsRecording());
        gbUpgrading.store(0);
        // After the update case no client has stopped the job, so it is ended here before the next
        // pass or the end of the test.
        RunAdvancing([] { (void)StaticHandlerC::GetInstance()->StopRecord(); });
        m_oDebug.Clear();
    }
}

}  // namespace
