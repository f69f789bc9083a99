// uhf-radio-sim on a real pseudo-terminal, in real time, as a person's terminal program meets it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostProcessC.h"
#include "TestSupport.h"

extern char** environ;

namespace {

// Guard times of one second around "+++" make this test take about three seconds.
TEST(UhfRadioSimProgram, AnswersATerminalOnItsPty) {
    druvtest::TempDir oDir;
    const std::string sPty = oDir.Path() + "/radio";
    std::string sProgram = UHF_RADIO_SIM_PATH;
    std::string sFlag = "--pty";
    char* apArgs[] = {sProgram.data(), sFlag.data(), const_cast<char*>(sPty.c_str()), nullptr};
    pid_t nPid = -1;
    ASSERT_EQ(::posix_spawn(&nPid, sProgram.c_str(), nullptr, nullptr, apArgs, environ), 0);
    ASSERT_TRUE(druvtest::WaitUntil([&] { return std::filesystem::exists(sPty); }));
    {
        druvtest::PtyClientC oTerminal(sPty);
        ASSERT_TRUE(oTerminal.IsOpen());
        // Data mode: nothing comes back, not even an echo.
        ASSERT_TRUE(oTerminal.Send("at\r"));
        EXPECT_EQ(oTerminal.Drain(1200), "");
        ASSERT_TRUE(oTerminal.Send("+++"));
        EXPECT_EQ(oTerminal.ReadUntil("\r\nNO CARRIER\r\nOK\r\n", 3000), "\r\nNO CARRIER\r\nOK\r\n");
        ASSERT_TRUE(oTerminal.Send("at\r"));
        EXPECT_EQ(oTerminal.ReadUntil("OK\r\n", 3000), "at\r\nOK\r\n");
        ASSERT_TRUE(oTerminal.Send("ATS131=3\r"));
        EXPECT_EQ(oTerminal.ReadUntil("OK\r\n", 3000), "ATS131=3\r\nOK\r\n");
        ASSERT_TRUE(oTerminal.Send("ATP0=\r"));
        EXPECT_EQ(oTerminal.ReadUntil("\r\n", 3000), "ATP0=\r\n");
        ASSERT_TRUE(oTerminal.Send("mqit%uv"));
        EXPECT_EQ(oTerminal.ReadUntil(": ", 3000), "Enter Channel Number (0 to 63): ");
    }
    ASSERT_EQ(::kill(nPid, SIGTERM), 0);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
    EXPECT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_FALSE(std::filesystem::exists(sPty));
}

}  // namespace
