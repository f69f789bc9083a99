#pragma once
// The debug output: one sink for printf-style and wide text; stderr by default, or a log file
// (druv-host writes one in the device root), capturable by tests, since many behaviours are
// defined by the exact line they print. Every control byte but CR and LF is written as an escape
// ("\x1b"), so that bytes from outside (a client's escape sequences) cannot act on a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

void DebugWrite(std::string_view sText);
void DebugWriteWide(std::wstring_view sText);
// printf-style; the text is written whole, however long.
void DebugPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintfWide(const wchar_t* pszFormat, ...);
// printf-style, as a line of its own: a new line is begun first when the output stands in the
// middle of one, and the line is ended when the text does not end it.
void DebugLine(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Names the run, as a line of its own: "==== <sRun> ====". Each log file that a rotation starts
// then begins with "==== <sRun>, continues <name>.1 ====", <name> being the log file's own name
// (druv.log.1 for druv.log), until the next SetDebugLogFile.
void DebugLogBanner(std::string_view sRun);

// How large the log file grows before it becomes the older copy beside it.
constexpr size_t kDebugLogMaxBytes = 10 * 1024 * 1024;

// Sends the debug output to the end of the host file sHostPath (created when missing) and, when
// bEcho is set, to stderr too; an empty path sends it back to stderr alone. A text that would
// take the file past nMaxBytes first renames it to sHostPath + ".1" (replacing an older one) and
// starts it anew, so the output keeps at most two files. Only the regular file opened here is
// renamed: when sHostPath is a symbolic link, a device or no longer that file, the output goes
// on into the file already open, without bound. Returns false (the output unchanged) when the
// file cannot be opened.
[[nodiscard]] bool SetDebugLogFile(const std::string& sHostPath, bool bEcho, size_t nMaxBytes = kDebugLogMaxBytes);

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
