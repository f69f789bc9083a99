#pragma once
// The debug output: one sink for printf-style and wide text; stderr by default, or a log file
// (druv-host writes one in the device root), capturable by tests, since many behaviours are
// defined by the exact line they print. Every control byte but CR and LF is written as an escape
// ("\x1b"), so that bytes from outside (a client's escape sequences) cannot act on a terminal.

#include <string>
#include <string_view>

namespace platform {

void DebugWrite(std::string_view sText);
void DebugWriteWide(std::wstring_view sText);
// printf-style; the text is written whole, however long.
void DebugPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintfWide(const wchar_t* pszFormat, ...);

// Sends the debug output to the end of the host file sHostPath (created when missing) and, when
// bEcho is set, to stderr too; an empty path sends it back to stderr alone. Returns false (the
// output unchanged) when the file cannot be opened.
[[nodiscard]] bool SetDebugLogFile(const std::string& sHostPath, bool bEcho);

// Collects everything written to the debug output for the life of the object (and, unless
// bEcho is false, still passes it to stderr).
class DebugCapture {
public:
    explicit DebugCapture(bool bEcho = false);
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    [[nodiscard]] std::string Text() const;
    void Clear();
};

}  // namespace platform
