#pragma once
// druv-host run as a child process for end-to-end tests, and a field-software client on one of
// its pseudo-terminals.

#include <sys/types.h>

#include <string>
#include <vector>

namespace druvtest {

// Reads from fd until sText has arrived, the other side closed, or nRealMs passed; appends what
// it read to sGot and returns whether sText is in it.
bool ReadUntil(int fd, const std::string& sText, int nRealMs, std::string& sGot);

// druv-host --root sRoot (then vArgs) with its standard output on a pipe and its standard error
// appended to sErrPath.
class HostProcessC {
public:
    HostProcessC(const std::string& sHostPath, const std::string& sRoot, const std::string& sErrPath,
                 const std::vector<std::string>& vArgs = {});
    ~HostProcessC();  // kills a host that is still running
    HostProcessC(const HostProcessC&) = delete;
    HostProcessC& operator=(const HostProcessC&) = delete;

    // Reads the host's output until it holds sText.
    bool ReadUntil(const std::string& sText, int nRealMs = 60000);
    // Waits for the host to end; its wait status, or -1.
    int Wait();
    [[nodiscard]] pid_t Pid() const { return m_nPid; }
    [[nodiscard]] const std::string& Output() const { return m_sOut; }

private:
    pid_t m_nPid = -1;
    int m_nOut = -1;
    bool m_bReaped = false;
    std::string m_sOut;
};

// The client side of a pty, raw, as a terminal program of the field software sets it. Opening it
// raises the carrier the library sees; closing it lowers it.
class PtyClientC {
public:
    explicit PtyClientC(const std::string& sPath);
    ~PtyClientC();
    PtyClientC(const PtyClientC&) = delete;
    PtyClientC& operator=(const PtyClientC&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] bool Send(const std::string& sText);
    // Everything read so far, after reading until sText arrived or nRealMs passed.
    std::string ReadUntil(const std::string& sText, int nRealMs);
    // Whatever arrives within nRealMs.
    std::string Drain(int nRealMs);

private:
    int m_fd;
};

}  // namespace druvtest
