// HandleMsg with the client links as sources: the exact acknowledgement bytes each link's far end
// receives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RemoteTestSupport.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"

namespace {

using remotetest::HandlerLogC;
using remotetest::Row;
using remotetest::Source;

enum SOURCE_KIND { FROM_UART, FROM_BT, FROM_INTERNAL };

// Starts both client links with KEY bound to a recording handler. Tests then pass a sentence
// straight to HandleMsg and read the answer at the far end of the link.
class CmdMsgHandlerLinks : public remotetest::LinksFixture {
protected:
    void SetUp() override {
        LinksFixture::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only, so without this check a
        // skipped test would go on to start the links.
        if (IsSkipped()) {
            return;
        }
        StartLinks();
        ConnectBT();
        Row("KEY").pfnQuery = remotetest::TestHandler;
        (void)m_pBTLine->TakeAll();
        (void)m_pUARTLine->TakeAll();
    }

    // Null means the message came from no link. It still goes through the checks and can reach a
    // handler, but a refusal has nowhere to go and both lines stay silent.
    void* SourceOf(SOURCE_KIND e) {
        return e == FROM_UART ? Source(m_pUART) : e == FROM_BT ? Source(m_pBT) : nullptr;
    }

    int Handle(SOURCE_KIND e, const std::string& sSentence) {
        return m_pHandler->HandleMsg(sSentence.c_str(), SourceOf(e), -1);
    }
};

// The cases fix the order of the checks as well as the codes. "$PQDUQ*21" answers 12 although its
// checksum should be 41, so missing parts are found before the checksum is compared. XYZ over
// Bluetooth with 33 instead of 34 answers 1, not 3, so the checksum comes before the type lookup.
TEST_F(CmdMsgHandlerLinks, EachCheckAnswersWithItsCode) {
    struct CaseT {
        SOURCE_KIND eSource;
        const char* pszSentence;
        int nResult;
        const char* pszAck;  // bytes on the source's far end
        bool bHandled;
    };
    Row("GGA").pfnQuery = nullptr;  // a type without a query handler
    // Which selectors are allowed depends on the source: KEY with 100 is refused with 2 over
    // Bluetooth but accepted from the UART link and from inside. "PQ" is too short to get even a
    // refusal.
    const CaseT aCases[] = {
        {FROM_UART, "$PQDUQ,POS,0,200*24\r\n", 0, "$PQDUR,ACK,POS,1*5A\r\n", false},
        {FROM_UART, "$PQDUQ*21\r\n", 0, "$PQDUR,ACK,,12*24\r\n", false},
        {FROM_UART, "$PQDUQ,POS*21\r\n", 0, "$PQDUR,ACK,POS,12*68\r\n", false},
        {FROM_UART, "$PQDUQ,XYZ,0,200*34\r\n", 0, "$PQDUR,ACK,XYZ,3*4F\r\n", false},
        {FROM_UART, "$PQDUS,KEY,1*25\r\n", 0, "$PQDUR,ACK,KEY,3*43\r\n", false},
        {FROM_UART, "$PQDUR,KEY,1*24\r\n", 0, "$PQDUR,ACK,KEY,3*43\r\n", false},
        {FROM_UART, "$PQDUQ,GGA,0,200*2E\r\n", 0, "$PQDUR,ACK,GGA,3*55\r\n", false},
        {FROM_BT, "$PQDUQ,KEY,100,200*39\r\n", 0, "$PQDUR,ACK,KEY,2*42\r\n", false},
        {FROM_BT, "$PQDUQ,KEY,4,200*3C\r\n", 0, "$PQDUR,ACK,KEY,2*42\r\n", false},
        {FROM_BT, "$PQDUQ,XYZ,0,200*33\r\n", 0, "$PQDUR,ACK,XYZ,1*4D\r\n", false},
        {FROM_UART, "$PQDUQ,KEY,100,200*39\r\n", 1, "", true},
        {FROM_BT, "$PQDUQ,KEY,5,200*3D\r\n", 1, "", true},
        {FROM_UART, "PQ", 0, "", false},
        {FROM_INTERNAL, "$PQDUQ,POS,0,200*24\r\n", 0, "", false},
        {FROM_INTERNAL, "$PQDUQ,KEY,100,200*39\r\n", 1, "", true},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszSentence);
        EXPECT_EQ(Handle(c.eSource, c.pszSentence), c.nResult);
        const std::string sUART = m_pUARTLine->TakeAll();
        const std::string sBT = m_pBTLine->TakeAll();
        // For an internal source this looks at the UART line and the next check at the Bluetooth
        // line, so both are shown to be silent.
        EXPECT_EQ(c.eSource == FROM_BT ? sBT : sUART, c.pszAck);
        EXPECT_EQ(c.eSource == FROM_BT ? sUART : sBT, "");
        EXPECT_EQ(HandlerLogC::Get().Take().size(), c.bHandled ? 1u : 0u);
    }
}

