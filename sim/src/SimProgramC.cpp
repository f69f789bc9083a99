/*
 * Carries a simulator program from its command-line options to open serial ports. AddLine collects
 * one line per device name, OpenLines turns the collected lines into a temporary port map and
 * opens each through the platform, and TakePort hands the open ports over. A program calls
 * BlockEndSignals before it starts threads and WaitForEndSignal once everything runs.
 */
#include "sim/SimProgramC.h"

#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Debug.h"
#include "platform/DevicePath.h"
#include "platform/PortMap.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

SimProgramC::SimProgramC(const char* pszName, const char* pszHelp) : m_sName(pszName), m_pszHelp(pszHelp) {}

int SimProgramC::Help() const {
    std::fputs(m_pszHelp, stdout);
    return 0;
}

// The result 2 serves as the exit code for a bad command line; uhf-radio-sim exits with 1 when a
// line or the radio fails to start.
int SimProgramC::Refuse(const std::string& sWhy) const {
    std::fprintf(stderr, "%s: %s\n", m_sName.c_str(), sWhy.c_str());
    std::fputs(m_pszHelp, stderr);
    return 2;
}

// A second line for the same device name is refused and the first one stays unchanged.
bool SimProgramC::AddLine(const std::string& sDeviceName, const std::string& sOption, const std::string& sValue) {
    if (m_mapLines.count(sDeviceName) != 0) {
        return false;
    }
    const bool bPty = sOption.rfind("--pty", 0) == 0;
    std::error_code ec;
    const fs::path pAbsolute = fs::absolute(sValue, ec);
    LineT& o = m_mapLines[sDeviceName];
    o.sOption = sOption;
    o.sValue = sValue;
    // The path is made absolute and normalised without following symbolic links: in /work/run,
    // "--pty ../t9" gives "pty:/work/t9". If the absolute path cannot be formed, the text is kept
    // as typed.
    o.sBinding = std::string(bPty ? "pty:" : "tty:") + (ec ? sValue : pAbsolute.lexically_normal().string());
    return true;
}

std::string SimProgramC::Binding(const std::string& sDeviceName) const {
    const auto it = m_mapLines.find(sDeviceName);
    return it == m_mapLines.end() ? std::string() : it->second.sBinding;
}

// New threads inherit this mask, so call it before the first one starts; otherwise a signal could
// end the process instead of waiting for sigwait.
void SimProgramC::BlockEndSignals() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SimProgramC::WaitForEndSignal() {
    const sigset_t set = EndSignals();
    int nSignal = 0;
    (void)sigwait(&set, &nSignal);
}

bool SimProgramC::LoadScratchMap() {
    std::error_code ec;
    std::string sRoot = (fs::temp_directory_path(ec) / (m_sName + ".XXXXXX")).string();
    // mkdtemp overwrites the six X in place, so sRoot names the new folder afterwards.
    if (ec || ::mkdtemp(sRoot.data()) == nullptr) {
        std::fprintf(stderr, "%s: cannot make a scratch folder under %s: %s\n", m_sName.c_str(),
                     fs::temp_directory_path(ec).c_str(), std::strerror(errno));
        return false;
    }
    platform::SetDeviceRoot(sRoot);
    {
        // The inner block closes the stream, so the map is fully written before LoadPortMap reads
        // it.
        std::ofstream out(platform::PortMapPath());
        for (const auto& [sDeviceName, o] : m_mapLines) {
            out << sDeviceName << " " << o.sBinding << "\n";
        }
    }
    // Read once: the lines open from this copy, so the folder may go now.
    std::string sError;
    const int nResult = platform::LoadPortMap(sError);
    fs::remove_all(sRoot, ec);
    if (nResult != platform::kSerialOpenOk) {
        std::fprintf(stderr, "%s: %s\n", m_sName.c_str(), sError.c_str());
        return false;
    }
    return true;
}

bool SimProgramC::OpenLines() {
    // A pseudo-terminal's link goes into a folder that is there: a mistyped path makes none.
    bool bOk = true;
    for (const auto& [sDeviceName, o] : m_mapLines) {
        // Both prefixes, "pty:" and "tty:", are four characters long, so substr(4) leaves the bare
        // path.
        const fs::path pFolder = fs::path(o.sBinding.substr(4)).parent_path();
        std::error_code ec;
        if (o.sBinding.rfind("pty:", 0) == 0 && !fs::is_directory(pFolder, ec)) {
            std::fprintf(stderr, "%s: %s %s: the folder %s does not exist\n", m_sName.c_str(), o.sOption.c_str(),
                         o.sValue.c_str(), pFolder.c_str());
            // The loop goes on, so one run reports every bad folder.
            bOk = false;
        }
    }
    if (!bOk || !LoadScratchMap()) {
        return false;
    }
    // The platform's reason for a failed open, in words; its own debug line, which speaks of
    // the scratch map, is kept off standard error.
    std::string sWhy;
    platform::SetSerialOpenFailureListener(
        [&sWhy](const std::string&, const std::string&, const std::string& sReason) { sWhy = sReason; });
    {
        const platform::DebugCapture oQuiet(false);
        for (auto& [sDeviceName, o] : m_mapLines) {
            sWhy.clear();
            o.pPort = platform::SerialPort::Open(sDeviceName);
            if (o.pPort == nullptr) {
                std::fprintf(stderr, "%s: %s %s: %s\n", m_sName.c_str(), o.sOption.c_str(), o.sValue.c_str(),
                             sWhy.empty() ? "cannot be opened" : sWhy.c_str());
                bOk = false;
            }
        }
    }
    // The listener refers to the local sWhy, so it must be removed before this method returns.
    platform::SetSerialOpenFailureListener(nullptr);
    return bOk;
}

// Ownership moves to the caller: a second call for the same name gives null, while Binding still
// answers.
std::unique_ptr<platform::SerialPort> SimProgramC::TakePort(const std::string& sDeviceName) {
    const auto it = m_mapLines.find(sDeviceName);
    return it == m_mapLines.end() ? nullptr : std::move(it->second.pPort);
}

}  // namespace sim
