/*
 * Drives the Bluetooth link through simulated devices and a test clock, from powering the module
 * to answering sentences. Init powers the module, Start opens the port and starts the threads, and
 * a carrier change seen by the reader sets the connected flag that replies depend on. Threads run
 * beside the test, so it settles or advances the clock before looking at their effects. Thread
 * starts are counted by their lines in the debug log.
 */
#include "remote/BTComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "RemoteTestSupport.h"
#include "platform/BluetoothModuleDevice.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/LedDevice.h"
#include "remote/HCXCmdDispatcherC.h"
#include "system/DisplayMgr.h"

namespace {

using remotetest::HandlerLogC;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    for (size_t nPos = sText.find(sPart); nPos != std::string::npos; nPos = sText.find(sPart, nPos + 1)) {
        ++n;
    }
    return n;
}

class BTCommTest : public remotetest::LinksFixture {
protected:
    // Lets the reader read, the queue hand over and the handler answer.
    std::string Exchange(const std::string& sSentence) {
        (void)m_pBTLine->Write(sSentence);
        // The clock moves 250 in five steps, so that a stage which begins waiting only after the
        // one before it has finished still sees time pass.
        for (int i = 0; i < 5; ++i) {
            m_oClock.Advance(50);
        }
        return m_pBTLine->TakeAll();
    }
};

TEST_F(BTCommTest, InitPowersTheModuleOnce) {
    // Drops calls recorded earlier, so that the count of one covers just the two Init calls below.
    platform::ClearDeviceCalls("BTM1:");
    ASSERT_TRUE(m_pBT->Init());
    ASSERT_TRUE(m_pBT->Init());
    const auto vCalls = platform::DeviceCalls("BTM1:");
    ASSERT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls[0].nCode, platform::kBtModulePowerOn);
    EXPECT_TRUE(vCalls[0].bOk);
    EXPECT_TRUE(platform::BtModulePowered());
    // Init only powers the module; the port stays closed until Start.
    EXPECT_FALSE(m_pBTLine->NearOpen());
}

TEST_F(BTCommTest, MissingModuleFailsInitButStartStillOpensThePort) {
    platform::RefuseDeviceOpen("BTM1:", true);
    platform::DebugCapture oCapture;
    EXPECT_FALSE(m_pBT->Init());
    EXPECT_EQ(oCapture.Text(), "++ CreateFile[BTM0:] Device  Failed!++ \r\n");
    platform::RefuseDeviceOpen("BTM1:", false);
    // An Init that failed is still enough for Start to go ahead, whereas Start with no Init before
    // it returns false.
    EXPECT_TRUE(m_pBT->Start());
    EXPECT_TRUE(m_pBTLine->NearOpen());
}

TEST_F(BTCommTest, RefusedPowerOnFailsInit) {
    platform::FailDeviceCode("BTM1:", platform::kBtModulePowerOn, 1);
    platform::DebugCapture oCapture;
    EXPECT_FALSE(m_pBT->Init());
    EXPECT_EQ(oCapture.Text(), "++ Failed to power on BT device!++ \r\n");
}

TEST_F(BTCommTest, StartBeforeInitStartsNothing) {
    platform::DebugCapture oCapture;
    EXPECT_FALSE(m_pBT->Start());
    // Gives a thread started by mistake the time to write its log line; without this the empty log
    // would prove little.
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(oCapture.Text(), "");
    EXPECT_FALSE(m_pBTLine->NearOpen());
}

TEST_F(BTCommTest, SecondStartAddsNoThread) {
    // Capturing begins before the first start, so each thread's one expected line comes from that
    // start and a second line would come from the repeated one.
    platform::DebugCapture oCapture;
    StartLinks();
    EXPECT_TRUE(m_pBT->Start());
    ASSERT_TRUE(m_oClock.Settle());
    const std::string sLog = oCapture.Text();
    for (const char* psz : {"HCXCmdDispatcher::m_hThread=", "BTComm::m_hBTThread=", "BTComm::m_hThread="}) {
        EXPECT_EQ(Occurrences(sLog, psz), 1u) << psz << "\n" << sLog;
    }
}

TEST_F(BTCommTest, PortThatDoesNotOpenStillStartsTheConsumer) {
    remotetest::Row("MSG").pfnQuery = remotetest::TestHandler;
    m_pBTLine->RefuseOpen(true);
    platform::DebugCapture oCapture;
    ASSERT_TRUE(m_pBT->Init());
    EXPECT_FALSE(m_pBT->Start());
    // The repeated Start fails on the port again but must not add a second consumer thread, hence
    // the single log line expected below.
    EXPECT_FALSE(m_pBT->Start());
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Occurrences(oCapture.Text(), "HCXCmdDispatcher::m_hThread="), 1u);
    EXPECT_EQ(Occurrences(oCapture.Text(), "BTComm::m_hThread="), 0u);
    // With the port closed no reader can deliver the sentence, so it goes straight into the queue;
    // the handler's count of one then shows that the consumer is running.
    ASSERT_EQ(HCXCmdDispatcherC::getInstance()->pushToBuffer("$PQDUQ,MSG,0,200*36\r\n", nullptr, -1), 1);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(HandlerLogC::Get().Count(), 1u);
}

TEST_F(BTCommTest, QueryIsAnsweredOnlyWhileADeviceIsConnected) {
    StartLinks();
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "");  // no carrier event yet
    ConnectBT();
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "$PQDUR,ACK,XYZ,3*4F\r\n");
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_FALSE(m_pBT->isConnected());
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "");
}

