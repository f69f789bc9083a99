#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// druv-host run as a child process with its standard output on a pipe.
class HostProcessC {
public:
    // The child's standard error goes to sErrPath.
    HostProcessC(const std::string& sRoot, const std::string& sErrPath) {
        int anPipe[2];
        if (pipe(anPipe) != 0) {
            return;
        }
        m_nPid = fork();
        if (m_nPid == 0) {
            // Under the address sanitizer, the leak check's scan of the dynamic thread-local
            // storage of a loaded library crashes now and then in this toolchain's runtime; the
            // check runs without that interception.
            const char* pszLsan = std::getenv("LSAN_OPTIONS");
            const std::string sLsan =
                std::string(pszLsan != nullptr ? pszLsan : "") + (pszLsan != nullptr ? ":" : "") +
                "intercept_tls_get_addr=0";
            setenv("LSAN_OPTIONS", sLsan.c_str(), 1);
            dup2(anPipe[1], STDOUT_FILENO);
            const int nErr = open(sErrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (nErr >= 0) {
                dup2(nErr, STDERR_FILENO);
                close(nErr);
            }
            close(anPipe[0]);
            close(anPipe[1]);
            execl(DRUV_HOST_PATH, DRUV_HOST_PATH, "--root", sRoot.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(anPipe[1]);
        m_nOut = anPipe[0];
    }
    ~HostProcessC() {
        if (m_nPid > 0 && !m_bReaped) {
            kill(m_nPid, SIGKILL);
            (void)Wait();
        }
        if (m_nOut >= 0) {
            close(m_nOut);
        }
    }
    HostProcessC(const HostProcessC&) = delete;
    HostProcessC& operator=(const HostProcessC&) = delete;

    // Reads the output until it holds sText or the child closed it.
    bool ReadUntil(const std::string& sText, int nRealMs = 60000) {
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nRealMs);
        while (m_sOut.find(sText) == std::string::npos) {
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                tpEnd - std::chrono::steady_clock::now()).count();
            pollfd oPoll{m_nOut, POLLIN, 0};
            if (nLeft <= 0 || poll(&oPoll, 1, static_cast<int>(nLeft)) <= 0) {
                return false;
            }
            char acBuf[512];
            const ssize_t n = read(m_nOut, acBuf, sizeof acBuf);
            if (n <= 0) {
                return m_sOut.find(sText) != std::string::npos;
            }
            m_sOut.append(acBuf, static_cast<size_t>(n));
        }
        return true;
    }
    // The exit status, or -1.
    int Wait() {
        int nStatus = 0;
        if (waitpid(m_nPid, &nStatus, 0) != m_nPid) {
            return -1;
        }
        m_bReaped = true;
        return nStatus;
    }
    [[nodiscard]] pid_t Pid() const { return m_nPid; }
    [[nodiscard]] const std::string& Output() const { return m_sOut; }

private:
    pid_t m_nPid = -1;
    int m_nOut = -1;
    bool m_bReaped = false;
    std::string m_sOut;
};

// Runs the host until it is ready, then until fnReady holds, then signals it.
void RunHostUntilSignal(const std::string& sRoot, int nSignal, const std::function<bool()>& fnReady = [] { return true; }) {
    const std::string sErrPath = sRoot + ".stderr";
    HostProcessC oHost(sRoot, sErrPath);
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
