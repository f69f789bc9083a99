// The host TCP socket's connect on 127.0.0.1: it completes or fails as a blocking connect would,
// and a connect to a listener that drops every SYN ends at once on the caller's stop event, on
// Close from another thread and on the process stop request. A receive thread's wait on the
// socket's readability beside two events ends on each of them, on Close and on its time-out.
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "LoopbackTcp.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/StopRequest.h"
#include "platform/Thread.h"

namespace {

int64_t MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST(TcpSocket, ConnectCompletesOrFailsAsABlockingConnectWould) {
    druvtest::LoopbackServerC oServer;
    auto pSocket = platform::TcpSocket::Create();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_EQ(pSocket->Connect("127.0.0.1", oServer.Port()), 0);
    EXPECT_EQ(pSocket->Connect("127.0.0.1", oServer.Port()), EISCONN);
    ASSERT_TRUE(pSocket->StartReading());
    auto pPeer = oServer.Accept();
    ASSERT_NE(pPeer, nullptr);
    ASSERT_TRUE(pPeer->Send("bytes"));
    ASSERT_TRUE(platform::WaitOne(pSocket->Readable(), 5000));
    uint8_t acBuffer[16] = {};
    int nError = 0;
    EXPECT_EQ(pSocket->Receive(acBuffer, sizeof(acBuffer), nError), 5);

    auto pRefused = platform::TcpSocket::Create();
    ASSERT_NE(pRefused, nullptr);
    EXPECT_EQ(pRefused->Connect("127.0.0.1", druvtest::FreeTcpPort()), ECONNREFUSED);
    EXPECT_EQ(pRefused->Connect("not an address", 1), EINVAL);
}

// The hanging handshake ends within a second of each stop; without them it would last the host's
// connect time-out (about two minutes).
TEST(TcpSocket, AHangingConnectEndsOnEachStop) {
    druvtest::SynDroppingListenerC oListener;
    ASSERT_NE(oListener.Port(), 0) << "the listener's backlog could not be filled";
    platform::Event oStop(true, false);
    const struct {
        const char* pszName;
        std::function<void(platform::TcpSocket&)> fnStop;
        int nResult;
    } aCases[] = {
        {"the caller's stop event", [&oStop](platform::TcpSocket&) { oStop.Set(); }, platform::kSocketErrorStopped},
        {"Close", [](platform::TcpSocket& o) { (void)o.Close(); }, platform::kSocketErrorNotConnected},
        {"the stop request", [](platform::TcpSocket&) { platform::RequestStop(); }, platform::kSocketErrorStopped},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        oStop.Reset();
        platform::ClearStopRequest();
        auto pSocket = platform::TcpSocket::Create();
        ASSERT_NE(pSocket, nullptr);
        // The stop comes from another thread once the connect is surely waiting (the host's
        // handshake runs in real time, so this wait is real too).
        std::thread oStopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            c.fnStop(*pSocket);
        });
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(pSocket->Connect("127.0.0.1", oListener.Port(), &oStop), c.nResult);
        EXPECT_LT(MsSince(tStart), 1200);
        oStopper.join();
        // A stopped connect leaves the socket open until Close.
        EXPECT_EQ(pSocket->Close(), c.nResult == platform::kSocketErrorStopped);
    }
    platform::ClearStopRequest();
}

// The wait blocks in a platform thread, which the virtual clock sees idle once it waits; each
// case then ends it from the test's thread.
TEST(TcpSocket, AReadableWaitEndsOnEachOfItsObjects) {
    druvtest::LoopbackServerC oServer;
    platform::VirtualClock oClock;
    platform::Event oStop(false, false);
    const struct {
        const char* pszName;
        std::function<void(platform::TcpSocket&, druvtest::TcpPeerC&)> fnEnd;
        int nResult;
        int nReceived;  // what a receive then returns
    } aCases[] = {
        {"bytes from the peer", [](platform::TcpSocket&, druvtest::TcpPeerC& o) { ASSERT_TRUE(o.Send("abc")); }, 2, 3},
        {"the end of the stream", [](platform::TcpSocket&, druvtest::TcpPeerC& o) { o.Close(); }, 2, 0},
        {"the stop event", [&oStop](platform::TcpSocket&, druvtest::TcpPeerC&) { oStop.Set(); }, 0, -1},
        {"the stop request", [](platform::TcpSocket&, druvtest::TcpPeerC&) { platform::RequestStop(); }, 1, -1},
        {"Close", [](platform::TcpSocket& o, druvtest::TcpPeerC&) { (void)o.Close(); }, 2, -1},
        {"the time-out", [&oClock](platform::TcpSocket&, druvtest::TcpPeerC&) { oClock.Advance(1000); },
         platform::kWaitTimeout, -1},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        platform::ClearStopRequest();
        auto pSocket = platform::TcpSocket::Create();
        ASSERT_NE(pSocket, nullptr);
        ASSERT_EQ(pSocket->Connect("127.0.0.1", oServer.Port()), 0);
        ASSERT_TRUE(pSocket->StartReading());
        auto pPeer = oServer.Accept();
        ASSERT_NE(pPeer, nullptr);
        int nResult = 0;
        platform::Thread oWaiter;
        ASSERT_TRUE(oWaiter.Start([&] {
            nResult = platform::WaitAny({&oStop, &platform::StopRequest(), &pSocket->Readable()}, 1000);
        }));
        ASSERT_TRUE(oClock.Settle());
        c.fnEnd(*pSocket, *pPeer);
        ASSERT_TRUE(oWaiter.Join(platform::kInfinite));
        EXPECT_EQ(nResult, c.nResult);
        uint8_t acBuffer[16] = {};
        int nError = 0;
        EXPECT_EQ(pSocket->Receive(acBuffer, sizeof(acBuffer), nError), c.nReceived);
        EXPECT_EQ(nError, c.nReceived < 0 ? (c.nResult == 2 ? platform::kSocketErrorNotConnected
                                                            : platform::kSocketErrorWouldBlock)
                                          : 0);
    }
    platform::ClearStopRequest();
}

}  // namespace
