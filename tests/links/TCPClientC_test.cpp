// The TCP client against a server on 127.0.0.1: connect, both directions, the callbacks, the
// peer closing, the dial-up connection lost, and the socket closed exactly once. The connection
// runs over a real dial-up connection: the real manager over the in-process GSM modem.
#include "links/TCPClientC.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../gsm/DialUpRig.h"
#include "LoopbackTcp.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "sim/GsmModemSimC.h"

namespace {

// What the callbacks saw.
struct OwnerT {
    // The callbacks can run on the client's receive thread while the test thread polls, so they
    // change these records under this lock, and the WaitUntil() predicates take it too.
    std::mutex mtx;
    std::string sRead;
    std::vector<int> vErrors;
    int nDisconnects = 0;
    int nPeerClosed = 0;
    // Neither 0 nor 1, so a test that expects 0 cannot pass unless an error callback has run.
    uint8_t bFlowingAtError = 0xFF;
    // Starts set, so a 0 seen in OnError means that the client cleared it through the pointer
    // given to SetCallbacks().
    std::atomic<uint8_t> bDataFlowing{1};
    TCPClientC* pSendAtError = nullptr;  // when set, the first error callback sends on it
    int nSentAtError = -1;

    std::string Read() {
        std::lock_guard<std::mutex> lk(mtx);
        return sRead;
    }
};

void OnDisconnect(void* p) {
    auto* o = static_cast<OwnerT*>(p);
    std::lock_guard<std::mutex> lk(o->mtx);
    ++o->nDisconnects;
}
void OnRead(void* p, const uint8_t* pData, int nLength) {
    auto* o = static_cast<OwnerT*>(p);
    std::lock_guard<std::mutex> lk(o->mtx);
    // Reads one byte past the payload on purpose: the terminating zero is not counted in nLength.
    EXPECT_EQ(pData[nLength], 0) << "the bytes are followed by a zero byte";
    o->sRead.append(reinterpret_cast<const char*>(pData), static_cast<size_t>(nLength));
}
void OnError(void* p, int nCode) {
    auto* o = static_cast<OwnerT*>(p);
    // The pointer is picked up under the lock but used after its release: if SendData() reported
    // an error from inside, OnError would lock the same non-recursive mutex again and hang.
    // Sending on the first error alone also keeps such reports from recursing without end.
    TCPClientC* pSend = nullptr;
    {
        std::lock_guard<std::mutex> lk(o->mtx);
        o->vErrors.push_back(nCode);
        o->bFlowingAtError = o->bDataFlowing.load();
        if (o->vErrors.size() == 1) {
            pSend = o->pSendAtError;
        }
    }
    if (pSend != nullptr) {
        const int nSent = pSend->SendData(reinterpret_cast<const uint8_t*>("x"), 1);
        std::lock_guard<std::mutex> lk(o->mtx);
        o->nSentAtError = nSent;
    }
}
void OnPeerClosed(void* p) {
    auto* o = static_cast<OwnerT*>(p);
    std::lock_guard<std::mutex> lk(o->mtx);
    ++o->nPeerClosed;
}

class TCPClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the port binding is in the
        // file before the dial-up is brought up.
        std::ofstream(m_oRoot.Path() + "/ports.conf") << gsmtest::kModemBinding;
        ASSERT_TRUE(gsmtest::BringUpDialUp([](const std::function<void()>& fn) { fn(); }));
        m_oClient.SetCallbacks(OnDisconnect, OnRead, OnError, OnPeerClosed, &m_oOwner.bDataFlowing);
    }
    // Opens and connects to the loopback server; the accepted far end.
    std::unique_ptr<druvtest::TcpPeerC> ConnectClient(const std::string& sHost = "127.0.0.1") {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one. A failure therefore carries on to Accept(), and the tests
        // check the pointer for null.
        EXPECT_TRUE(m_oClient.Open(&m_oOwner));
        m_oClient.SetHost(sHost);
        m_oClient.SetPort(m_oServer.Port());
        EXPECT_TRUE(m_oClient.Connect());
        return m_oServer.Accept();
    }
    druvtest::TempDeviceRoot m_oRoot;
    druvtest::LoopbackServerC m_oServer;
    // Declared before the client and so destroyed after it: the client is given pointers to this
    // object and to its flag.
    OwnerT m_oOwner;
    TCPClientC m_oClient;
};

}  // namespace

