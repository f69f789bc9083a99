/*
 * Drives the UART link end to end over a simulated serial line on a virtual clock: a sentence
 * enters at the far end, the link's reader passes it on, and the answer is taken back from the
 * same line. StartUART comes before Exchange, so that the dispatcher and the reader are running
 * when the sentence arrives. The debug output is captured as well, to check that it shows the
 * traffic but no password or PIN.
 */
#include "remote/UARTComm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RemoteTestSupport.h"
#include "platform/Debug.h"
#include "remote/HCXCmdDispatcherC.h"

namespace {

class UARTCommTest : public remotetest::LinksFixture {
protected:
    // Settle waits until the started threads are idle, so the first sentence meets a reader that
    // is already waiting. A failed ASSERT leaves just this helper, not the calling test.
    void StartUART() {
        HCXCmdDispatcherC::getInstance()->Start();
        ASSERT_TRUE(m_pUART->Init());
        ASSERT_TRUE(m_pUART->Start());
        ASSERT_TRUE(m_oClock.Settle());
    }

    std::string Exchange(const std::string& sSentence) {
        (void)m_pUARTLine->Write(sSentence);
        // The link's waits run on virtual time, so the answer needs the clock moved: five steps of
        // 50 ms, 250 ms in all.
        for (int i = 0; i < 5; ++i) {
            m_oClock.Advance(50);
        }
        return m_pUARTLine->TakeAll();
    }
};

TEST_F(UARTCommTest, QueryIsFramedPrintedAndAnswered) {
    StartUART();
    platform::DebugCapture oCapture;
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "$PQDUR,ACK,XYZ,3*4F\r\n");
    // The sentence is logged with its own CR LF, and the print adds one more line feed.
    EXPECT_NE(oCapture.Text().find("UARTComm readComProcess pushToBuffer:$PQDUQ,XYZ,0,200*34\r\n\n"),
              std::string::npos);
}

TEST_F(UARTCommTest, PushLineMasksTheCasterPassword) {
    // A store that can save: a setting whose save fails would answer 8.
    std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
    StartUART();
    platform::DebugCapture oCapture;
    EXPECT_EQ(Exchange("$PQDUS,NET,102,x,2,x,MOUNT,s3cret,user*01\r\n"), "$PQDUR,ACK,NET,0*48\r\n");
    const std::string sLog = oCapture.Text();
    EXPECT_NE(sLog.find("UARTComm readComProcess pushToBuffer:$PQDUS,NET,102,x,2,x,MOUNT,****,user*01\r\n"),
              std::string::npos)
        << sLog;
    EXPECT_EQ(sLog.find("s3cret"), std::string::npos);
}

TEST_F(UARTCommTest, MalformedNetSentencesAreLoggedMaskedOnly) {
    StartUART();
    platform::DebugCapture oCapture;
    // The first sentence has a '*' inside the password, which must not end the masked field; the
    // others change the case of the sentence type or of NET and must still keep their secrets out
    // of the log.
    for (const char* pszSentence : {"$PQDUS,NET,102,x,2,x,MOUNT,pa*ssword-secret,user*01\r\n",
                                    "$PQDUs,NET,101,gsm,1,x,secret-pin,secret-puk,cmnet*61\r\n",
                                    "$PQDUS,net,102,x,2,x,MOUNT,secret-pw,user*01\r\n"}) {
        (void)Exchange(pszSentence);
    }
    const std::string sLog = oCapture.Text();
    EXPECT_NE(sLog.find("pushToBuffer:$PQDUS,NET,102,x,2,x,MOUNT,****,user*01\r\n"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("ssword"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("secret"), std::string::npos) << sLog;
}

TEST_F(UARTCommTest, ReaderOnAPortThatDidNotOpenPausesOnTheClock) {
    m_pUARTLine->RefuseOpen(true);
    platform::DebugCapture oCapture;
    ASSERT_TRUE(m_pUART->Init());
    EXPECT_FALSE(m_pUART->Start());
    EXPECT_NE(oCapture.Text().find("UARTComm::m_hThread="), std::string::npos);
    // A reader that spun would never be idle.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_oClock.Settle());
        m_oClock.Advance(10000);
    }
    ASSERT_TRUE(m_oClock.Settle());
}

TEST_F(UARTCommTest, StopAndStartReopenThePort) {
    StartUART();
    bool bStopped = false;
    // Stop runs while the clock is moved, since a wait on virtual time inside it would otherwise
    // not end.
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { bStopped = m_pUART->Stop(); }));
    EXPECT_TRUE(bStopped);
    EXPECT_FALSE(m_pUARTLine->NearOpen());
    EXPECT_FALSE(m_pUART->isStarted());
    // There is no second Init: Start alone has to open the port again.
    EXPECT_TRUE(m_pUART->Start());
    EXPECT_TRUE(m_pUARTLine->NearOpen());
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "$PQDUR,ACK,XYZ,3*4F\r\n");
}

}  // namespace
