#include "platform/PortMap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/DevicePath.h"
#include "platform/SerialPort.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Ignores the case of ASCII letters only: "com2:" matches "COM2:", but "COM2" does not, as the
// colon is part of the name.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

// '\r' counts as blank, so a file with CRLF line ends parses like one with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Parses one non-blank, non-comment line; returns an error text, or "" with stBinding filled.
std::string ParseLine(std::string_view sLine, PortBindingT& stBinding) {
    // For "COM2: sim:gsm" the loop stops at 4; the name becomes "COM2:" with its colon, and "
    // sim:gsm" is left.
    size_t nName = 0;
    while (nName < sLine.size() && IsAlnum(sLine[nName])) {
        ++nName;
    }
    if (nName == 0 || nName >= sLine.size() || sLine[nName] != ':') {
        return "a device name of letters and digits ending in ':' must come first";
    }
    stBinding.sDeviceName = std::string(sLine.substr(0, nName + 1));
    std::string_view sRest = sLine.substr(nName + 1);
    // The line comes in trimmed, so a name with nothing after it ends here with an empty rest.
    if (sRest.empty() || (sRest.front() != ' ' && sRest.front() != '\t')) {
        return "blank expected after the device name";
    }
    sRest = Trim(sRest);
    // The first colon splits, so a path may hold more of them: "tty:/dev/a:b" gives "tty" and
    // "/dev/a:b".
    const size_t nColon = sRest.find(':');
    if (nColon == std::string_view::npos) {
        return "KIND:TARGET expected after the device name";
    }
    const std::string_view sKind = sRest.substr(0, nColon);
    const std::string_view sTarget = sRest.substr(nColon + 1);
    if (sKind == "tty") {
        stBinding.eBackEnd = PORT_BACKEND::PORT_TTY;
    } else if (sKind == "pty") {
        stBinding.eBackEnd = PORT_BACKEND::PORT_PTY;
    } else if (sKind == "sim") {
        stBinding.eBackEnd = PORT_BACKEND::PORT_SIM;
    } else {
        return "unknown kind \"" + std::string(sKind) + "\" (tty, pty or sim)";
    }
    if (sTarget.empty()) {
        return "empty target";
    }
    if (stBinding.eBackEnd == PORT_BACKEND::PORT_SIM) {
        for (char c : sTarget) {
            if (!IsAlnum(c) && c != '-' && c != '_') {
                return "a simulator name is letters, digits, '-' and '_'";
            }
        }
        stBinding.sTarget = std::string(sTarget);
    } else {
        fs::path p(sTarget);
        // A relative path counts from the device root, not from the working folder: with root
        // "/r", "dev/../x" becomes "/r/x".
        if (p.is_relative()) {
            p = fs::path(DeviceRoot()) / p;
        }
        stBinding.sTarget = p.lexically_normal().string();
    }
    return "";
}

// The map as LoadPortMap read it, for the device root it was read from.
struct HeldMapT {
    std::mutex mtx;
    bool bHeld = false;  // the rest guarded by mtx
    std::string sRoot;
    std::vector<PortBindingT> vBindings;
    std::string sError;
    int nResult = kSerialOpenNoMap;
};

HeldMapT& HeldMap() {
    static auto* s_p = new HeldMapT();  // never destroyed: ports may open at exit
    return *s_p;
}

