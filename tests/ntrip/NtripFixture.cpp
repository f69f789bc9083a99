#include "NtripFixture.h"

#include <filesystem>
#include <fstream>

#include "../gsm/DialUpRig.h"
#include "gnss/GPSDataCom2C.h"
#include "links/NtripCommC.h"
#include "links/NtripHandlerC.h"
#include "platform/Thread.h"
#include "store/ConfigDatabaseC.h"

namespace ntriptest {

void NtripFixture::SetUp() {
    TasksFixture::SetUp();
    if (IsSkipped()) {
        return;
    }
    // "TTY4:" on a line no simulator takes: the test is the board's correction port.
    std::ofstream(m_oRoot.Path() + "/ports.conf")
        << "TTY2: sim:testboard\nTTY4: sim:corrections\nCOM8: sim:bt\nTTY3: sim:cable\n" << gsmtest::kModemBinding;
    // The records live in the process's one store: every test starts from factory values.
    ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
    ASSERT_TRUE(gsmtest::BringUpDialUp([this](const std::function<void()>& fn) { RunAdvancing(fn); }));
    ASSERT_TRUE(GPSDataCom2C::GetInstance()->Init());
}

void NtripFixture::TearDown() {
    if (IsSkipped()) {
        return;
    }
    // A test's caster may have closed already: its error path pauses on the clock, and a
    // reconnect job it started is ended.
    RunAdvancing([] { (void)NtripHandlerC::GetInstance()->Close(false); });
    TasksFixture::TearDown();
}

void NtripFixture::Begin(const std::function<void()>& fn) {
    m_bDone.store(false);
    m_pThread = std::make_unique<platform::Thread>();
    ASSERT_TRUE(m_pThread->Start([this, fn] {
        fn();
        m_bDone.store(true);
    }));
}

bool NtripFixture::Join(uint32_t nRealMs) {
    const bool bDone = druvtest::WaitUntil([this] { return m_bDone.load(); }, nRealMs);
    (void)m_pThread->JoinOrDetach(bDone ? platform::kInfinite : 0);
    return bDone;
}

bool NtripFixture::RunReal(const std::function<void()>& fn, uint32_t nRealMs) {
    Begin(fn);
    return Join(nRealMs);
}

std::unique_ptr<druvtest::TcpPeerC> NtripFixture::AcceptAdvancing(druvtest::LoopbackServerC& oServer) {
    for (int i = 0; i < 200; ++i) {
        Advance(100);
        if (auto pPeer = oServer.Accept(20)) {
            return pPeer;
        }
    }
    return nullptr;
}

bool NtripFixture::OpenLink(uint16_t nPort) {
    bool bOpen = false;
    EXPECT_TRUE(RunReal([&] { bOpen = NtripCommC::GetInstance()->Open("127.0.0.1", nPort); }));
    return bOpen;
}

std::string ScriptedServerReply(const std::string& sRequest, const std::string& sTaken) {
    // "SOURCE <password> /<mountpoint>\r\n" (str2str sends the mountpoint without "/").
    const size_t nEnd = sRequest.find("\r\n");
    if (sRequest.rfind("SOURCE ", 0) != 0 || nEnd == std::string::npos) {
        return "";
    }
    const std::string sLine = sRequest.substr(7, nEnd - 7);
    const size_t nBlank = sLine.find(' ');
    const std::string sPassword = sLine.substr(0, nBlank);
    std::string sMount = nBlank == std::string::npos ? "" : sLine.substr(nBlank + 1);
    if (!sMount.empty() && sMount[0] == '/') {
        sMount.erase(0, 1);
    }
    if (sPassword != "pass") {
        return "ERROR - Bad Password\r\n\r\n";
    }
    if (sMount == sTaken) {
        return "ERROR - Mount Point Taken or Invalid\r\n\r\n";
    }
    return "OK\r\n";
}

}  // namespace ntriptest
