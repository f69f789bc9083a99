/*
 * Gives each test a device root, a process-wide virtual clock and a scripted board peer, and runs
 * blocking calls on a second thread while the calling thread moves the clock. SetUp writes the
 * port map before it touches the configuration database or the command handler. StartBoardLink is
 * a separate step, so a test that needs no link leaves m_pLink null and TearDown then stops only
 * the peer.
 */
#include "LinkTestFixture.h"

#include <filesystem>
#include <fstream>

#include "gnss/GPSDataComC.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

namespace linktest {

namespace {
// One clock for the process (each test runs in its own), reachable until the end.
platform::VirtualClock* ProcessClock() {
    static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
    return s_pClock;
}
}  // namespace

void LinkFixture::SetUp() {
    if (druvtest::RanInOwnProcess()) {
        GTEST_SKIP() << "run in a process of its own";
    }
    std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
    // The temporary stream closes at the end of the statement, so the port map is complete on disk
    // before the singletons below are created.
    std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY2: sim:board\nTTY4: sim:board\nTTY3: sim:uart\n";
    m_pClock = ProcessClock();
    (void)ConfigDatabaseC::getInstance();
    m_pHandler = CmdMsgHandler::getInstance();
    m_pBoard = std::make_unique<BoardPeerC>("TTY2:");
}

void LinkFixture::TearDown() {
    // A skipped SetUp returned before m_pBoard was made, so the stop below would go through a null
    // pointer.
    if (IsSkipped()) {
        return;
    }
    // Both ends stop on the virtual clock: their waits end only as it advances.
    (void)RunAdvancing([this] {
        if (m_pLink != nullptr) {
            EXPECT_TRUE(m_pLink->Stop());
        }
        m_pBoard->Stop();
    });
}

void LinkFixture::StartBoardLink() {
    m_pLink = GPSDataComC::GetInstance();
    ASSERT_TRUE(m_pLink->Init());
    // The peer runs before the link starts, so whatever the link sends finds a board that answers.
    m_pBoard->Start();
    ASSERT_TRUE(m_pLink->Start());
    Advance(100);
}

uint64_t LinkFixture::RunAdvancing(const std::function<void()>& fn, uint64_t nLimitMs) {
    std::atomic<bool> bDone{false};
    platform::Thread oThread;
    const uint64_t nStart = m_pClock->Now();
    EXPECT_TRUE(oThread.Start([&] {
        fn();
        bDone.store(true);
    }));
    (void)m_pClock->Settle();
    while (!bDone.load() && m_pClock->Now() - nStart < nLimitMs) {
        m_pClock->Advance(10);
    }
    EXPECT_TRUE(bDone.load()) << "still running after " << nLimitMs << " ms";
    (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
    return m_pClock->Now() - nStart;
}

void LinkFixture::Advance(uint64_t nMs) { m_pClock->Advance(nMs); }

}  // namespace linktest
