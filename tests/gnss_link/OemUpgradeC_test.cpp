// The board firmware upgrade's command building and reply reading against a scripted port: what
// each S-record line sends, the reply codes, the full reply buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Loader/LDR/UploadManagerC.h"
#include "gnss/OemUpgradeC.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

// Records every command; hands out the scripted reads one by one. A read with nothing scripted
// waits the board port's read time-out, 20 ms, as the port does.
class ScriptedPortC final : public UpgradePortC {
public:
    // Success is reported for every command, so these tests exercise no failed write. The mutex is
    // needed because commands are written on the platform thread while the test body may read the
    // list.
    bool writeCommand(std::string_view sCommand) override {
        std::lock_guard<std::mutex> oLock(m_mutex);
        m_vCommands.emplace_back(sCommand);
        return true;
    }
    uint32_t readSome(std::span<uint8_t> aOut) override {
        std::unique_lock<std::mutex> oLock(m_mutex);
        if (m_dReads.empty()) {
            // The lock is released before the pause, otherwise Script and Commands would block on
            // the other thread for as long as the read waits.
            oLock.unlock();
            platform::Sleep(20);
            return 0;
        }
        // The text is copied before pop_front, which destroys the front element. One scripted
        // string answers one read: if it is longer than aOut, the rest is dropped and not kept for
        // the next read.
        const std::string s = m_dReads.front();
        m_dReads.pop_front();
        const size_t n = std::min(s.size(), aOut.size());
        std::copy_n(s.begin(), n, aOut.begin());
        return static_cast<uint32_t>(n);
    }
    void Script(std::vector<std::string> v) {
        std::lock_guard<std::mutex> oLock(m_mutex);
        // Reads still waiting from an earlier script are replaced, not added to. The recorded
        // commands stay as they are.
        m_dReads.assign(v.begin(), v.end());
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> oLock(m_mutex);
        return m_vCommands;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_vCommands;
    std::deque<std::string> m_dReads;
};

// An S3 record of n data bytes (all nByte) at nAddress.
std::string S3(uint32_t nAddress, size_t nBytes, uint8_t nByte = 0xA5) {
    char ac[16];
    // The count byte covers the 4 address bytes, the data and the checksum byte, hence nBytes + 5:
    // 16 data bytes give 21, written 15, so S3(0x1000, 16) starts with "S31500001000". The final
    // byte is a fixed 00, not a computed checksum.
    std::snprintf(ac, sizeof(ac), "S3%02X%08X", static_cast<unsigned>(nBytes + 5), nAddress);
    std::string s = ac;
    for (size_t i = 0; i < nBytes; ++i) {
        std::snprintf(ac, sizeof(ac), "%02X", nByte);
        s += ac;
    }
    return s + "00";
}

int Parse(std::string s) {
    std::vector<char> v(s.begin(), s.end());
    // The text is padded with zero bytes to the full buffer size while n keeps the text's own
    // length, so the parser must go by n. The text has to be shorter than kReplySize.
    v.resize(OemUpgradeC::kReplySize);
    uint16_t n = static_cast<uint16_t>(s.size());
    return OemUpgradeC::parseReply(v.data(), n);
}

TEST(OemUpgradeC, ReplyCodes) {
    const std::string sHead = "#SOFTLOADSTATUSA,COM3,0,80.0,FINESTEERING,2400,1.000,02000000,a1b2,16248;";
    struct CaseT {
        std::string sReply;
        int nCode;
    };
    // With several status lines the last one decides: VERIFYING_DATA followed by WROTE_FLASH gives
    // 6. If that last line is cut off, the result is 40 and not the 3 of the complete line before
    // it. The reply with zero bytes is built with an explicit length of 7, since a plain C string
    // would end at the first of them. An unknown status word gives 0, but one of 50 characters
    // gives 16.
    const CaseT aCases[] = {
        {"<OK\r\n[COM3]", 0},
        {"<ERROR:NOT_READY_FOR_DATA\r\n", 16},
        {"\r\n", 40},
        {sHead + "READY_FOR_DATA*00000000\r\n", 3},
        {sHead + "NOT_READY_FOR_DATA*00000000\r\n", 25},
        {sHead + "SOMETHING_NEW*00000000\r\n", 0},
        {sHead + std::string(50, 'W') + "*00000000\r\n", 16},
        {sHead + "VERIFYING_DATA*0\r\n" + sHead + "WROTE_FLASH*0\r\n", 6},
        {sHead + "READY_FOR_DATA*0\r\n" + sHead + "WROTE_", 40},
        {std::string("<OK\r\n\0\0", 7) + sHead + "WRITING_FLASH*0\r\n", 5},
        {sHead + "COMPLETE*0\r\n", 8},
        {"junk WROTE_TRANSACTION_TABLE\r\n", 11},
        {"#RXSTATUSEVENTA,COM3;STATUS,1,\"SoftLoad In Progress\"*0\r\n", 0},
        {"#RXSTATUSEVENTA,COM3;STATUS,1,\"Other\"*0\r\n", 16},
        {"#RXSTATUSEVENTA,COM3;\"" + std::string(40, 'x') + "SoftLoad In Progress\"*0\r\n", 16},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Parse(c.sReply), c.nCode) << c.sReply;
    }
}

