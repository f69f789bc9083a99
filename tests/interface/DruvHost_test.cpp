#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "HostProcessC.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the host until it is ready, then until fnReady holds, then signals it.
void RunHostUntilSignal(const std::string& sRoot, int nSignal, const std::function<bool()>& fnReady = [] { return true; }) {
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_GT(oHost.Pid(), 0);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    EXPECT_TRUE(druvtest::WaitUntil(fnReady));
    ASSERT_EQ(kill(oHost.Pid(), nSignal), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n")) << oHost.Output();
    const int nStatus = oHost.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "status " << nStatus << "\n"
                                    << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sSignal = nSignal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(oHost.Output(),
              "druv-host: device root " + sRoot + "\n"
              "druv-host: Init done\n"
              "druv-host: Start done\n"
              "druv-host: Run done\n"
              "druv-host: field software connects to COM8: at " + sRoot + "/dev/COM8\n"
              "druv-host: field software connects to TTY3: at " + sRoot + "/dev/TTY3\n"
              "druv-host: ready (Ctrl-C to stop)\n"
              "druv-host: " + sSignal + " received\n"
              "druv-host: Stop done\n"
              "druv-host: Cleanup done\n"
              "druv-host: DestroyInstance done\n"
              "druv-host: stopped\n");
}

}  // namespace

TEST(DruvHost, FirstRunSeedsTheRootAndStopsCleanlyOnSigterm) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    // The card is mounted at start; the system thread makes its folders soon after.
    const fs::path pCard = fs::path(sRoot) / "Storage Card";
    RunHostUntilSignal(sRoot, SIGTERM, [&] {
        return fs::is_directory(pCard / "System") && fs::is_directory(pCard / "Static Files");
    });
    for (const char* pszVolume : {"Internal Memory", "Storage Card", "Hard Disk", "Windows", "Application Data"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(sRoot) / pszVolume)) << pszVolume;
    }
    EXPECT_TRUE(fs::exists(fs::path(sRoot) / "ports.conf"));
    EXPECT_TRUE(fs::exists(fs::path(sRoot) / "Internal Memory" / "Q7.db"));
}

TEST(DruvHost, SecondRunOnTheSameRootStopsOnSigint) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    RunHostUntilSignal(sRoot, SIGTERM);
    const std::string sPorts = druvtest::ReadHostFile(sRoot + "/ports.conf");
    RunHostUntilSignal(sRoot, SIGINT);
    EXPECT_EQ(druvtest::ReadHostFile(sRoot + "/ports.conf"), sPorts);
}
