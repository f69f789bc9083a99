/*
 * Checks what the link puts on the wire and what its calls answer. Three tests run a real
 * SerialPortC on an in-process line: they send through the link and take the bytes off the far end
 * with TakeAll(), which also empties the line for the next case. The write loop is tested apart,
 * with a port that takes as many bytes per call as a script tells it.
 */
#include "common/SerialLinkC.h"

#include <gtest/gtest.h>

#include <deque>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "common/SerialPortC.h"
#include "platform/Clock.h"
#include "platform/SimSerial.h"

namespace {

// A link on the cable port "TTY3:", here an in-process line.
class SimLinkC : public SerialLinkC {
public:
    bool Init() override {
        SerialLinkC::Init();
        m_pCommPort = std::make_unique<SerialPortC>(L"TTY3:", serialtest::Settings(115200), serialtest::ReadTotal(50));
        return m_pCommPort->Open() == 1;
    }
    using SerialLinkC::m_pCommPort;
};

class SerialLinkCSim : public ::testing::Test {
protected:
    SerialLinkCSim() { serialtest::WritePortMap("TTY3: sim:cable\n"); }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;  // an unexpected 10000 ms pause hangs instead of passing
    std::shared_ptr<platform::SimSerialLine> m_pLine = platform::SimSerialLine::Get("TTY3:");
    SimLinkC m_oLink;
};

TEST_F(SerialLinkCSim, WriteAddsCrLfToTextsThatLackIt) {
    ASSERT_TRUE(m_oLink.Init());
    struct CaseT {
        std::string sText;
        std::string sSent;
    } aCases[] = {
        {"OK", "OK\r\n"},
        {"OK\r\n", "OK\r\n"},
        {"\r\n", "\r\n\r\n"},  // one or two characters always get CR LF
        {"\n", "\n\r\n"},
        {"", "\r\n"},
        {"A\r\n", "A\r\n"},
        {"$PQDUR,ACK\r", "$PQDUR,ACK\r\r\n"},
    };
    // Trace of "$PQDUR,ACK\r": it ends in CR but not in CR LF, so both are added and CR CR LF goes
    // out. Write() with length -1 has to treat the text just as WriteLine() does.
    for (const CaseT& c : aCases) {
        EXPECT_EQ(m_oLink.WriteLine(c.sText.c_str()), 0) << c.sText;
        EXPECT_EQ(m_pLine->TakeAll(), c.sSent) << c.sText;
        EXPECT_EQ(m_oLink.Write(c.sText.c_str(), -1), 0) << c.sText;
        EXPECT_EQ(m_pLine->TakeAll(), c.sSent) << c.sText;
    }

    // With a length the bytes go as they are, zero bytes and all; length 0 sends nothing.
    const char acBlock[10] = {'a', 0, 'b', 0, 0, 'c', '\r', '\n', 0, 'd'};
    EXPECT_EQ(m_oLink.Write(acBlock, 10), 0);
    EXPECT_EQ(m_pLine->TakeAll(), std::string(acBlock, 10));
    EXPECT_EQ(m_oLink.Write("OK", 2), 0);
    EXPECT_EQ(m_pLine->TakeAll(), "OK");
    // The port's own Write() pauses 10000 ms on length 0, so the link has to answer without
    // handing the empty block on; otherwise this call would hang on the virtual clock.
    EXPECT_EQ(m_oLink.Write("OK", 0), 0);
    EXPECT_EQ(m_pLine->TakeAll(), "");
    EXPECT_EQ(m_oClock.Now(), 0u);
}

// A reply line is the prefix, the code and, unless the text is null, a comma and the text: null
// with code 0 gives "%K3P,0,0:0", while an empty text with code 3 keeps the comma. CR LF is added
// when the line does not end in it yet.
TEST_F(SerialLinkCSim, SetReplyPreparesAndSendReplyWritesOnce) {
    ASSERT_TRUE(m_oLink.Init());
    struct CaseT {
        const char* pszText;
        int nCode;
        std::string sSent;
    } aCases[] = {
        {"done", 5, "%K3P,0,0:5,done\r\n"},
        {nullptr, 0, "%K3P,0,0:0\r\n"},
        {"", 3, "%K3P,0,0:3,\r\n"},
        {"x\r\n", 1, "%K3P,0,0:1,x\r\n"},
        {"\r\n", 2, "%K3P,0,0:2,\r\n"},  // two characters ending in CR LF: nothing added
        {"\n", 4, "%K3P,0,0:4,\n\r\n"},
        {"a", -7, "%K3P,0,0:-7,a\r\n"},
    };
    for (const CaseT& c : aCases) {
        m_oLink.SetReply(c.pszText, c.nCode);
        EXPECT_EQ(m_oLink.SendReply(), 0) << c.sSent;
        EXPECT_EQ(m_pLine->TakeAll(), c.sSent);
    }
    // SetReply() sends nothing by itself, so the second call replaces the first and one line goes
    // out.
    m_oLink.SetReply("first", 1);
    m_oLink.SetReply("second", 2);
    EXPECT_EQ(m_oLink.SendReply(), 0);
    EXPECT_EQ(m_pLine->TakeAll(), "%K3P,0,0:2,second\r\n");

    // Two faults are queued because the port retries a failed write once; with a single fault the
    // retry would succeed and the link would report 0.
    m_pLine->FailNextWrite();
    m_pLine->FailNextWrite();
    m_oLink.SetReply("lost", 9);
    EXPECT_EQ(m_oLink.SendReply(), 3);
}

// Two result conventions meet here: ReadPort(), WritePort(), PurgePort() and SetBaudRate() answer
// 0 for failure, while Write() and WriteLine() answer 0 for success and 3 when the port fails.
TEST_F(SerialLinkCSim, ClosedOrMissingPortAnswersAtOnce) {
    uint8_t ac[4];
    uint32_t nCount = 0;
    EXPECT_EQ(m_oLink.ReadPort(ac, sizeof(ac), &nCount), 0);
    EXPECT_EQ(m_oLink.WritePort("a", 1, &nCount), 0);
    EXPECT_EQ(m_oLink.Write("a", 1), 3);
    EXPECT_EQ(m_oLink.WriteLine("OK"), 3);
    EXPECT_EQ(m_oLink.PurgePort(), 0);
    EXPECT_EQ(m_oLink.SetBaudRate(9600), 0);
    EXPECT_TRUE(m_oLink.Stop());

    ASSERT_TRUE(m_oLink.Init());
    EXPECT_EQ(m_oLink.IsPortOpen(), 1);
    EXPECT_EQ(m_oLink.SetBaudRate(9600), 1);
    EXPECT_EQ(m_pLine->Line().nBaudRate, 9600u);
    EXPECT_EQ(m_oLink.WritePort("ab", 2, &nCount), 1);
    EXPECT_EQ(nCount, 2u);
    EXPECT_EQ(m_pLine->TakeAll(), "ab");
    // Stop without a reader only closes the port; writes then fail at once.
    EXPECT_TRUE(m_oLink.Stop());
    EXPECT_FALSE(m_pLine->NearOpen());
    EXPECT_EQ(m_oLink.IsPortOpen(), 0);
    EXPECT_EQ(m_oLink.WriteLine("OK"), 3);
    EXPECT_EQ(m_oClock.Now(), 0u);
}

// A port that answers writes from a script, for the link's write loop.
class ScriptPortC : public CommPortC {
public:
    struct StepT {
        int nResult;
        uint32_t nTake;
    };
    int Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) override {
        ++m_nCalls;
        StepT st{1, nLength};
        if (!m_dqSteps.empty()) {
            st = m_dqSteps.front();
            m_dqSteps.pop_front();
        }
        const uint32_t nTake = std::min(st.nTake, nLength);
        m_sWritten.append(static_cast<const char*>(pData), nTake);
        *pnWritten = nTake;
        return st.nResult;
    }
    std::deque<StepT> m_dqSteps;
    std::string m_sWritten;
    int m_nCalls = 0;
};