// An explicit length of 2 or less returns 0 with no acknowledgement, even though the buffer holds
// a longer sentence. With 21, the full count including CR and LF, the same buffer is examined and
// its wrong checksum is answered.
TEST_F(CmdMsgHandlerLinks, BinaryLengthsUpToTwoAreDropped) {
    const char* pszSentence = "$PQDUQ,POS,0,200*24\r\n";
    for (int nLength : {0, 1, 2}) {
        EXPECT_EQ(m_pHandler->HandleMsg(pszSentence, Source(m_pUART), nLength), 0);
    }
    EXPECT_EQ(m_pUARTLine->TakeAll(), "");
    EXPECT_EQ(m_pHandler->HandleMsg(pszSentence, Source(m_pUART), 21), 0);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "$PQDUR,ACK,POS,1*5A\r\n");
}

// The checksum is compared as text, not as a number: 3d has the right value for the second
// sentence but is refused because the digits must be capitals.
TEST_F(CmdMsgHandlerLinks, AckOneSaysWhichChecksumWasExpected) {
    const struct {
        const char* pszSentence;
        const char* pszLine;
    } aCases[] = {
        {"$PQDUQ,POS,0,200*24\r\n", "CmdMsgHandler::HandleMsg ACK 1: checksum 24, expected 23\n"},
        {"$PQDUQ,KEY,5,200*3d\r\n", "CmdMsgHandler::HandleMsg ACK 1: checksum 3d, expected 3D\n"},
    };
    for (const auto& c : aCases) {
        platform::DebugCapture oDebug;
        EXPECT_EQ(Handle(FROM_UART, c.pszSentence), 0);
        EXPECT_EQ(druvtest::Count(m_pUARTLine->TakeAll(), ",1*"), 1u) << c.pszSentence;
        EXPECT_NE(oDebug.Text().find(c.pszLine), std::string::npos) << oDebug.Text();
    }
}

TEST_F(CmdMsgHandlerLinks, HandlerGetsTheFilledTask) {
    EXPECT_EQ(Handle(FROM_BT, "$PQDUQ,KEY,5,200*3D\r\n"), 1);
    const auto vSeen = HandlerLogC::Get().Take();
    ASSERT_EQ(vSeen.size(), 1u);
    EXPECT_EQ(vSeen[0].sType, "KEY");
    EXPECT_EQ(vSeen[0].cLetter, 'Q');
    // The letter fills the low byte and the table id the next one: 81 + 48 * 256 = 12369.
    EXPECT_EQ(vSeen[0].nKey, static_cast<uint32_t>('Q' + 48 * 256));
    EXPECT_EQ(vSeen[0].nSelector, 5);
    EXPECT_EQ(vSeen[0].nRate, 200);
    EXPECT_EQ(vSeen[0].pSource, Source(m_pBT));
    EXPECT_EQ(vSeen[0].sText, "$PQDUQ,KEY,5,200*3D\r\n");
}

// Messages are discarded during an update, not held back. Without the flag the first sentence
// would be answered 3 and the second would reach the KEY handler.
TEST_F(CmdMsgHandlerLinks, NothingIsAnsweredWhileFirmwareIsUpdated) {
    platform::DebugCapture oCapture;
    gbUpgrading.store(1);
    EXPECT_EQ(Handle(FROM_UART, "$PQDUQ,XYZ,0,200*34\r\n"), 0);
    EXPECT_EQ(Handle(FROM_UART, "$PQDUQ,KEY,0,200*38\r\n"), 0);
    // Cleared before the checks because the flag is global and would silence HandleMsg for
    // whatever runs next in this process.
    gbUpgrading.store(0);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "");
    EXPECT_EQ(HandlerLogC::Get().Count(), 0u);
    EXPECT_EQ(oCapture.Text().find("HandleMsg"), std::string::npos);
}