TEST(TCPClientAddress, AddressTexts) {
    // An empty text and three groups pass as addresses, so a true result does not mean that the
    // text can be connected to. Letters or a port suffix make it false.
    const struct {
        const char* psz;
        bool bAddress;
    } aCases[] = {{"127.0.0.1", true}, {"", true}, {"1.2.3", true}, {"localhost", false}, {"10.0.0.1:80", false}};
    for (const auto& c : aCases) {
        EXPECT_EQ(TCPClientC::IsIPAddress(c.psz), c.bAddress) << c.psz;
    }
    EXPECT_FALSE(TCPClientC::IsIPAddress(std::string(100, '1')));
}

TEST_F(TCPClientFixture, BytesBothWaysThenCloseOnce) {
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    const std::string sOut = "GET / HTTP/1.1\r\n\r\n";
    // The result 1 stands for the whole text sent and is not a byte count: the request has 18
    // bytes.
    EXPECT_EQ(m_oClient.SendData(reinterpret_cast<const uint8_t*>(sOut.data()), static_cast<int>(sOut.size())), 1);
    EXPECT_EQ(pPeer->ReadUntil("\r\n\r\n", 5000), sOut);
    ASSERT_TRUE(pPeer->Send("SOURCETABLE 200 OK\r\n"));
    EXPECT_TRUE(druvtest::WaitUntil([&] { return m_oOwner.Read() == "SOURCETABLE 200 OK\r\n"; }));
    EXPECT_TRUE(m_oClient.Close());
    EXPECT_EQ(m_oOwner.nDisconnects, 1);
    EXPECT_TRUE(pPeer->WaitClosed(5000));
    // A second close touches no socket number and calls nobody.
    EXPECT_FALSE(m_oClient.Close());
    EXPECT_EQ(m_oOwner.nDisconnects, 1);
    EXPECT_EQ(m_oClient.SendData(reinterpret_cast<const uint8_t*>("x"), 1), 0);
    EXPECT_TRUE(m_oOwner.vErrors.empty());
}

TEST_F(TCPClientFixture, HostNameIsResolved) {
    auto pPeer = ConnectClient("localhost");
    ASSERT_NE(pPeer, nullptr);
    EXPECT_TRUE(m_oClient.Close());
}

TEST_F(TCPClientFixture, RefusedHostsFailWithoutCallback) {
    // An empty host, a name under the reserved .invalid domain that no resolver knows, and a digit
    // text far too long for an address. Open() has to succeed on each pass although the Connect()
    // before it failed and nobody called Close().
    for (const std::string& sHost : {std::string(), std::string("no-such-host.invalid"), std::string(120, '1')}) {
        ASSERT_TRUE(m_oClient.Open(&m_oOwner));
        m_oClient.SetHost(sHost);
        m_oClient.SetPort(m_oServer.Port());
        EXPECT_FALSE(m_oClient.Connect()) << sHost;
    }
    ASSERT_TRUE(m_oClient.Open(&m_oOwner));
    m_oClient.SetHost("127.0.0.1");
    m_oClient.SetPort(druvtest::FreeTcpPort());
    EXPECT_FALSE(m_oClient.Connect()) << "nobody listens";
    EXPECT_TRUE(m_oOwner.vErrors.empty());
}

TEST_F(TCPClientFixture, PeerClosingEndsTheReceiveThreadOnce) {
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    pPeer->Close();
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lk(m_oOwner.mtx);
        return m_oOwner.nPeerClosed == 1;
    }));
    // Real time for a second callback to arrive, if the receive thread wrongly made one; the count
    // is then checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> lk(m_oOwner.mtx);
        EXPECT_EQ(m_oOwner.nPeerClosed, 1);
        EXPECT_TRUE(m_oOwner.vErrors.empty());
    }
    // The receive thread closed the socket already.
    EXPECT_FALSE(m_oClient.Close());
    EXPECT_EQ(m_oOwner.nDisconnects, 1);
}