class ScriptLinkC : public SerialLinkC {
public:
    // Hands the port out through pPort while m_pCommPort owns it, so the caller's pointer must not
    // be used after the link is gone.
    explicit ScriptLinkC(ScriptPortC*& pPort) {
        auto p = std::make_unique<ScriptPortC>();
        pPort = p.get();
        m_pCommPort = std::move(p);
    }
};

// Trace of "pieces" with 10 bytes: 3 go out, then 0, then 4, and a fourth call, past the end of
// the script, takes the last 3. Empty writes are tolerated up to a limit: after 99 of them call
// 100 still sends the block, while a 100th empty one ends the loop with 26.
TEST(SerialLinkC, WriteLoopsUntilAllIsOut) {
    struct CaseT {
        const char* pszName;
        std::deque<ScriptPortC::StepT> dqSteps;
        int nResult;
        std::string sWritten;
        int nCalls;
    } aCases[] = {
        {"pieces", {{1, 3}, {1, 0}, {1, 4}}, 0, "0123456789", 4},
        {"failure", {{1, 4}, {0, 0}}, 3, "0123", 2},
        {"99 empty writes", std::deque<ScriptPortC::StepT>(99, {1, 0}), 0, "0123456789", 100},
        {"100 empty writes", std::deque<ScriptPortC::StepT>(100, {1, 0}), 26, "", 100},
    };
    for (CaseT& c : aCases) {
        ScriptPortC* pPort = nullptr;
        ScriptLinkC oLink(pPort);
        pPort->m_dqSteps = c.dqSteps;
        EXPECT_EQ(oLink.Write("0123456789", 10), c.nResult) << c.pszName;
        EXPECT_EQ(pPort->m_sWritten, c.sWritten) << c.pszName;
        EXPECT_EQ(pPort->m_nCalls, c.nCalls) << c.pszName;
    }
}

}  // namespace
