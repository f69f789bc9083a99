/*
 * Sends debug text to stderr, a log file, an in-memory capture or a mix of these. The print
 * functions format their arguments and pass the result to DebugWrite, which escapes it and then
 * picks the targets from one process-wide sink. SetDebugLogFile and DebugCapture change that sink
 * under the same mutex, so a change can't fall in the middle of a message.
 */
#include "platform/Debug.h"

#include <fcntl.h>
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
        // Made unsigned first: where char is signed, UTF-8 bytes from 0x80 up would be negative
        // and be escaped as control bytes. Byte 0x1b becomes the four characters \x1b.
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
}  // namespace

void DebugWrite(std::string_view sText) {
    const std::string sOut = Escaped(sText);
    SinkT& sink = Sink();
    // Held across the writes too, so that messages from several threads don't mix and the log
    // descriptor can't be closed under a writer.
    std::lock_guard<std::mutex> lk(sink.mtx);
    if (sink.bCapturing) {
        sink.sCaptured.append(sOut);
    }
    if (!sink.bCapturing || sink.bEcho) {
        if (sink.fdLog >= 0) {
            WriteAll(sink.fdLog, sOut);
        }
        if (sink.fdLog < 0 || sink.bLogEcho) {
            WriteAll(STDERR_FILENO, sOut);
        }
    }
}

bool SetDebugLogFile(const std::string& sHostPath, bool bEcho) {
    // An empty path gives -1, which sends the output back to stderr. The file is opened before the
    // sink is touched, so a failed open leaves the current log in place.
    const int fd = sHostPath.empty() ? -1 : ::open(sHostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && !sHostPath.empty()) {
        return false;
    }
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    if (sink.fdLog >= 0) {
        ::close(sink.fdLog);
    }
    sink.fdLog = fd;
    sink.bLogEcho = bEcho;
    return true;
}

void DebugWriteWide(std::wstring_view sText) { DebugWrite(WideToUtf8(sText)); }

void DebugPrintf(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    va_list ap2;
    // The first vsnprintf uses up ap, so the second pass needs its own copy; each way out must end
    // it.
    va_copy(ap2, ap);
    char acSmall[512];
    int n = std::vsnprintf(acSmall, sizeof(acSmall), pszFormat, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    // n leaves out the terminator: 511 characters still fit in the 512-byte buffer, while 512 take
    // the second pass with 513 bytes.
    if (static_cast<size_t>(n) < sizeof(acSmall)) {
        va_end(ap2);
        DebugWrite(std::string_view(acSmall, static_cast<size_t>(n)));
        return;
    }
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), pszFormat, ap2);
    va_end(ap2);
    s.resize(static_cast<size_t>(n));
    DebugWrite(s);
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
