#include "platform/Debug.h"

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
    bool bEcho = true;        // guarded by mtx
    std::string sCaptured;    // guarded by mtx
};

SinkT& Sink() {
    static SinkT* s_p = new SinkT();  // never destroyed: threads may log at exit
    return *s_p;
}

void WriteStderr(std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
        if (n <= 0) {
            return;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
}
}  // namespace

void DebugWrite(std::string_view sText) {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    if (sink.bCapturing) {
        sink.sCaptured.append(sText);
    }
    if (!sink.bCapturing || sink.bEcho) {
        WriteStderr(sText);
    }
}

void DebugWriteWide(std::wstring_view sText) { DebugWrite(WideToUtf8(sText)); }

void DebugPrintf(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    va_list ap2;
    va_copy(ap2, ap);
    char acSmall[512];
    int n = std::vsnprintf(acSmall, sizeof(acSmall), pszFormat, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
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
        va_start(ap, pszFormat);
        int n = std::vswprintf(vBuf.data(), vBuf.size(), pszFormat, ap);
        va_end(ap);
        if (n >= 0) {
            DebugWriteWide(std::wstring_view(vBuf.data(), static_cast<size_t>(n)));
            return;
        }
        if (vBuf.size() >= (1u << 20)) {
            return;
        }
        vBuf.resize(vBuf.size() * 4);
    }
}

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
    return sink.sCaptured;
}

void DebugCapture::Clear() {
    SinkT& sink = Sink();
    std::lock_guard<std::mutex> lk(sink.mtx);
    sink.sCaptured.clear();
}

}  // namespace platform
