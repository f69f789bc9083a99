// gsm-modem-sim on a real pseudo-terminal, in real time: as a person's terminal program meets it,
// and as the modem's manager meets it with "COM2:" bound to the pty as a tty, where the identity
// is read but a dial fails at once (the dial-up has no channel to a modem in another process).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostProcessC.h"
#include "TestSupport.h"
#include "links/RasDialerMgr.h"
#include "platform/Debug.h"
#include "system/SwitchC.h"

extern char** environ;

namespace {

// The program on a pty at sPty with vFlags; ended with SIGTERM by the destructor.
class ModemProgramC {
public:
    ModemProgramC(const std::string& sPty, std::vector<std::string> vFlags) : m_vArgs(std::move(vFlags)) {
        m_vArgs.insert(m_vArgs.begin(), GSM_MODEM_SIM_PATH);
        m_vArgs.push_back("--pty");
        m_vArgs.push_back(sPty);
        std::vector<char*> vArgv;
        for (std::string& s : m_vArgs) {
            vArgv.push_back(s.data());
        }
        vArgv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_nPid, m_vArgs[0].c_str(), nullptr, nullptr, vArgv.data(), environ), 0);
        EXPECT_TRUE(druvtest::WaitUntil([&] { return std::filesystem::exists(sPty); }));
    }
    ~ModemProgramC() {
        EXPECT_EQ(::kill(m_nPid, SIGTERM), 0);
        int nStatus = 0;
        EXPECT_EQ(::waitpid(m_nPid, &nStatus, 0), m_nPid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    ModemProgramC(const ModemProgramC&) = delete;
    ModemProgramC& operator=(const ModemProgramC&) = delete;

private:
    std::vector<std::string> m_vArgs;
    pid_t m_nPid = -1;
};

TEST(GsmModemSimProgram, AnswersATerminalOnItsPty) {
    druvtest::TempDir oDir;
    const std::string sPty = oDir.Path() + "/modem";
    {
        ModemProgramC oProgram(sPty, {"--searching", "1", "--roaming", "--echo-crlf"});
        druvtest::PtyClientC oTerminal(sPty);
        ASSERT_TRUE(oTerminal.IsOpen());
        ASSERT_TRUE(oTerminal.Send("AT+CREG?\r"));
        EXPECT_EQ(oTerminal.ReadUntil("OK\r\n", 3000), "AT+CREG?\r\n+CREG: 0,2\r\n\r\nOK\r\n");
        ASSERT_TRUE(oTerminal.Send("AT+CREG?\r"));
        EXPECT_EQ(oTerminal.ReadUntil("OK\r\n", 3000), "AT+CREG?\r\n+CREG: 0,5\r\n\r\nOK\r\n");
        ASSERT_TRUE(oTerminal.Send("AT+CGSN\r"));
        EXPECT_EQ(oTerminal.ReadUntil("OK\r\n", 3000), "AT+CGSN\r\n356938035643809\r\n\r\nOK\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(sPty));
}

TEST(GsmModemSimProgram, IdentityOverATtyButNoDial) {
    druvtest::TempDeviceRoot oRoot;
    const std::string sPty = oRoot.Path() + "/modem";
    ModemProgramC oProgram(sPty, {"--bare-revision"});
    std::ofstream(oRoot.Path() + "/ports.conf") << "COM2: tty:" << sPty << "\n";
    RasDialerMgr* pMgr = RasDialerMgr::Instance();
    ASSERT_TRUE(pMgr->Init());
    ASSERT_TRUE(SwitchC::getInstance()->Init());
    // Start pauses 2000 ms after the power-on, in real time here.
    ASSERT_TRUE(pMgr->Start());
    std::string sSerial;
    std::string sRevision;
    EXPECT_TRUE(pMgr->GetCGSN(sSerial));
    EXPECT_TRUE(pMgr->GetCGMR(sRevision));
    EXPECT_EQ(sSerial, "356938035643809");
    EXPECT_EQ(sRevision, "REV1.2");

    platform::DebugCapture oDebug;
    EXPECT_FALSE(pMgr->Dialer(L"web")) << "the module is on: the dial is tried at once";
    EXPECT_NE(oDebug.Text().find("platform::Dial: no modem to dial: COM2: is bound to tty:" + sPty +
                                 ", which has no dial-up channel\n"),
              std::string::npos)
        << oDebug.Text();
    EXPECT_TRUE(pMgr->Stop());
}

}  // namespace
