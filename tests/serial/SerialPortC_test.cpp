/*
 * Tests the serial port wrapper, and the simulated line beneath it, from both ends: calls go in
 * through the port, and the line object shows what the far end would see or injects bytes and
 * faults. The port works with 0 and 1 results and byte counts, so the checks cover when a count is
 * written as well as its value. A fixture supplies the device root, the virtual clock, the line
 * and a port that is still closed; each test opens that port itself if it needs it. The last tests
 * use the line without the wrapper.
 */
#include "common/SerialPortC.h"

#include <gtest/gtest.h>

#include <functional>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/SimSerial.h"

namespace {

using serialtest::ReadTotal;
using serialtest::Settings;

// A port of the board link on an in-process line; the virtual clock makes any unexpected
// 10000 ms pause hang the test instead of passing slowly.
class SerialPortCSim : public ::testing::Test {
protected:
    // The members are built before this body runs, so the root exists when the map is written. The
    // port object is older than the map, which is fine because the map matters first when the port
    // is opened.
    SerialPortCSim() { serialtest::WritePortMap("TTY2: sim:board\n"); }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    // Holding the line before the port opens lets the "board" binding open without the simulator
    // library.
    std::shared_ptr<platform::SimSerialLine> m_pLine = platform::SimSerialLine::Get("TTY2:");
    SerialPortC m_oPort{L"TTY2:", Settings(115200), ReadTotal(20)};
};

TEST_F(SerialPortCSim, ClosedPortAnswersAtOnce) {
    EXPECT_EQ(m_oPort.IsOpen(), 0);
    EXPECT_EQ(m_oPort.GetHandle(), nullptr);
    uint8_t ac[4] = {};
    // Starting from 99 shows that a closed port sets the count to 0 itself, for the read and for
    // the write.
    uint32_t nCount = 99;
    EXPECT_EQ(m_oPort.Read(ac, sizeof(ac), &nCount), 0);
    EXPECT_EQ(nCount, 0u);
    nCount = 99;
    EXPECT_EQ(m_oPort.Write("ab", 2, &nCount), 0);
    EXPECT_EQ(nCount, 0u);
    EXPECT_EQ(m_oPort.SetBaudRate(9600), 0);
    EXPECT_EQ(m_oPort.SetLineSettings(Settings(9600)), 0);
    EXPECT_EQ(m_oPort.Purge(), 0);
    EXPECT_EQ(m_oPort.Close(), 0);
    // No virtual time has passed, so none of the calls paused.
    EXPECT_EQ(m_oClock.Now(), 0u);
}

TEST_F(SerialPortCSim, OpenConfiguresTheLineAndCloseLowersDtr) {
    // A refused open must leave no handle behind, and the same port object must be able to open
    // later.
    m_pLine->RefuseOpen(true);
    EXPECT_EQ(m_oPort.Open(), 0);
    EXPECT_EQ(m_oPort.GetHandle(), nullptr);
    EXPECT_EQ(m_oPort.IsOpen(), 0);

    m_pLine->RefuseOpen(false);
    ASSERT_EQ(m_oPort.Open(), 1);
    EXPECT_EQ(m_oPort.IsOpen(), 1);
    ASSERT_NE(m_oPort.GetHandle(), nullptr);
    EXPECT_TRUE(m_pLine->NearOpen());
    EXPECT_TRUE(m_pLine->Dtr());
    const platform::SerialLineT stLine = m_pLine->Line();
    EXPECT_EQ(stLine.nBaudRate, 115200u);
    EXPECT_EQ(stLine.nByteSize, 8);
    EXPECT_EQ(stLine.nParity, platform::kParityNone);
    EXPECT_EQ(m_oPort.GetHandle()->Timeouts().nReadTotalConstantMs, 20u);

    // The port waits for byte-arrived and carrier-changed events.
    uint32_t nEvents = 0;
    m_pLine->SetCarrier(false);
    ASSERT_TRUE(m_oPort.GetHandle()->WaitEvent(nEvents, 0));
    EXPECT_EQ(nEvents, platform::kSerialEventCarrier);
    EXPECT_FALSE(m_oPort.GetHandle()->Carrier());
    ASSERT_TRUE(m_pLine->Write("x"));
    ASSERT_TRUE(m_oPort.GetHandle()->WaitEvent(nEvents, 0));
    EXPECT_EQ(nEvents, platform::kSerialEventRxChar);
    // A reported event is used up: the "x" is still unread, but it does not raise a second event.
    EXPECT_FALSE(m_oPort.GetHandle()->WaitEvent(nEvents, 0));

    EXPECT_EQ(m_oPort.Close(), 1);
    EXPECT_EQ(m_oPort.IsOpen(), 0);
    EXPECT_EQ(m_oPort.GetHandle(), nullptr);
    EXPECT_FALSE(m_pLine->NearOpen());
    EXPECT_FALSE(m_pLine->Dtr());
    EXPECT_EQ(m_oPort.Close(), 0);
}

// A write that falls short is followed by one more write for the bytes not yet sent. With 60 of
// 100 accepted, the retry sends the other 40 and the count is 100; had it sent everything again,
// 160 bytes would have arrived. If the retry takes just 10, then 70 bytes have arrived, the call
// returns 0 and the caller's count is not touched. The first printed line shows the write's
// result, the bytes asked for and the bytes written.
TEST_F(SerialPortCSim, ShortWriteIsRetriedOnce) {
    struct CaseT {
        const char* pszName;
        std::function<void(platform::SimSerialLine&)> fnFault;
        int nResult;
        uint32_t nCount;   // reported count (77 = left untouched)
        size_t nArrived;   // bytes the far end received
        const char* pszPrinted;
    } aCases[] = {
        {"no fault", [](platform::SimSerialLine&) {}, 1, 100, 100, ""},
        {"60 then the rest", [](platform::SimSerialLine& l) { l.ShortNextWrite(60); }, 1, 100, 100,
         "## WriteFile abnormal! 1--- 100,60\r\nRetry!\r\nRetry succeed!\r\n"},
        {"60 then 10", [](platform::SimSerialLine& l) { l.ShortNextWrite(60); l.ShortNextWrite(10); }, 0, 77, 70,
         "## WriteFile abnormal! 1--- 100,60\r\nRetry!\r\nRetry failed!\r\n"},
        {"failed then all", [](platform::SimSerialLine& l) { l.FailNextWrite(); }, 1, 100, 100,
         "## WriteFile abnormal! 0--- 100,0\r\nRetry!\r\nRetry succeed!\r\n"},
        {"failed twice", [](platform::SimSerialLine& l) { l.FailNextWrite(); l.FailNextWrite(); }, 0, 77, 0,
         "## WriteFile abnormal! 0--- 100,0\r\nRetry!\r\nRetry failed!\r\n"},
    };
    ASSERT_EQ(m_oPort.Open(), 1);
    std::string sData;
    for (int i = 0; i < 100; ++i) {
        sData += static_cast<char>('0' + i % 10);
    }
    for (const CaseT& c : aCases) {
        // Faults queue up for the next writes, and each case uses up its own, so the cases can
        // share one open port.
        c.fnFault(*m_pLine);
        platform::DebugCapture capture;
        uint32_t nCount = 77;
        EXPECT_EQ(m_oPort.Write(sData.data(), 100, &nCount), c.nResult) << c.pszName;
        EXPECT_EQ(nCount, c.nCount) << c.pszName;
        EXPECT_EQ(m_pLine->TakeAll(), sData.substr(0, c.nArrived)) << c.pszName;
        EXPECT_EQ(capture.Text(), c.pszPrinted) << c.pszName;
    }
}

TEST_F(SerialPortCSim, BaudRateChangeLastsUntilReopenLineSettingsStay) {
    ASSERT_EQ(m_oPort.Open(), 1);
    // SetBaudRate changes the open line alone; the stored settings still say 115200, and the
    // reopen goes back to them.
    EXPECT_EQ(m_oPort.SetBaudRate(9600), 1);
    EXPECT_EQ(m_pLine->Line().nBaudRate, 9600u);
    ASSERT_EQ(m_oPort.Close(), 1);
    ASSERT_EQ(m_oPort.Open(), 1);
    EXPECT_EQ(m_pLine->Line().nBaudRate, 115200u);

    SerialSettingsT st = Settings(9600);
    st.nParity = platform::kParityEven;
    st.nByteSize = 7;
    // SetLineSettings changes the line and also the stored settings, so 9600 baud, 7 bits and even
    // parity come back after the reopen below.
    EXPECT_EQ(m_oPort.SetLineSettings(st), 1);
    EXPECT_EQ(m_pLine->Line().nBaudRate, 9600u);
    ASSERT_EQ(m_oPort.Close(), 1);
    // Closed: nothing is stored.
    EXPECT_EQ(m_oPort.SetLineSettings(Settings(57600)), 0);
    ASSERT_EQ(m_oPort.Open(), 1);
    const platform::SerialLineT stLine = m_pLine->Line();
    EXPECT_EQ(stLine.nBaudRate, 9600u);
    EXPECT_EQ(stLine.nByteSize, 7);
    EXPECT_EQ(stLine.nParity, platform::kParityEven);

    // A rate the device refuses fails and leaves the line as it was.
    EXPECT_EQ(m_oPort.SetBaudRate(0), 0);
    EXPECT_EQ(m_pLine->Line().nBaudRate, 9600u);
}

TEST_F(SerialPortCSim, ReadTakesArrivedBytesAndDumpsThemWhenAsked) {
    ASSERT_EQ(m_oPort.Open(), 1);
    ASSERT_TRUE(m_pLine->Write("abcdef"));
    uint8_t ac[8] = {};
    uint32_t nCount = 99;
    // A read of zero bytes fails without touching the count, unlike a read on a closed port, which
    // sets it to 0.
    EXPECT_EQ(m_oPort.Read(ac, 0, &nCount), 0);
    EXPECT_EQ(nCount, 99u);
    EXPECT_EQ(m_oPort.Read(ac, 3, &nCount), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ac), nCount), "abc");

    platform::DebugCapture capture;
    // The switch is global, so it is turned off again right after the read; otherwise later reads
    // would print too.
    gbDumpSerialRead = 1;
    EXPECT_EQ(m_oPort.Read(ac, 3, &nCount), 1);
    gbDumpSerialRead = 0;
    EXPECT_EQ(capture.Text(), "<<<Len:3 def>>>\r\n");

    // Purge drops what waits; bytes sent to a closed port are lost.
    ASSERT_TRUE(m_pLine->Write("zz"));
    EXPECT_EQ(m_oPort.Purge(), 1);
    ASSERT_TRUE(m_pLine->Write("q"));
    EXPECT_EQ(m_oPort.Read(ac, 1, &nCount), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ac), nCount), "q");
    ASSERT_EQ(m_oPort.Close(), 1);
    // The write reports the loss, and the read after the reopen gets "r" first, so nothing was
    // kept for the next open.
    EXPECT_FALSE(m_pLine->Write("lost"));
    ASSERT_EQ(m_oPort.Open(), 1);
    ASSERT_TRUE(m_pLine->Write("r"));
    EXPECT_EQ(m_oPort.Read(ac, 1, &nCount), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ac), nCount), "r");
}