TEST_F(CmdMsgHandlerLinks, AcknowledgementsToADisconnectedBluetoothLinkAreDropped) {
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_FALSE(m_pBT->isConnected());
    EXPECT_EQ(Handle(FROM_BT, "$PQDUQ,XYZ,0,200*34\r\n"), 0);
    EXPECT_EQ(m_pBTLine->TakeAll(), "");
    m_pBTLine->SetCarrier(true);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Handle(FROM_BT, "$PQDUQ,XYZ,0,200*34\r\n"), 0);
    // Exactly one acknowledgement arrives after the reconnect, so the earlier one was not queued.
    EXPECT_EQ(m_pBTLine->TakeAll(), "$PQDUR,ACK,XYZ,3*4F\r\n");
}

// With the same key, selector, rate and source as an active task, HandleMsg answers 0 itself and
// returns 1, as it does for a handled message. A change of rate or source alone is enough to make
// the request count as new.
TEST_F(CmdMsgHandlerLinks, RepeatedSubscriptionIsAcknowledgedWithoutItsHandler) {
    CmdTaskT oActive;
    oActive.nId = 48;
    oActive.sType = "KEY";
    oActive.cLetter = 'Q';
    oActive.nKey = 'Q' + 48 * 256;
    oActive.nSelector = 0;
    oActive.nRate = 5;
    oActive.pSource = Source(m_pUART);
    ASSERT_TRUE(m_pHandler->activateTask(oActive));

    EXPECT_EQ(Handle(FROM_UART, "$PQDUQ,KEY,0,5*3F\r\n"), 1);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "$PQDUR,ACK,KEY,0*40\r\n");
    EXPECT_EQ(HandlerLogC::Get().Count(), 0u);

    // Another rate, or the same subscription from the other link, reaches the handler.
    EXPECT_EQ(Handle(FROM_UART, "$PQDUQ,KEY,0,200*38\r\n"), 1);
    EXPECT_EQ(Handle(FROM_BT, "$PQDUQ,KEY,0,5*3F\r\n"), 1);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "");
    EXPECT_EQ(m_pBTLine->TakeAll(), "");
    EXPECT_EQ(HandlerLogC::Get().Count(), 2u);

    // A type without a handler for the letter answers 3 even when it repeats.
    Row("GGA").pfnQuery = nullptr;
    oActive.nKey = 'Q' + 3 * 256;
    oActive.nRate = 200;
    ASSERT_TRUE(m_pHandler->activateTask(oActive));
    EXPECT_EQ(Handle(FROM_UART, "$PQDUQ,GGA,0,200*2E\r\n"), 0);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "$PQDUR,ACK,GGA,3*55\r\n");
}

TEST_F(CmdMsgHandlerLinks, LogLineMasksTheSimSecrets) {
    // A store that can save: a setting whose save fails would answer 8.
    std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
    platform::DebugCapture oCapture;
    EXPECT_EQ(Handle(FROM_UART, "$PQDUS,NET,101,gsm,1,x,1234,87654321,cmnet*61\r\n"), 1);
    EXPECT_EQ(m_pUARTLine->TakeAll(), "$PQDUR,ACK,NET,0*48\r\n");
    const std::string sLog = oCapture.Text();
    EXPECT_NE(sLog.find("---CmdMsgHandler::HandleMsg:$PQDUS,NET,101,gsm,1,x,****,****,cmnet*61\r\n\n"),
              std::string::npos)
        << sLog;
    // The whole capture is searched, so the secrets must not show in a line logged while the
    // setting is carried out either.
    EXPECT_EQ(sLog.find("1234"), std::string::npos);
    EXPECT_EQ(sLog.find("87654321"), std::string::npos);
}

}  // namespace
