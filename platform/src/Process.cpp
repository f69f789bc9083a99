/*
 * Starts programs in their own sessions, opens running processes by id and ends them with a
 * request that carries an exit code. Terminate queues SIGTERM with the code as its value. A
 * program started here begins with SIGTERM blocked, so an early request stays pending until
 * WaitForEndRequest has its handler in place. The end of a process is found by polling, and
 * SIGKILL follows when the grace time runs out.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/DevicePath.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {

namespace {
constexpr uint32_t kKillWaitMs = 2000;
constexpr auto kPollStep = std::chrono::milliseconds(2);

// Splits at runs of blanks.
std::vector<std::string> SplitAtBlanks(const std::string& sLine) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < sLine.size()) {
        // Blanks are skipped one by one, so runs of them yield no empty arguments: "a  b " gives
        // "a" and "b". Quotes have no special meaning.
        if (sLine[i] == ' ') {
            ++i;
            continue;
        }
        size_t j = sLine.find(' ', i);
        if (j == std::string::npos) {
            j = sLine.size();
        }
        v.push_back(sLine.substr(i, j - i));
        i = j;
    }
    return v;
}

// Our environment with DRUV_ROOT replaced by this process's device root.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> v;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
        if (std::string_view(*p).substr(0, 10) != "DRUV_ROOT=") {
            v.emplace_back(*p);
        }
    }
    v.push_back("DRUV_ROOT=" + DeviceRoot());
    return v;
}

// The pointers refer into the strings of v, so v must outlive them and stay unchanged. The closing
// null marks the end of the array for posix_spawn.
std::vector<char*> PointersOf(std::vector<std::string>& v) {
    std::vector<char*> vp;
    for (std::string& s : v) {
        vp.push_back(s.data());
    }
    vp.push_back(nullptr);
    return vp;
}

volatile sig_atomic_t g_bEndRequested = 0;
volatile sig_atomic_t g_nEndExitCode = 0;

void OnEndRequest(int, siginfo_t* pInfo, void*) {
    // The code is stored before the flag, so the waiting loop finds it once it sees the flag. Only
    // a signal sent with sigqueue carries a value; a plain kill gives exit code 0.
    g_nEndExitCode = (pInfo != nullptr && pInfo->si_code == SI_QUEUE) ? pInfo->si_value.sival_int : 0;
    g_bEndRequested = 1;
}
}  // namespace

bool StartProgram(std::wstring_view sDevicePath, std::wstring_view sCommandLine, ProcessInfoT& oInfo) {
    std::string sHostPath;
    if (!MapDevicePath(sDevicePath, sHostPath)) {
        return false;
    }
    struct stat st {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (::stat(sHostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(sHostPath.c_str(), X_OK) != 0) {
        return false;
    }
    std::vector<std::string> vArgs = SplitAtBlanks(WideToUtf8(sCommandLine));
    // The command line holds only the arguments; the program's own path goes in front as argv[0].
    vArgs.insert(vArgs.begin(), sHostPath);
    std::vector<std::string> vEnv = ChildEnvironment();
    std::vector<char*> vpArgs = PointersOf(vArgs);
    std::vector<char*> vpEnv = PointersOf(vEnv);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&fa) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return false;
    }
    // From here each step runs only while nErr is 0, so a failure falls through to the shared
    // clean-up below.
    int nErr = posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (nErr == 0) nErr = posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added, so stderr copies the stdout already opened on
    // /dev/null.
    if (nErr == 0) nErr = posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    if (nErr == 0) nErr = posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
#endif
    sigset_t setMask;
    sigset_t setDefault;
    sigemptyset(&setMask);
    sigaddset(&setMask, SIGTERM);  // the end request is held back until the program is ready
    // Signals ignored by this process would stay ignored in the child across exec; this puts them
    // back to their defaults.
    sigfillset(&setDefault);
    if (nErr == 0) nErr = posix_spawnattr_setsigmask(&attr, &setMask);
    if (nErr == 0) nErr = posix_spawnattr_setsigdefault(&attr, &setDefault);
    if (nErr == 0) {
        // The mask and the default set take effect only with their flags given here.
        nErr = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    pid_t pid = 0;
    if (nErr == 0) {
        nErr = posix_spawn(&pid, sHostPath.c_str(), &fa, &attr, vpArgs.data(), vpEnv.data());
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (nErr != 0 || pid <= 0) {
        return false;
    }
    oInfo.nProcessId = static_cast<uint32_t>(pid);
    return true;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

int WaitForEndRequest() {
    sigset_t setTerm;
    sigset_t setOld;
    sigemptyset(&setTerm);
    sigaddset(&setTerm, SIGTERM);
    // SIGTERM is blocked before the handler is installed and stays blocked after the return. A
    // signal arriving between the flag test and the wait therefore stays pending, and sigsuspend
    // unblocks it and sleeps in one atomic step, so no wake-up is lost.
    sigprocmask(SIG_BLOCK, &setTerm, &setOld);
    struct sigaction sa {};
    sa.sa_sigaction = OnEndRequest;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t setWait = setOld;
    // The old mask already blocks SIGTERM in a program begun by StartProgram, so it must be taken
    // out or the wait would never end.
    sigdelset(&setWait, SIGTERM);
    while (g_bEndRequested == 0) {
        sigsuspend(&setWait);  // lets SIGTERM in only while waiting
    }
    return g_nEndExitCode;
}

bool Process::Open(uint32_t nProcessId) {
    Close();
    // 0 and negative ids would address process groups.
    if (nProcessId == 0 || nProcessId > static_cast<uint32_t>(INT_MAX)) {
        return false;
    }
    const auto pid = static_cast<pid_t>(nProcessId);
    // Signal 0 sends nothing and only tests that the process exists and may be signalled.
    if (::kill(pid, 0) != 0) {
        return false;
    }
    m_nPid = pid;
    return true;
}

void Process::Close() {
    m_nPid = 0;
    m_bEnded = false;
    m_nExitStatus = -1;
}

// A successful waitpid reaps the child and can't be repeated, so the result is kept and later
// calls answer from it.
bool Process::PollEnded() {
    if (m_bEnded) {
        return true;
    }
    int nStatus = 0;
    const pid_t r = ::waitpid(m_nPid, &nStatus, WNOHANG);
    if (r == m_nPid) {
        m_bEnded = true;
        // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
        m_nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : -1;
        return true;
    }
    if (r < 0 && errno == ECHILD && ::kill(m_nPid, 0) != 0 && errno == ESRCH) {
        m_bEnded = true;  // not our child: gone, status unknown
        m_nExitStatus = -1;
        return true;
    }
    return false;
}

// Polls at least once, even with a time-out of 0. On false, nExitStatus is unchanged.
bool Process::Wait(uint32_t nTimeoutMs, int& nExitStatus) {
    if (!IsOpen()) {
        return false;
    }
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!PollEnded()) {
        if (std::chrono::steady_clock::now() >= tpEnd) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    nExitStatus = m_nExitStatus;
    return true;
}

// Gives 1 when the process ended after a signal sent here, and 0 when it was not open, had already
// ended, could not be signalled or outlived both waits.
int Process::Terminate(int nExitCode, uint32_t nGraceMs) {
    if (!IsOpen() || PollEnded()) {
        return 0;
    }
    union sigval v {};
    v.sival_int = nExitCode;
    if (::sigqueue(m_nPid, SIGTERM, v) != 0) {
        return 0;
    }
    int nStatus = 0;
    if (Wait(nGraceMs, nStatus)) {
        return 1;
    }
    if (::kill(m_nPid, SIGKILL) != 0) {
        return 0;
    }
    return Wait(kKillWaitMs, nStatus) ? 1 : 0;
}

}  // namespace platform
