/*
 * Runs an outside program for as long as an object lives. The constructor spawns it, Running()
 * polls it without blocking, and the destructor ends it and collects its exit status. They share
 * m_nPid, which stays -1 when nothing was started.
 */
#include "ChildProcessC.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>

extern char** environ;

namespace druvtest {

ChildProcessC::ChildProcessC(const std::vector<std::string>& vArgs) {
    std::vector<char*> vArgv;
    for (const std::string& s : vArgs) {
        // The pointers lead into vArgs itself, so its strings must stay unchanged until the spawn
        // call returns.
        vArgv.push_back(const_cast<char*>(s.c_str()));
    }
    vArgv.push_back(nullptr);
    posix_spawn_file_actions_t stActions;
    posix_spawn_file_actions_init(&stActions);
    posix_spawn_file_actions_addopen(&stActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&stActions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&m_nPid, vArgv[0], &stActions, nullptr, vArgv.data(), environ) != 0) {
        m_nPid = -1;
    }
    posix_spawn_file_actions_destroy(&stActions);
}

ChildProcessC::~ChildProcessC() {
    if (m_nPid > 0) {
        // A program that does not end on SIGTERM within a second is killed.
        ::kill(m_nPid, SIGTERM);
        int nStatus = 0;
        // A result of 0 means the child still runs; anything else ends the wait early.
        for (int i = 0; i < 100 && ::waitpid(m_nPid, &nStatus, WNOHANG) == 0; ++i) {
            ::usleep(10000);
        }
        if (::waitpid(m_nPid, &nStatus, WNOHANG) == 0) {
            ::kill(m_nPid, SIGKILL);
            (void)::waitpid(m_nPid, &nStatus, 0);
        }
    }
}

bool ChildProcessC::Running() const {
    int nStatus = 0;
    return m_nPid > 0 && ::waitpid(m_nPid, &nStatus, WNOHANG) == 0;
}

bool ProgramOnPath(const std::string& sName) {
    const char* pszPath = std::getenv("PATH");
    std::string sPath = pszPath != nullptr ? pszPath : "";
    size_t nStart = 0;
    while (nStart <= sPath.size()) {
        // The last entry has no colon after it, so find gives npos and min turns that into the end
        // of the string. For "/bin" nEnd is 4, nStart becomes 5 and the loop ends.
        const size_t nEnd = std::min(sPath.find(':', nStart), sPath.size());
        const std::string sFile = sPath.substr(nStart, nEnd - nStart) + "/" + sName;
        if (::access(sFile.c_str(), X_OK) == 0) {
            return true;
        }
        nStart = nEnd + 1;
    }
    return false;
}

}  // namespace druvtest