// A line holds what a UART's buffers would, each way, for a reader that does not take it; the
// rest is lost, counted as written, with one line for the stall.
TEST(SimSerialLine, HoldsAtMostItsBufferEachWay) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY5: sim:line\n");
    auto pLine = platform::SimSerialLine::Get("TTY5:");
    auto pPort = platform::SerialPort::Open("TTY5:");
    ASSERT_NE(pPort, nullptr);
    // The numbers work out as follows: the first 40960 bytes fit, the second chunk fits for 24576
    // and loses 16384, which makes the buffer 65536 bytes, and the third is lost whole with no
    // further message. The writer still sees full counts.
    const std::string sChunk(40 * 1024, 'x');
    platform::DebugCapture oCapture;
    for (int i = 0; i < 3; ++i) {
        size_t nWritten = 0;
        ASSERT_TRUE(pPort->Write(sChunk.data(), sChunk.size(), nWritten));
        EXPECT_EQ(nWritten, sChunk.size());
        EXPECT_TRUE(pLine->Write(sChunk));
    }
    EXPECT_EQ(pLine->TakeAll().size(), platform::kSimLineBytes);
    platform::SerialTimeoutsT st;
    // The read asks for 122880 bytes, more than the line can hold. With no waiting it returns at
    // once with what is there.
    st.nReadIntervalMs = platform::kSerialReadNoWait;
    pPort->SetTimeouts(st);
    std::string sGot(3 * sChunk.size(), '\0');
    size_t nRead = 0;
    ASSERT_TRUE(pPort->Read(sGot.data(), sGot.size(), nRead));
    EXPECT_EQ(nRead, platform::kSimLineBytes);
    EXPECT_EQ(oCapture.Text(),
              "platform::SerialPort::Write, TTY5: the far end takes no bytes; 16384 dropped, and more until it reads "
              "again\n"
              "platform::SerialPort::Write, TTY5: the near end takes no bytes; 16384 dropped, and more until it reads "
              "again\n");
    // Once read, the line takes bytes again.
    size_t nWritten = 0;
    ASSERT_TRUE(pPort->Write(sChunk.data(), sChunk.size(), nWritten));
    EXPECT_EQ(pLine->TakeAll(), sChunk);
}

TEST(SimSerialLine, PeerTakesTheLinesBoundToItsName) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY2: sim:board\nTTY4: sim:board\nCOM2: sim:gsm\n");
    struct PeerC : platform::SimSerialPeer {
        // Registering the peer hands it the lines bound to its name at once, before any port is
        // opened. They come in map order, and COM2 is left out because it belongs to "gsm".
        void AttachLine(const std::string& sDevice, std::shared_ptr<platform::SimSerialLine> pLine) override {
            sDevices += sDevice;
            // The peer must get the very line object that a lookup by device name returns, or its
            // bytes would not reach the port.
            EXPECT_EQ(pLine, platform::SimSerialLine::Get(sDevice));
        }
        std::string sDevices;
    } oPeer;
    ASSERT_EQ(platform::RegisterSimSerialPeer("board", oPeer), platform::kSerialOpenOk);
    EXPECT_EQ(oPeer.sDevices, "TTY2:TTY4:");
}

}  // namespace
