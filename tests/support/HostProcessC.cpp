/*
 * Starts the host program with fork and exec and talks to it from the test, either through a pipe
 * on its standard output or as a raw client on a pseudo-terminal. Both classes read through the
 * free ReadUntil, which keeps one deadline over many small reads. HostProcessC collects all output
 * in m_sOut, so a text that arrived during an earlier call is found at once, while PtyClientC
 * starts with an empty buffer on each call.
 */
#include "HostProcessC.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace druvtest {

bool ReadUntil(int fd, const std::string& sText, int nRealMs, std::string& sGot) {
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nRealMs);
    while (sGot.find(sText) == std::string::npos) {
        // The time left is computed anew on each pass, so output that trickles in cannot stretch
        // the wait beyond nRealMs.
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now()).count();
        pollfd oPoll{fd, POLLIN, 0};
        if (nLeft <= 0 || poll(&oPoll, 1, static_cast<int>(nLeft)) <= 0) {
            return false;
        }
        char acBuf[512];
        const ssize_t n = read(fd, acBuf, sizeof acBuf);
        if (n <= 0) {
            return sGot.find(sText) != std::string::npos;
        }
        sGot.append(acBuf, static_cast<size_t>(n));
    }
    return true;
}

HostProcessC::HostProcessC(const std::string& sHostPath, const std::string& sRoot, const std::string& sErrPath,
                           const std::vector<std::string>& vArgs) {
    std::vector<std::string> vArgv = {sHostPath, "--root", sRoot};
    vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
    std::vector<char*> vPointers;
    for (std::string& s : vArgv) {
        // These pointers lead into the strings of vArgv, so they are taken only after the last
        // insert; a later one could move the strings.
        vPointers.push_back(s.data());
    }
    vPointers.push_back(nullptr);
    int anPipe[2];
    if (pipe(anPipe) != 0) {
        return;
    }
    m_nPid = fork();
    if (m_nPid == 0) {
        // Under the address sanitizer, the leak check's scan of the dynamic thread-local storage
        // of a loaded library crashes now and then in this toolchain's runtime; the check runs
        // without that interception.
        const char* pszLsan = std::getenv("LSAN_OPTIONS");
        // An existing setting is kept and extended: "a=1" becomes "a=1:intercept_tls_get_addr=0",
        // and an unset one gets no leading colon.
        const std::string sLsan = std::string(pszLsan != nullptr ? pszLsan : "") + (pszLsan != nullptr ? ":" : "") +
                                  "intercept_tls_get_addr=0";
        setenv("LSAN_OPTIONS", sLsan.c_str(), 1);
        // The write end must become standard output before both pipe descriptors are closed below.
        dup2(anPipe[1], STDOUT_FILENO);
        const int nErr = open(sErrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (nErr >= 0) {
            dup2(nErr, STDERR_FILENO);
            close(nErr);
        }
        close(anPipe[0]);
        close(anPipe[1]);
        execv(sHostPath.c_str(), vPointers.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and buffered output
        // copied from the test process.
        _exit(127);
    }
    // The parent must give up its write end, or reading would not see the end of the output when
    // the host exits.
    close(anPipe[1]);
    m_nOut = anPipe[0];
}

HostProcessC::~HostProcessC() {
    // After a successful Wait() the pid may belong to another process, so it is not signalled
    // again.
    if (m_nPid > 0 && !m_bReaped) {
        kill(m_nPid, SIGKILL);
        (void)Wait();
    }
    if (m_nOut >= 0) {
        close(m_nOut);
    }
}

bool HostProcessC::ReadUntil(const std::string& sText, int nRealMs) {
    return druvtest::ReadUntil(m_nOut, sText, nRealMs, m_sOut);
}

int HostProcessC::Wait() {
    int nStatus = 0;
    if (m_nPid <= 0 || waitpid(m_nPid, &nStatus, 0) != m_nPid) {
        return -1;
    }
    m_bReaped = true;
    return nStatus;
}

PtyClientC::PtyClientC(const std::string& sPath) : m_fd(open(sPath.c_str(), O_RDWR | O_NOCTTY)) {
    termios t{};
    if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
        // Raw mode turns off echo, line buffering and character translation, so bytes pass
        // unchanged both ways.
        cfmakeraw(&t);
        (void)tcsetattr(m_fd, TCSANOW, &t);
    }
}

PtyClientC::~PtyClientC() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool PtyClientC::Send(const std::string& sText) {
    return m_fd >= 0 && write(m_fd, sText.data(), sText.size()) == static_cast<ssize_t>(sText.size());
}

std::string PtyClientC::ReadUntil(const std::string& sText, int nRealMs) {
    std::string sGot;
    (void)druvtest::ReadUntil(m_fd, sText, nRealMs, sGot);
    return sGot;
}

// The six-byte marker is a text not expected in the stream, so the read goes on until the time is
// up or the other side closes.
std::string PtyClientC::Drain(int nRealMs) { return ReadUntil(std::string("\x01never", 6), nRealMs); }

}  // namespace druvtest