int ReadPortMapFile(std::vector<PortBindingT>& vBindings, std::string& sError) {
    vBindings.clear();
    sError.clear();
    const std::string sPath = PortMapPath();
    // Read whole with the system's own error: a folder or an unreadable file is not an empty map.
    const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::string sText;
    int nError = fd < 0 ? errno : 0;
    for (char ac[4096]; fd >= 0;) {
        const ssize_t n = ::read(fd, ac, sizeof(ac));
        if (n <= 0) {
            nError = n < 0 ? errno : 0;
            break;
        }
        sText.append(ac, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (nError != 0) {
        sError = sPath + " cannot be read: " + std::error_code(nError, std::generic_category()).message();
        return kSerialOpenNoMap;
    }
    return ParsePortMap(sText, vBindings, sError);
}

}  // namespace

std::string PortMapPath() { return (fs::path(DeviceRoot()) / "ports.conf").string(); }

int ParsePortMap(std::string_view sText, std::vector<PortBindingT>& vBindings, std::string& sError) {
    vBindings.clear();
    sError.clear();
    int nLine = 0;
    while (!sText.empty()) {
        ++nLine;
        const size_t nEnd = sText.find('\n');
        // Without a final newline nEnd is npos, and substr then takes all that is left, so the
        // last line is parsed too.
        std::string_view sLine = Trim(sText.substr(0, nEnd));
        sText = nEnd == std::string_view::npos ? std::string_view() : sText.substr(nEnd + 1);
        if (sLine.empty() || sLine.front() == '#') {
            continue;
        }
        PortBindingT st;
        std::string sWhy = ParseLine(sLine, st);
        // A lookup returns the first match, so a second binding would go unnoticed. As case is
        // ignored, "com2:" after "COM2:" is refused as well.
        if (sWhy.empty() && FindPortBinding(vBindings, st.sDeviceName) != nullptr) {
            sWhy = st.sDeviceName + " is bound twice";
        }
        if (!sWhy.empty()) {
            sError = "ports.conf line " + std::to_string(nLine) + ": " + sWhy;
            vBindings.clear();
            return kSerialOpenBadMap;
        }
        vBindings.push_back(std::move(st));
    }
    return kSerialOpenOk;
}

int ReadPortMap(std::vector<PortBindingT>& vBindings, std::string& sError) {
    const std::string sRoot = DeviceRoot();
    {
        HeldMapT& st = HeldMap();
        std::lock_guard<std::mutex> lk(st.mtx);
        if (st.bHeld && st.sRoot == sRoot) {
            vBindings = st.vBindings;
            sError = st.sError;
            return st.nResult;
        }
    }
    return ReadPortMapFile(vBindings, sError);
}

int LoadPortMap(std::string& sError) {
    std::vector<PortBindingT> vBindings;
    const int nResult = ReadPortMapFile(vBindings, sError);
    HeldMapT& st = HeldMap();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.bHeld = true;
    st.sRoot = DeviceRoot();
    st.vBindings = std::move(vBindings);
    st.sError = sError;
    st.nResult = nResult;
    return nResult;
}

const PortBindingT* FindPortBinding(const std::vector<PortBindingT>& vBindings, std::string_view sDeviceName) {
    for (const PortBindingT& st : vBindings) {
        if (SameName(st.sDeviceName, sDeviceName)) {
            // Points into the caller's vector, so it holds only until that vector is changed or
            // destroyed.
            return &st;
        }
    }
    return nullptr;
}

std::string BindingText(const PortBindingT& stBinding) {
    const char* pszKind = stBinding.eBackEnd == PORT_BACKEND::PORT_TTY   ? "tty"
                          : stBinding.eBackEnd == PORT_BACKEND::PORT_PTY ? "pty"
                                                                         : "sim";
    return std::string(pszKind) + ":" + stBinding.sTarget;
}

bool WriteDefaultPortMap() {
    const std::string sPath = PortMapPath();
    std::error_code ec;
    // An existing file is kept whatever it holds, so edits survive; true says that a file is
    // there, not that it parses.
    if (fs::exists(sPath, ec)) {
        return true;
    }
    fs::create_directories(DeviceRoot(), ec);
    const std::string sDev = (fs::path(DeviceRoot()) / "dev").string();
    std::ofstream f(sPath, std::ios::binary | std::ios::trunc);
    f << "# Serial port map: one line per device, \"NAME KIND:TARGET\".\n"
         "#   tty:PATH  a serial device\n"
         "#   pty:PATH  a pseudo-terminal whose other side is linked at PATH\n"
         "#   sim:NAME  an in-process line to the simulator NAME\n"
         "TTY2: sim:board\n"
         "TTY4: sim:board\n"
         "COM2: sim:gsm\n"
         "TTY9: sim:radio\n"
      << "COM8: pty:" << sDev << "/COM8\n"
      << "TTY3: pty:" << sDev << "/TTY3\n";
    // Closing flushes the buffer, so a late write error such as a full disk still shows in the
    // result.
    f.close();
    return static_cast<bool>(f);
}

}  // namespace platform