TEST(OemUpgradeC, AStatusLineInTwoReadsIsDecodedOnceComplete) {
    const std::string sLine = "<OK\r\n#SOFTLOADSTATUSA,COM3,0;READY_FOR_DATA*00000000\r\n";
    std::vector<char> v(OemUpgradeC::kReplySize);
    // The first 35 characters end inside the status word: "<OK" with its CR LF takes 5, the header
    // up to the semicolon 24, which leaves "READY_". The complete OK line in front must not be
    // taken as the final answer.
    const std::string sFirst = sLine.substr(0, 35);
    std::copy(sFirst.begin(), sFirst.end(), v.begin());
    uint16_t n = static_cast<uint16_t>(sFirst.size());
    EXPECT_EQ(OemUpgradeC::parseReply(v.data(), n), OemUpgradeC::SL_MORE_NEEDED);
    // The unfinished text and its length must survive the call, because the second read is
    // appended at position n and both parts are then decoded together.
    EXPECT_EQ(std::string(v.data(), n), sFirst);
    const std::string sRest = sLine.substr(35);
    std::copy(sRest.begin(), sRest.end(), v.begin() + n);
    n = static_cast<uint16_t>(n + sRest.size());
    EXPECT_EQ(OemUpgradeC::parseReply(v.data(), n), OemUpgradeC::SL_READY_FOR_DATA);
}

