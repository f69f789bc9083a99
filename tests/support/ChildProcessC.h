#pragma once
// An outside program run by a test (an NTRIP caster, a relay), ended with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace druvtest {

class ChildProcessC {
public:
    // Starts the program found on PATH with its output discarded; Running() tells whether it did.
    explicit ChildProcessC(const std::vector<std::string>& vArgs);
    ~ChildProcessC();  // SIGTERM, SIGKILL after a second, then waits for it
    ChildProcessC(const ChildProcessC&) = delete;
    ChildProcessC& operator=(const ChildProcessC&) = delete;
    [[nodiscard]] bool Running() const;

private:
    pid_t m_nPid = -1;
};

// True when the program is found on PATH.
bool ProgramOnPath(const std::string& sName);

}  // namespace druvtest
