// The ring with its consumer thread handing every item to CmdMsgHandler::HandleMsg.

#include "remote/HCXCmdDispatcherC.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "common/ProtocolText.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Event.h"
#include "platform/Wait.h"

namespace {

// Watches the heap block of one size: when it was made, and when it was freed.
std::atomic<size_t> g_nWatchedSize{0};
// Address of the latest block of the watched size; operator delete[] compares against it to
// recognise the block again.
std::atomic<void*> g_pWatched{nullptr};
std::atomic<bool> g_bWatchedFreed{false};
std::atomic<bool> g_bHandlerDone{false};
// Holds what g_bHandlerDone was at the moment of the free, which keeps the order of the two events
// for the test to read later.
std::atomic<bool> g_bFreedAfterHandler{false};

}  // namespace

// Replaces array new for the whole test binary, so that the heap block of a long sentence can be
// followed. malloc(0) may return null, which would look like a lack of memory, hence at least one
// byte is requested. Memory from here has to go back through the matching delete[] below, which
// uses free().
void* operator new[](size_t nSize) {
    void* p = std::malloc(nSize == 0 ? 1 : nSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    // A watched size of 0 means that nothing is being watched.
    if (nSize != 0 && nSize == g_nWatchedSize.load()) {
        g_pWatched.store(p);
    }
    return p;
}

void operator delete[](void* p) noexcept {
    // The flags are stored before free(), and the address is just compared, not read through.
    if (p != nullptr && p == g_pWatched.load()) {
        g_bFreedAfterHandler.store(g_bHandlerDone.load());
        g_bWatchedFreed.store(true);
    }
    std::free(p);
}

// Forwards to the unsized form so that a sized delete[] is recorded as well.
void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace {

using remotetest::HandlerLogC;
using remotetest::Row;

// "$PQDUQ,MSG,0,200,<padding>*hh\r\n" of exactly nTotal bytes.
std::string QueryOfLength(size_t nTotal) {
    std::string s = "$PQDUQ,MSG,0,200,";
    s += std::string(nTotal - s.size() - 5, 'x');
    return AppendNmeaChecksum(s);
}

// Runs on the consumer thread while the ring's block must still exist, and checks that the task
// points at that very block and not at a copy. The done flag is set last, so a free during the
// handler would be recorded as too early.
int WatchingHandler(CmdMsgHandler*, CmdTaskT* pTask) {
    EXPECT_FALSE(g_bWatchedFreed.load());
    EXPECT_EQ(static_cast<const void*>(pTask->pData), g_pWatched.load());
    HandlerLogC::Get().Add(*pTask);
    g_bHandlerDone.store(true);
    return 0;
}

class HCXCmdDispatcherCThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (druvtest::RanInOwnProcess()) {
            GTEST_SKIP() << "run in a process of its own";
        }
    }
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    // Members are initialised in the order of declaration, so the device root and the virtual
    // clock exist before the queue is fetched; keep this one last.
    HCXCmdDispatcherC* m_pQueue = HCXCmdDispatcherC::getInstance();
};

TEST_F(HCXCmdDispatcherCThreads, HeapBlockIsFreedAfterHandleMsg) {
    Row("MSG").pfnQuery = WatchingHandler;
    m_pQueue->Start();
    const std::string sLong = QueryOfLength(2048);
    // 2048 characters and the terminating zero make 2049 bytes, the block size expected for a text
    // pushed with length -1.
    g_nWatchedSize.store(2049);
    ASSERT_EQ(m_pQueue->pushToBuffer(sLong.c_str(), nullptr, -1), 1);
    ASSERT_NE(g_pWatched.load(), nullptr);
    ASSERT_TRUE(m_oClock.Settle());
    const auto vSeen = HandlerLogC::Get().Take();
    ASSERT_EQ(vSeen.size(), 1u);
    // The log holds a copy of the text, so it can be compared after the block is gone.
    EXPECT_EQ(vSeen[0].sText, sLong);
    EXPECT_TRUE(g_bWatchedFreed.load());
    EXPECT_TRUE(g_bFreedAfterHandler.load());
}

TEST_F(HCXCmdDispatcherCThreads, OneConsumerHandlesEverySentenceOnceInOrder) {
    // The map has to be written before Init(), since COM8 has to be bound to a line for the link
    // to start.
    remotetest::WritePortMap("COM8: sim:bt\n");
    Row("MSG").pfnQuery = remotetest::TestHandler;
    BTComm* pBT = BTComm::getInstance();
    platform::DebugCapture oCapture;
    ASSERT_TRUE(pBT->Init());
    ASSERT_TRUE(pBT->Start());
    // A second Start() succeeds too, but must not create another consumer; the log is searched
    // below for a second thread line.
    ASSERT_TRUE(pBT->Start());
    ASSERT_TRUE(m_oClock.Settle());
    const std::string sLog = oCapture.Text();
    const size_t nFirst = sLog.find("HCXCmdDispatcher::m_hThread=");
    ASSERT_NE(nFirst, std::string::npos);
    EXPECT_EQ(sLog.find("HCXCmdDispatcher::m_hThread=", nFirst + 1), std::string::npos);

    std::vector<std::string> vSent;
    for (int i = 0; i < 10; ++i) {
        // Lengths of 30 to 39 make the ten sentences differ, so a swapped, lost or repeated one
        // shows up in the comparison.
        vSent.push_back(QueryOfLength(30 + static_cast<size_t>(i)));
        ASSERT_EQ(m_pQueue->pushToBuffer(vSent.back().c_str(), nullptr, -1), 1);
    }
    ASSERT_TRUE(m_oClock.Settle());
    std::vector<std::string> vHandled;
    for (const auto& o : HandlerLogC::Get().Take()) {
        vHandled.push_back(o.sText);
    }
    EXPECT_EQ(vHandled, vSent);
}

