/*
 * Drives the link's Stop() and its write paths from more than one thread. Two tests start a link
 * with its own reader thread and step a virtual clock while Stop() runs in the background, so the
 * length of the wait is measured exactly. The last test lets four threads write to one link
 * through a port that has no lock, then splits the collected bytes into lines and counts them.
 */
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "common/SerialLinkC.h"
#include "common/SerialPortC.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/SimSerial.h"

namespace {

using serialtest::BackgroundCallC;

// A link on "TTY3:" whose reader either reads until the stop flag or ignores it.
class ReaderLinkC : public SerialLinkC {
public:
    explicit ReaderLinkC(bool bStubborn) : m_bStubborn(bStubborn) {}

    bool Init() override {
        SerialLinkC::Init();
        m_pCommPort = std::make_unique<SerialPortC>(L"TTY3:", serialtest::Settings(115200), serialtest::ReadTotal(50));
        return m_pCommPort->Open() == 1;
    }

    bool Start() override {
        m_hThread = std::make_unique<platform::Thread>();
        return m_hThread->Start([this] {
            if (m_bStubborn) {
                (void)platform::WaitOne(m_oRelease, platform::kInfinite);
            } else {
                // The flag is looked at between reads, so a stop takes effect once the running
                // ReadPort() returns, at the latest after the port's 50 ms read timeout.
                while (m_bStopThread.load() == 0) {
                    uint32_t nRead = 0;
                    (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
                    AddRecvFill(nRead);
                }
            }
            m_bEnded = true;
        });
    }

    const bool m_bStubborn;
    platform::Event m_oRelease{true, false};
    std::atomic<bool> m_bEnded{false};
};

class SerialLinkCStop : public ::testing::Test {
protected:
    // The body runs after the members are built, so m_oRoot is in place before the port map is
    // written.
    SerialLinkCStop() { serialtest::WritePortMap("TTY3: sim:cable\n"); }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    std::shared_ptr<platform::SimSerialLine> m_pLine = platform::SimSerialLine::Get("TTY3:");
};

TEST_F(SerialLinkCStop, ReaderThatWillNotStopIsLeftAfterTheWait) {
    ReaderLinkC oLink(true);
    ASSERT_TRUE(oLink.Init());
    ASSERT_TRUE(oLink.Start());
    // The count is shared by the whole program, so the test compares it with its value before
    // Stop().
    const uint32_t nDetached = platform::Thread::DetachedCount();
    bool bStopped = false;
    {
        BackgroundCallC call([&] { bStopped = oLink.Stop(); });
        // Stop() gives the reader 2000 ms: at 1999 ms it still waits and has not closed the port,
        // and the next millisecond ends the wait.
        m_oClock.Advance(1999);
        EXPECT_FALSE(call.Done());
        EXPECT_TRUE(m_pLine->NearOpen());
        m_oClock.Advance(1);
        EXPECT_TRUE(call.Done());
    }
    EXPECT_TRUE(bStopped);
    EXPECT_EQ(platform::Thread::DetachedCount(), nDetached + 1);
    EXPECT_FALSE(m_pLine->NearOpen());
    EXPECT_FALSE(oLink.m_bEnded);
    // The detached thread still uses oLink, so it has to be released and seen to end before the
    // link goes out of scope; otherwise it would touch destroyed members.
    oLink.m_oRelease.Set();
    EXPECT_TRUE(druvtest::WaitUntil([&] { return oLink.m_bEnded.load(); }));
}

TEST_F(SerialLinkCStop, ReaderThatStopsEndsWithinItsReadTimeout) {
    ReaderLinkC oLink(false);
    ASSERT_TRUE(oLink.Init());
    ASSERT_TRUE(oLink.Start());
    const uint32_t nDetached = platform::Thread::DetachedCount();
    {
        BackgroundCallC call([&] { EXPECT_TRUE(oLink.Stop()); });
        // One read timeout is enough: the read in progress returns, the loop sees the flag, and no
        // thread has to be detached.
        m_oClock.Advance(50);
        EXPECT_TRUE(call.Done());
    }
    EXPECT_LE(m_oClock.Now(), 50u);
    EXPECT_TRUE(oLink.m_bEnded);
    EXPECT_EQ(platform::Thread::DetachedCount(), nDetached);
    EXPECT_FALSE(m_pLine->NearOpen());
}

// A port that puts each write out in several pieces, leaving room for another writer to cut in.
// It has no lock of its own: only the link's write lock keeps writers apart.
class PiecewisePortC : public CommPortC {
public:
    int Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) override {
        const char* p = static_cast<const char*>(pData);
        // Pieces of 3 bytes with a yield after each: a 39-byte write becomes 13 pieces, a 43-byte
        // write 14 pieces and a last one of 1 byte.
        for (uint32_t i = 0; i < nLength; i += 3) {
            m_sWritten.append(p + i, std::min<uint32_t>(3, nLength - i));
            ::sched_yield();
        }
        *pnWritten = nLength;
        return 1;
    }
    std::string m_sWritten;
};

class PiecewiseLinkC : public SerialLinkC {
public:
    PiecewiseLinkC() {
        auto p = std::make_unique<PiecewisePortC>();
        m_pPort = p.get();
        m_pCommPort = std::move(p);
    }
    PiecewisePortC* m_pPort;
};

TEST(SerialLinkC, WritersOfOneLinkDoNotInterleave) {
    PiecewiseLinkC oLink;
    constexpr int kRounds = 200;
    const std::string sA(40, 'A');
    const std::string sB(41, 'B');
    const std::string sD = std::string(37, 'D') + "\r\n";
    platform::Event oGo(true, false);  // lets the writers start together
    {
        platform::Thread a, b, c, d;
        ASSERT_TRUE(a.Start([&] {
            (void)platform::WaitOne(oGo, platform::kInfinite);
            for (int i = 0; i < kRounds; ++i) EXPECT_EQ(oLink.WriteLine(sA.c_str()), 0);
        }));
        ASSERT_TRUE(b.Start([&] {
            (void)platform::WaitOne(oGo, platform::kInfinite);
            for (int i = 0; i < kRounds; ++i) EXPECT_EQ(oLink.Write(sB.c_str(), -1), 0);
        }));
        ASSERT_TRUE(c.Start([&] {
            (void)platform::WaitOne(oGo, platform::kInfinite);
            for (int i = 0; i < kRounds; ++i) {
                // The prepared reply is state of the link and a second SetReply() replaces it, so
                // one thread alone uses this pair of calls.
                oLink.SetReply("CCCCCCCCCCCCCCCCCCCC", 1);
                EXPECT_EQ(oLink.SendReply(), 0);
            }
        }));
        ASSERT_TRUE(d.Start([&] {
            (void)platform::WaitOne(oGo, platform::kInfinite);
            for (int i = 0; i < kRounds; ++i) {
                uint32_t n = 0;
                EXPECT_EQ(oLink.WritePort(sD.data(), static_cast<uint32_t>(sD.size()), &n), 1);
            }
        }));
        oGo.Set();
        // The writers must have ended before m_sWritten is read, since the string itself has no
        // lock.
        for (platform::Thread* p : {&a, &b, &c, &d}) {
            ASSERT_TRUE(p->Join(30000));
        }
    }
    std::map<std::string, int> mLines;
    const std::string& s = oLink.m_pPort->m_sWritten;
    for (size_t nPos = 0; nPos < s.size();) {
        const size_t nEnd = s.find("\r\n", nPos);
        ASSERT_NE(nEnd, std::string::npos);
        ++mLines[s.substr(nPos, nEnd - nPos)];
        nPos = nEnd + 2;
    }
    // Comparing whole maps catches both faults: a mixed line shows up as an extra key, a lost or
    // doubled one as a count other than 200.
    const std::map<std::string, int> mExpected = {
        {sA, kRounds}, {sB, kRounds}, {"%K3P,0,0:1,CCCCCCCCCCCCCCCCCCCC", kRounds}, {std::string(37, 'D'), kRounds}};
    EXPECT_EQ(mLines, mExpected);
}

}  // namespace
