// The board's bring-up against the board simulator whose ports run at 9600 baud: the baud check
// of pass 239 brings it back. A binary of its own: its port map differs from the scripted board's.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "GnssLinkTestSupport.h"
#include "TestSupport.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/SimSerial.h"
#include "platform/StopRequest.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "sim/GnssBoardSimC.h"
#include "store/ConfigDatabaseC.h"

namespace {

using druvtest::Count;
using linktest::QueuedSentence;

// The board simulator on the board's ports, its ports at 9600 baud after a power cut.
class BoardAt9600 : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY2: sim:slowboard\nTTY4: sim:slowboard\n";
        static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
        m_pClock = s_pClock;
        platform::ClearStopRequest();
        (void)ConfigDatabaseC::getInstance();
        sim::BoardSettingsT st;
        st.nBaudRate = 9600;
        m_pBoard = std::make_unique<sim::GnssBoardSimC>(st);
        ASSERT_EQ(platform::RegisterSimSerialPeer("slowboard", *m_pBoard), platform::kSerialOpenOk);
        ASSERT_TRUE(m_pBoard->Start());
        ASSERT_TRUE(GPSDataComC::GetInstance()->Init());
    }
    void TearDown() override {
        Run([this] {
            EXPECT_TRUE(GPSDataComC::GetInstance()->Stop());
            m_pBoard->Stop();
        });
    }
    void Run(const std::function<void()>& fn) {
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        ASSERT_TRUE(oThread.Start([&] {
            fn();
            bDone.store(true);
        }));
        (void)m_pClock->Settle();
        for (uint64_t nMs = 0; !bDone.load() && nMs < 600000; nMs += 20) {
            m_pClock->Advance(20);
        }
        EXPECT_TRUE(bDone.load());
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock* m_pClock = nullptr;
    std::unique_ptr<sim::GnssBoardSimC> m_pBoard;
    platform::DebugCapture m_oDebug;
};

}  // namespace

TEST_F(BoardAt9600, IsRecoveredByTheBaudCheck) {
    Run([] { CmdMsgHandler::getInstance()->startGPSBoard(); });
    const std::string sText = m_oDebug.Text();
    EXPECT_EQ(Count(sText, "Try to checkBaudRate\r\n"), 1u);
    EXPECT_EQ(Count(sText, "Try to reboot EOM\r\n"), 0u);
    EXPECT_EQ(Count(sText, "receive OK :2\r\n"), 1u);
    // The baud check's own "serialconfig" is acknowledged at 115200 in pass 239: three passes more.
    EXPECT_NE(sText.find("Wait OK after 242 loops\r\n"), std::string::npos);
    EXPECT_FALSE(gszNvtVer.empty());
    EXPECT_NE(sText.find("Version Info:#VERSIONA,"), std::string::npos);
    EXPECT_EQ(QueuedSentence(), "$PQDUS,CNF,rover,1*69\r\n");
}
