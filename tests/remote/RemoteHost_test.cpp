// End to end: druv-host as a child process, field software on its "TTY3:" and "COM8:" ptys.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "TestSupport.h"

namespace {

const std::string kQuery = "$PQDUQ,XYZ,0,200*34\r\n";
const std::string kAck = "$PQDUR,ACK,XYZ,3*4F\r\n";

// Reads from fd until sText has arrived or nRealMs passed; returns everything read.
std::string ReadFor(int fd, const std::string& sText, int nRealMs) {
    std::string sGot;
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nRealMs);
    while (sGot.find(sText) == std::string::npos) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now()).count();
        pollfd oPoll{fd, POLLIN, 0};
        if (nLeft <= 0 || poll(&oPoll, 1, static_cast<int>(nLeft)) <= 0) {
            break;
        }
        char acBuf[256];
        const ssize_t n = read(fd, acBuf, sizeof acBuf);
        if (n <= 0) {
            break;
        }
        sGot.append(acBuf, static_cast<size_t>(n));
    }
    return sGot;
}

// druv-host with its standard output on a pipe and its standard error in a file.
class HostC {
public:
    HostC(const std::string& sRoot, const std::string& sErrPath) {
        int anPipe[2];
        if (pipe(anPipe) != 0) {
            return;
        }
        m_nPid = fork();
        if (m_nPid == 0) {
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
    ~HostC() {
        if (m_nPid > 0) {
            kill(m_nPid, SIGTERM);
            (void)ReadFor(m_nOut, "druv-host: stopped\n", 30000);
            int nStatus = 0;
            (void)waitpid(m_nPid, &nStatus, 0);
        }
        if (m_nOut >= 0) {
            close(m_nOut);
        }
    }
    HostC(const HostC&) = delete;
    HostC& operator=(const HostC&) = delete;

    bool WaitReady() {
        m_sOut += ReadFor(m_nOut, "druv-host: ready", 60000);
        return m_sOut.find("druv-host: ready") != std::string::npos;
    }
    [[nodiscard]] const std::string& Output() const { return m_sOut; }

private:
    pid_t m_nPid = -1;
    int m_nOut = -1;
    std::string m_sOut;
};

// The client side of a pty, raw, as a terminal program of the field software would set it.
class ClientC {
public:
    explicit ClientC(const std::string& sPath) : m_fd(open(sPath.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            (void)tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~ClientC() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    ClientC(const ClientC&) = delete;
    ClientC& operator=(const ClientC&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    // Sends the query and returns what came back within nRealMs (stopping at the acknowledgement).
    std::string Ask(const std::string& sQuery, int nRealMs = 10000) {
        if (write(m_fd, sQuery.data(), sQuery.size()) != static_cast<ssize_t>(sQuery.size())) {
            return "write failed";
        }
        return ReadFor(m_fd, kAck, nRealMs);
    }
    // Whatever arrives within nRealMs.
    std::string Drain(int nRealMs) { return ReadFor(m_fd, "\x01never", nRealMs); }

private:
    int m_fd;
};

TEST(RemoteHost, QueriesOnTheClientPtysAreAcknowledged) {
    druvtest::TempDir oRoot;
    const std::string sErrPath = oRoot.Path() + "/host.stderr";
    HostC oHost(oRoot.Path(), sErrPath);
    ASSERT_TRUE(oHost.WaitReady()) << oHost.Output() << druvtest::ReadHostFile(sErrPath);

    {
        ClientC oCable(oRoot.Path() + "/dev/TTY3");
        ASSERT_TRUE(oCable.IsOpen());
        EXPECT_EQ(oCable.Ask(kQuery), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oCable.Drain(300), "");
    }
    // A Bluetooth client connects by opening the pty (carrier up), disconnects by closing it and
    // is answered again when it comes back.
    for (int nVisit = 0; nVisit < 2; ++nVisit) {
        SCOPED_TRACE(nVisit);
        ClientC oBluetooth(oRoot.Path() + "/dev/COM8");
        ASSERT_TRUE(oBluetooth.IsOpen());
        EXPECT_EQ(oBluetooth.Ask(kQuery), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oBluetooth.Drain(300), "");
    }
}

}  // namespace
