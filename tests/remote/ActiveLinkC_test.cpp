/*
 * Sends text through the ActiveLinkC singleton and checks its return code along with the bytes
 * that reach the far end of the Bluetooth line. The links have to be started first: an earlier
 * send gives 6.
 */
#include "remote/ActiveLinkC.h"

#include <gtest/gtest.h>

#include "RemoteTestSupport.h"

namespace {

class ActiveLinkCTest : public remotetest::LinksFixture {};

TEST_F(ActiveLinkCTest, SendsToTheBluetoothLinkOnceItsReaderRuns) {
    ActiveLinkC* p = ActiveLinkC::getInstance();
    ASSERT_TRUE(m_pBT->Init());
    EXPECT_EQ(p->send("OK"), 6);
    StartLinks();
    EXPECT_EQ(p->send("OK"), 0);
    EXPECT_EQ(m_pBTLine->TakeAll(), "OK\r\n");
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    // Text that already ends in CRLF gets no second one, and the lost carrier does not stop the
    // send.
    EXPECT_EQ(p->send("OK\r\n"), 0);
    EXPECT_EQ(m_pBTLine->TakeAll(), "OK\r\n");
    EXPECT_EQ(m_pUARTLine->TakeAll(), "");
    EXPECT_EQ(p->send(nullptr), 2);
}

TEST_F(ActiveLinkCTest, FailedWriteGivesItsCode) {
    StartLinks();
    m_pBTLine->FailNextWrite();
    m_pBTLine->FailNextWrite();
    EXPECT_EQ(ActiveLinkC::getInstance()->send("OK"), 3);
}

}  // namespace