// The members are built in the order they are declared and destroyed in reverse. The upgrade
// object is given the port in its constructor, so the port must stay declared before it.
class OemUpgradeCPortTest : public ::testing::Test {
protected:
    // Runs fn on a platform thread while the clock advances.
    void RunAdvancing(const std::function<void()>& fn) {
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        // The flag is set after fn has returned, so once it reads true the results that fn wrote
        // through its captures are complete. A failed ASSERT here leaves this helper only, and the
        // calling test goes on.
        ASSERT_TRUE(oThread.Start([&] {
            fn();
            bDone.store(true);
        }));
        (void)m_oClock.Settle();
        // The loop gives up after 100000 steps of 10 ms, which is 1000 virtual seconds. A call
        // that hangs is then reported as a failure and does not block the test run for ever.
        for (int i = 0; i < 100000 && !bDone.load(); ++i) {
            m_oClock.Advance(10);
        }
        EXPECT_TRUE(bDone.load());
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    ScriptedPortC m_oPort;
    OemUpgradeC m_oUpgrade{m_oPort};
};

TEST_F(OemUpgradeCPortTest, AFullReplyBufferGives36AndIsEmptied) {
    // Eight reads of 150 characters make 1200 with no line end among them, so the buffer fills
    // before a reply can be recognised.
    m_oPort.Script(std::vector<std::string>(8, std::string(150, 'x')));
    int nFirst = -1, nSecond = -1;
    RunAdvancing([&] {
        nFirst = m_oUpgrade.readReply(1000);
        // The new script discards the unread x strings, so the second call finds just the OK line.
        // It can be decoded only if the first call emptied the full buffer.
        m_oPort.Script({"<OK\r\n"});
        nSecond = m_oUpgrade.readReply(1000);
    });
    EXPECT_EQ(nFirst, OemUpgradeC::SL_REPLY_FULL);
    EXPECT_EQ(nSecond, OemUpgradeC::SL_OK);
}

// The wait is counted on the clock, the reads' own time-outs included.
TEST_F(OemUpgradeCPortTest, NoReplyIsATimeOutAfterTheTimeAllowed) {
    for (const uint32_t nTimeoutMs : {5000u, 1000u, 20000u}) {
        int nCode = -1;
        uint64_t nEnd = 0;
        const uint64_t nStart = m_oClock.Now();
        RunAdvancing([&] {
            nCode = m_oUpgrade.readReply(nTimeoutMs);
            // The end time is taken inside the call, because the clock may be advanced further
            // before the helper sees that fn has finished.
            nEnd = platform::NowMs();
        });
        EXPECT_EQ(nCode, OemUpgradeC::SL_TIMEOUT);
        EXPECT_GE(nEnd - nStart, nTimeoutMs);
        // The margin of 30 ms leaves room for one more read of 20 ms and one clock step of 10 ms
        // past the time allowed.
        EXPECT_LE(nEnd - nStart, nTimeoutMs + 30u);
    }
}

TEST_F(OemUpgradeCPortTest, RecordsBecomeSetupDataAndSRecordCommands) {
    std::vector<bool> vAwait;
    RunAdvancing([&] {
        for (const std::string& s : {std::string("S0~P~OEM7"), std::string("S0~V~SIM-2.00"), std::string("S0~T~APP"),
                                     S3(0x1000, 16), S3(0x1010, 16), S3(0x80000000u, 2), std::string("S70500000000FA")}) {
            EXPECT_TRUE(m_oUpgrade.SendSHEX(s)) << s;
            vAwait.push_back(m_oUpgrade.takeAwaitingReply());
        }
    });
    // Seven records give six commands. The two 16-byte records adjoin, 0x1000 + 16 = 0x1010, and
    // are joined into one command with the decimal address 4096 and a length of 32. The address
    // 0x80000000 needs ten digits, so it goes past the eight-digit padding and must not be treated
    // as a negative number.
    const std::vector<std::string> vExpected = {
        "SOFTLOADSETUP PLATFORM \"OEM7\"\r\n",
        "SOFTLOADSETUP VERSION \"SIM-2.00\"\r\n",
        "SOFTLOADSETUP DATATYPE \"APP\"\r\n",
        "SOFTLOADDATA 00004096 00000032 " + [] {
            std::string sHex;
            for (int i = 0; i < 32; ++i) {
                sHex += "A5";
            }
            return sHex;
        }() + "\r\n",
        "SOFTLOADDATA 2147483648 00000002 A5A5\r\n",
        "SOFTLOADSREC \"S70500000000FA\"\r\n",
    };
    std::vector<std::string> vGot = m_oPort.Commands();
    ASSERT_EQ(vGot.size(), vExpected.size());
    for (size_t i = 0; i < vGot.size(); ++i) {
        EXPECT_EQ(vGot[i], vExpected[i]);
    }
    // The first two data records are only collected, so no reply is due. The third does not adjoin
    // them and pushes the collected block out. The S7 record sends the last block and then itself.
    EXPECT_EQ(vAwait, (std::vector<bool>{true, true, true, false, false, true, true}));
    EXPECT_EQ(m_oUpgrade.dataCommands(), 2);
}

TEST_F(OemUpgradeCPortTest, ContiguousDataIsCutAt4060HexCharacters) {
    RunAdvancing([&] {
        for (uint32_t n = 0; n < 128; ++n) {
            EXPECT_TRUE(m_oUpgrade.SendSHEX(S3(n * 16, 16)));
        }
        EXPECT_TRUE(m_oUpgrade.flushData());
    });
    const std::vector<std::string> v = m_oPort.Commands();
    ASSERT_EQ(v.size(), 2u);
    // Records are kept whole: 126 of them are 2016 bytes or 4032 hex characters, and one more
    // would make 4064, over the limit. The other two records, 32 bytes, go out with flushData. The
    // prefix compared is 13 + 8 + 1 + 8 + 1 = 31 characters.
    EXPECT_EQ(v[0].substr(0, 31), "SOFTLOADDATA 00000000 00002016 ");
    EXPECT_EQ(v[1].substr(0, 31), "SOFTLOADDATA 00002016 00000032 ");
}

TEST_F(OemUpgradeCPortTest, BadRecordsAreRefused) {
    bool bAny = false;
    RunAdvancing([&] {
        for (const char* psz : {"", "X0~P~A", "S1130000", "S2", "S4", "S6", "S8", "S9", "S0~Q~A", "S304000000", "S3150000000000",
                                "S30600000000ZZ00"}) {
            // The list mixes other record types, an unknown S0 key, a count of 04 that cannot hold
            // address and checksum, a count of 15 (21 bytes) followed by 5, and data that is not
            // hex. After one acceptance the remaining records are not tried, but the test has
            // failed by then.
            bAny = bAny || m_oUpgrade.SendSHEX(psz);
        }
    });
    EXPECT_FALSE(bAny);
    EXPECT_TRUE(m_oPort.Commands().empty());
}

// Without a file that openFile opened, run fails at once and leaves the upload lock alone.
TEST_F(OemUpgradeCPortTest, ARunWithoutAnOpenedFileFailsWithoutTouchingTheBoard) {
    LDR::UploadManagerC* poUploads = LDR::UploadManagerC::getInstance(true);
    // The test takes the lock itself, so a release by run would show in the second attempt below.
    ASSERT_TRUE(poUploads->tryLockUpload());
    int nRun = -1;
    RunAdvancing([&] { nRun = m_oUpgrade.run(); });
    EXPECT_EQ(nRun, 0);
    EXPECT_TRUE(m_oPort.Commands().empty());
    // The lock's holder still holds it.
    EXPECT_FALSE(poUploads->tryLockUpload());
    // The manager is a shared instance, so a lock left held would carry over into later tests in
    // the same process.
    poUploads->unlockUpload();
}

}  // namespace
