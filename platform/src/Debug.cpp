#include "platform/Debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

#include "platform/Text.h"

namespace platform {

namespace {
struct SinkT {
    std::mutex mtx;
    bool bCapturing = false;  // guarded by mtx
    bool bEcho = true;        // guarded by mtx: a capture passes the text on
    int fdLog = -1;           // guarded by mtx: the log file, or -1 for stderr
    bool bLogEcho = false;    // guarded by mtx: with a log file, stderr too
    std::string sLogPath;     // guarded by mtx: the log file's path
    size_t nLogBytes = 0;     // guarded by mtx: the log file's size
    size_t nLogMaxBytes = 0;  // guarded by mtx: its bound
    bool bMidLine = false;    // guarded by mtx: the last text written did not end a line
    std::string sLogRun;      // guarded by mtx: the run's name, escaped, for the files a rotation starts
    std::string sCaptured;    // guarded by mtx
};

SinkT& Sink() {
    static SinkT* s_p = new SinkT();  // never destroyed: threads may log at exit
    return *s_p;
}

// A write may take only part of the text, so the loop goes on with the rest; on an error the
// remainder is dropped, as there is nowhere to report it.
void WriteAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n <= 0) {
            return;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
}

// The text with every control byte but CR and LF (and DEL) as "\xHH".
std::string Escaped(std::string_view sText) {
    static const char s_acHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(sText.size());
    for (char c : sText) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\r' && b != '\n') || b == 0x7f) {
            s += "\\x";
            s += s_acHex[b >> 4];
            s += s_acHex[b & 0x0f];
        } else {
            s += c;
        }
    }
    return s;
}

int OpenLog(const std::string& sPath, int nFlags) {
    return ::open(sPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | nFlags, 0644);
}

// Whether the log's path still names the regular file the log has open: not a symbolic link, and
// the same device and inode. Anything else there (a device, a link, a file put in its place) is
// never renamed: the rotation would move or replace something the log does not own.
bool PathIsTheOpenLog(const SinkT& sink) {
    struct stat stPath {};
    struct stat stOpen {};
    return ::lstat(sink.sLogPath.c_str(), &stPath) == 0 && S_ISREG(stPath.st_mode) &&
           ::fstat(sink.fdLog, &stOpen) == 0 && stPath.st_dev == stOpen.st_dev && stPath.st_ino == stOpen.st_ino;
}

// The first line of a file a rotation started: the run and the older copy it continues.
std::string ContinuationLine(const SinkT& sink) {
    const size_t nSlash = sink.sLogPath.rfind('/');
    const std::string sName = nSlash == std::string::npos ? sink.sLogPath : sink.sLogPath.substr(nSlash + 1);
    return "==== " + sink.sLogRun + ", continues " + Escaped(sName) + ".1 ====\n";
}

// Appends to the log file; a file that would pass its bound becomes the older copy first, and
// the new one begins with the run's name when there is one.
void WriteLogLocked(SinkT& sink, std::string_view s) {
    if (sink.nLogBytes > 0 && sink.nLogBytes + s.size() > sink.nLogMaxBytes) {
        if (!PathIsTheOpenLog(sink)) {
            // Written to without rotation; looked at again after another bound's worth.
            sink.nLogBytes = 0;
        } else {
            const std::string sOlder = sink.sLogPath + ".1";
            const int fd = ::rename(sink.sLogPath.c_str(), sOlder.c_str()) == 0 ? OpenLog(sink.sLogPath, O_EXCL) : -1;
            if (fd >= 0) {
                ::close(sink.fdLog);
                sink.fdLog = fd;
                sink.nLogBytes = 0;
                if (!sink.sLogRun.empty()) {
                    const std::string sLine = ContinuationLine(sink);
                    WriteAll(sink.fdLog, sLine);
                    sink.nLogBytes = sLine.size();
                }
            }
        }
    }
    WriteAll(sink.fdLog, s);
    sink.nLogBytes += s.size();
}

void WriteLocked(SinkT& sink, std::string_view sOut) {
    if (sOut.empty()) {
        return;
    }
    sink.bMidLine = sOut.back() != '\n';
    if (sink.bCapturing) {
        sink.sCaptured.append(sOut);
    }
    if (!sink.bCapturing || sink.bEcho) {
        if (sink.fdLog >= 0) {
            WriteLogLocked(sink, sOut);
        }
        if (sink.fdLog < 0 || sink.bLogEcho) {
            WriteAll(STDERR_FILENO, sOut);
        }
    }
}