TEST_F(HCXCmdDispatcherCThreads, DrainedRingResetsTheEventAndTheConsumerWaits) {
    Row("MSG").pfnQuery = remotetest::TestHandler;
    m_pQueue->Start();
    auto pEvent = platform::Event::OpenNamed("dispatch_buffer", true, false);
    const std::string s = QueryOfLength(40);
    ASSERT_EQ(m_pQueue->pushToBuffer(s.c_str(), nullptr, -1), 1);
    ASSERT_TRUE(m_oClock.Settle());
    // An event left set after the ring was emptied would keep waking the consumer. The second push
    // below shows that the reset does not lose the next wake-up.
    EXPECT_FALSE(pEvent->IsSet());
    EXPECT_EQ(HandlerLogC::Get().Take().size(), 1u);
    ASSERT_EQ(m_pQueue->pushToBuffer(s.c_str(), nullptr, -1), 1);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(HandlerLogC::Get().Take().size(), 1u);
}

// Holds the consumer in each sentence it handles until the test lets one more go, or all of them.
platform::Event g_oStep(false, false);
std::atomic<bool> g_bStepping{true};

int SteppedHandler(CmdMsgHandler* pHandler, CmdTaskT* pTask) {
    (void)remotetest::TestHandler(pHandler, pTask);
    if (g_bStepping) {
        (void)platform::WaitOne(g_oStep, platform::kInfinite);
    }
    return 0;
}

// "$PQDUQ,MSG,0,200,<tag>*hh\r\n".
std::string TaggedQuery(const std::string& sTag) { return AppendNmeaChecksum("$PQDUQ,MSG,0,200," + sTag); }

class ClientLinksFlood : public remotetest::LinksFixture {
protected:
    // Lets the link readers take what arrived.
    void Pass() {
        for (int i = 0; i < 5; ++i) {
            m_oClock.Advance(50);
        }
    }
    // Lets the consumer end the sentence it holds and take the next one.
    void Step(std::vector<remotetest::SeenTaskT>& vSeen) {
        g_oStep.Set();
        const size_t nBefore = vSeen.size();
        ASSERT_TRUE(druvtest::WaitUntil([&] {
            for (remotetest::SeenTaskT& o : HandlerLogC::Get().Take()) {
                vSeen.push_back(std::move(o));
            }
            return vSeen.size() > nBefore;
        }));
    }
};

// The cable floods the queue while the consumer is held; the Bluetooth client then sends one-shots
// one at a time, each once the one before was handled, as field software does.
TEST_F(ClientLinksFlood, TheQuietLinkIsServedAfterOneSentenceOfTheFloodingLink) {
    Row("MSG").pfnQuery = SteppedHandler;
    StartLinks();
    ConnectBT();
    platform::DebugCapture oCapture;
    std::string sFlood;
    for (int i = 0; i < 400; ++i) {
        sFlood += TaggedQuery("u" + std::to_string(i));
    }
    ASSERT_TRUE(m_pUARTLine->Write(sFlood));
    Pass();

    // The consumer holds the first flood sentence.
    std::vector<remotetest::SeenTaskT> vSeen;
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        vSeen = HandlerLogC::Get().Take();
        return !vSeen.empty();
    }));
    std::vector<std::string> vSent;
    for (int i = 0; i < 5; ++i) {
        vSent.push_back(TaggedQuery("b" + std::to_string(i)));
        ASSERT_TRUE(m_pBTLine->Write(vSent.back()));
        Pass();
        // The sentence in hand ends; at most one flood sentence comes before the one-shot.
        size_t nFloodSince = 0;
        do {
            Step(vSeen);
            ASSERT_FALSE(HasFatalFailure());
        } while (vSeen.back().pSource != remotetest::Source(m_pBT) && ++nFloodSince <= 1);
        EXPECT_LE(nFloodSince, 1u) << vSent.back();
    }
    g_bStepping = false;
    g_oStep.Set();
    Pass();
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        for (remotetest::SeenTaskT& o : HandlerLogC::Get().Take()) {
            vSeen.push_back(std::move(o));
        }
        return vSeen.size() >= 5 + 1 + HCXCmdDispatcherC::kRingSize;
    }));
    Pass();
    for (remotetest::SeenTaskT& o : HandlerLogC::Get().Take()) {
        vSeen.push_back(std::move(o));
    }

    std::vector<std::string> vQuiet;
    for (const remotetest::SeenTaskT& o : vSeen) {
        if (o.pSource == remotetest::Source(m_pBT)) {
            vQuiet.push_back(o.sText);
        }
    }
    EXPECT_EQ(vQuiet, vSent);
    // The flood, alone when it came, kept the whole ring (and the one being handled when the ring
    // filled, when the consumer took it late) and lost the rest, with one line for the burst.
    const size_t nFlood = vSeen.size() - vQuiet.size();
    EXPECT_GE(nFlood, 1u + HCXCmdDispatcherC::kRingSize);
    EXPECT_LE(nFlood, 2u + HCXCmdDispatcherC::kRingSize);
    EXPECT_EQ(druvtest::Count(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer source "), 1u);
}

}  // namespace