TEST_F(BTCommTest, CarrierChangeReportedWithBytesIsNotLost) {
    StartLinks();
    // Puts the carrier down first, so that raising it later is a real change.
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    // The reader wakes for these bytes and waits inside its read; meanwhile the carrier rises
    // and more bytes arrive, so its next wait reports both at once.
    (void)m_pBTLine->Write("xx");
    ASSERT_TRUE(m_oClock.Settle());
    m_pBTLine->SetCarrier(true);
    (void)m_pBTLine->Write("yy");
    m_oClock.Advance(50);
    ASSERT_TRUE(m_oClock.Settle());
    // Stays false if the reader handles only the bytes when one wait reports both bytes and a
    // carrier change.
    EXPECT_TRUE(m_pBT->isConnected());
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "$PQDUR,ACK,XYZ,3*4F\r\n");
}

TEST_F(BTCommTest, StopAndStartReopenThePortAndKeepTheConnectedFlag) {
    StartLinks();
    ConnectBT();
    platform::DebugCapture oCapture;
    bool bStopped = false;
    // Stop runs while the clock is being advanced, so that waits inside it can end.
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { bStopped = m_pBT->Stop(); }));
    EXPECT_TRUE(bStopped);
    EXPECT_FALSE(m_pBT->isStarted());
    EXPECT_FALSE(m_pBTLine->NearOpen());
    // The flag survives Stop, which is why the query at the end is answered with no new carrier
    // change.
    EXPECT_TRUE(m_pBT->isConnected());
    EXPECT_TRUE(m_pBT->Start());
    EXPECT_TRUE(m_pBTLine->NearOpen());
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Occurrences(oCapture.Text(), "BTComm::m_hThread="), 1u);
    // The notify thread is still waiting on its event and has not noticed the stop, so Start keeps
    // it instead of starting another.
    EXPECT_EQ(Occurrences(oCapture.Text(), "BTComm::m_hBTThread="), 0u);
    EXPECT_TRUE(m_pBT->isConnected());
    EXPECT_EQ(Exchange("$PQDUQ,XYZ,0,200*34\r\n"), "$PQDUR,ACK,XYZ,3*4F\r\n");
}

TEST_F(BTCommTest, LedFollowsStartCarrierAndNotifyEvent) {
    bool bDisplay = false;
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { bDisplay = DisplayMgr::getInstance()->Start(); }));
    ASSERT_TRUE(bDisplay);
    StartLinks();
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 0u);
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    m_pBTLine->SetCarrier(true);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 1u);
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 0u);
    // Opens the event by the name the notify thread waits on. The carrier is down here, so the LED
    // can come on only through this event.
    platform::Event::OpenNamed("BLUETOOTH_NOTIFY_0", false, false)->Set();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 1u);
}

TEST_F(BTCommTest, NotifyThreadRunsAgainAfterAStopAndAStart) {
    bool bDisplay = false;
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { bDisplay = DisplayMgr::getInstance()->Start(); }));
    ASSERT_TRUE(bDisplay);
    StartLinks();
    ConnectBT();
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { (void)m_pBT->Stop(); }));
    const std::shared_ptr<platform::Event> pNotify = platform::Event::OpenNamed("BLUETOOTH_NOTIFY_0", false, false);
    // The event fires while the link is stopped: the notify thread sees the stop flag and ends.
    pNotify->Set();
    // Has to come before Start, so that the notify thread wakes while the link is still stopped
    // and ends. The log then shows one new notify thread, against none when the event does not
    // fire during the stop.
    ASSERT_TRUE(m_oClock.Settle());
    platform::DebugCapture oCapture;
    ASSERT_TRUE(m_pBT->Start());
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Occurrences(oCapture.Text(), "BTComm::m_hBTThread="), 1u) << oCapture.Text();
    // Turns the LED off through the carrier, so that the 1 expected at the end can come only from
    // the event.
    m_pBTLine->SetCarrier(false);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 0u);
    pNotify->Set();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_BT), 1u) << "the notify thread follows its event again";
}

TEST_F(BTCommTest, AcknowledgementsWhileTheLinkStopsAndStarts) {
    StartLinks();
    ConnectBT();
    CmdTaskT oTask;
    oTask.sType = "XYZ";
    oTask.pSource = remotetest::Source(m_pBT);
    std::atomic<bool> bDone{false};
    platform::Thread oWriter;
    // Sends 100 acknowledgements from a second thread while the main thread stops and starts the
    // link five times, so writes meet the port in whatever state it is in.
    ASSERT_TRUE(oWriter.Start([&] {
        for (int n = 0; n < 100; ++n) {
            m_pHandler->sendAck(oTask, 0);
        }
        bDone.store(true);
    }));
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] { (void)m_pBT->Stop(); }));
        ASSERT_TRUE(m_pBT->Start());
        (void)m_pBTLine->TakeAll();
    }
    // The writer may still be waiting on the test clock, so the clock has to keep moving until it
    // reports that it is done; joining it directly could wait in vain.
    ASSERT_TRUE(remotetest::RunWhileAdvancing(m_oClock, [&] {
        while (!bDone.load()) {
            platform::Sleep(10);
        }
    }, 1200000));
    ASSERT_TRUE(oWriter.Join(1000));
    // Whatever was written while the port was open arrived whole.
    const std::string sLeft = m_pBTLine->TakeAll();
    // One acknowledgement is 21 bytes, so whole ones leave a multiple of 21, while 50 bytes would
    // mean two and a torn piece of 8. How many arrive is left open, and none at all passes too,
    // since those sent while the port was closed may be lost.
    EXPECT_EQ(sLeft.size() % std::string("$PQDUR,ACK,XYZ,0*4C\r\n").size(), 0u) << sLeft;
}

}  // namespace