// A whole line, begun on a new line when the output stands in the middle of one.
void WriteOwnLineLocked(SinkT& sink, std::string_view sLine) {
    if (sink.bMidLine) {
        WriteLocked(sink, "\n");
    }
    WriteLocked(sink, sLine);
}

// printf-style into a string.
std::string Formatted(const char* pszFormat, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    char acSmall[512];
    const int n = std::vsnprintf(acSmall, sizeof(acSmall), pszFormat, ap);
    if (n < 0) {
        va_end(ap2);
        return {};
    }
    if (static_cast<size_t>(n) < sizeof(acSmall)) {
        va_end(ap2);
        return std::string(acSmall, static_cast<size_t>(n));
    }
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), pszFormat, ap2);
    va_end(ap2);
    s.resize(static_cast<size_t>(n));
    return s;
}
}  // namespace

void DebugWrite(std::string_view sText) {
    const std::string sOut = Escaped(sText);
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    WriteLocked(sink, sOut);
}

bool SetDebugLogFile(const std::string& sHostPath, bool bEcho, size_t nMaxBytes) {
    const int fd = sHostPath.empty() ? -1 : OpenLog(sHostPath, 0);
    if (fd < 0 && !sHostPath.empty()) {
        return false;
    }
    struct stat st {};
    const size_t nSize = fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    if (sink.fdLog >= 0) {
        ::close(sink.fdLog);
    }
    sink.fdLog = fd;
    sink.bLogEcho = bEcho;
    sink.sLogPath = sHostPath;
    sink.nLogBytes = nSize;
    sink.nLogMaxBytes = nMaxBytes;
    sink.sLogRun.clear();
    // A file that ends in the middle of a line gets the next line of its own on a new one.
    char cLast = '\n';
    sink.bMidLine = nSize > 0 && ::pread(fd, &cLast, 1, static_cast<off_t>(nSize - 1)) == 1 && cLast != '\n';
    return true;
}

void DebugWriteWide(std::wstring_view sText) { DebugWrite(WideToUtf8(sText)); }

void DebugPrintf(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    const std::string s = Formatted(pszFormat, ap);
    va_end(ap);
    DebugWrite(s);
}

void DebugLine(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    std::string s = Formatted(pszFormat, ap);
    va_end(ap);
    if (s.empty() || s.back() != '\n') {
        s += '\n';
    }
    const std::string sOut = Escaped(s);
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    WriteOwnLineLocked(sink, sOut);
}

void DebugLogBanner(std::string_view sRun) {
    const std::string sOut = Escaped("==== " + std::string(sRun) + " ====\n");
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    // Named after its own line: a rotation that this line starts continues no run.
    WriteOwnLineLocked(sink, sOut);
    sink.sLogRun = Escaped(sRun);
}

void DebugPrintfWide(const wchar_t* pszFormat, ...) {
    // vswprintf reports only failure when the buffer is short, so grow until it fits.
    std::vector<wchar_t> vBuf(512);
    for (;;) {
        va_list ap;
        // Started afresh on each pass, because vswprintf consumes the list.
        va_start(ap, pszFormat);
        int n = std::vswprintf(vBuf.data(), vBuf.size(), pszFormat, ap);
        va_end(ap);
        if (n >= 0) {
            DebugWriteWide(std::wstring_view(vBuf.data(), static_cast<size_t>(n)));
            return;
        }
        // The sizes run 512, 2048, 8192 and so on up to 2097152, the last one tried. A format or
        // encoding error fails at each size as well, so this limit also ends the loop for it, and
        // the text is dropped.
        if (vBuf.size() >= (1u << 20)) {
            return;
        }
        vBuf.resize(vBuf.size() * 4);
    }
}

// Captures must not overlap: they share the one sink, so a second clears the first one's text, and
// the first to be destroyed ends capturing for both.
DebugCapture::DebugCapture(bool bEcho) {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    sink.bCapturing = true;
    sink.bEcho = bEcho;
    sink.sCaptured.clear();
}

DebugCapture::~DebugCapture() {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    sink.bCapturing = false;
    sink.bEcho = true;
    sink.sCaptured.clear();
}

std::string DebugCapture::Text() const {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    // Returns a copy made under the lock, since other threads may go on appending.
    return sink.sCaptured;
}

void DebugCapture::Clear() {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    sink.sCaptured.clear();
}

}  // namespace platform