// The socket is closed before the failure is reported: a send from the report (as an owner's
// status report over the same link would) fails at once and reports nothing again.
TEST_F(TCPClientFixture, AFailureIsReportedAfterTheSocketWasClosed) {
    // Set before the connection exists, so the first error callback is sure to find it.
    m_oOwner.pSendAtError = &m_oClient;
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    // A reset ends in the error callback, where the orderly Close() of the test above ends in the
    // peer-closed one.
    pPeer->Reset();
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lk(m_oOwner.mtx);
        return m_oOwner.nSentAtError != -1;
    }));
    std::lock_guard<std::mutex> lk(m_oOwner.mtx);
    EXPECT_EQ(m_oOwner.nSentAtError, 0);
    EXPECT_EQ(m_oOwner.vErrors.size(), 1U);
}

TEST_F(TCPClientFixture, SendInPartsCompletes) {
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    const std::string sBig(8 * 1024 * 1024, 'r');
    // The far end has to read while SendData() runs, or 8 MB would fill the socket buffers and the
    // send would give up as in the next test. The join below comes before Received() is looked at,
    // so the two threads never touch it together.
    std::thread thReader([&] { (void)pPeer->ReadBytes(sBig.size(), 30000); });
    EXPECT_EQ(m_oClient.SendData(reinterpret_cast<const uint8_t*>(sBig.data()), static_cast<int>(sBig.size())), 1);
    thReader.join();
    EXPECT_EQ(pPeer->Received().size(), sBig.size());
    EXPECT_TRUE(m_oClient.Close());
}

TEST_F(TCPClientFixture, SecondWouldBlockGivesUp) {
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    // Nobody reads: the socket buffers fill and the send gives up without a callback.
    const std::string sBig(64 * 1024 * 1024, 'r');
    // Giving up returns 0 but leaves the socket open, which is why the Close() below still returns
    // true.
    EXPECT_EQ(m_oClient.SendData(reinterpret_cast<const uint8_t*>(sBig.data()), static_cast<int>(sBig.size())), 0);
    EXPECT_TRUE(m_oOwner.vErrors.empty());
    EXPECT_TRUE(m_oClient.Close());
}

TEST_F(TCPClientFixture, DialUpLostIsReportedWithinASecond) {
    platform::VirtualClock oClock;
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    // Ends the modem's call alone. The loopback TCP connection stays healthy, so the client has to
    // learn of the loss from the dial-up state and not from a socket error.
    gsmtest::Modem().DropCall();
    oClock.Advance(1000);
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lk(m_oOwner.mtx);
        return !m_oOwner.vErrors.empty();
    }));
    {
        std::lock_guard<std::mutex> lk(m_oOwner.mtx);
        EXPECT_EQ(m_oOwner.vErrors, (std::vector<int>{TCPClientC::kErrorDialUpLost}));
        EXPECT_EQ(m_oOwner.bFlowingAtError, 0) << "the data-flowing flag is clear before the callback";
    }
    EXPECT_TRUE(pPeer->WaitClosed(5000));
    EXPECT_FALSE(m_oClient.Close());
}

TEST_F(TCPClientFixture, CloseWakesTheReceiveThreadAtOnce) {
    // On the virtual clock no time-out passes: Close returns only because the stop woke the thread.
    platform::VirtualClock oClock;
    auto pPeer = ConnectClient();
    ASSERT_NE(pPeer, nullptr);
    ASSERT_TRUE(oClock.Settle());
    EXPECT_TRUE(m_oClient.Close());
    // The virtual time has not moved since the test began, so Close() waited for no time-out.
    EXPECT_EQ(oClock.Now(), 0U);
    EXPECT_EQ(platform::Thread::DetachedCount(), 0U);
}
