#pragma once
// Where the response packager's dispatch thread delivers board output: the command handler's
// board-output router for text items, its output functions for binary items, and the last ZDA
// sentence that the TPV builder decodes again. The command handler is the sink of the running
// system; tests give their own.
//
// handleGPSResponse and outputByType run on the packager's dispatch thread, getLastZDA on the
// command-port reader thread.

#include <string>

class BoardOutputSinkC {
public:
    BoardOutputSinkC() = default;
    BoardOutputSinkC(const BoardOutputSinkC&) = delete;
    BoardOutputSinkC& operator=(const BoardOutputSinkC&) = delete;
    virtual ~BoardOutputSinkC() = default;

    // One text item: a board line or an output sentence (zero-terminated). The result is not
    // examined.
    virtual int handleGPSResponse(const char* pszText) = 0;
    // One binary item of nLength bytes under its output name ("LOG", "RAW"). The result is not
    // examined.
    virtual int outputByType(const char* pszType, const char* pData, int nLength) = 0;
    // A copy of the last ZDA sentence ("" when none came yet).
    [[nodiscard]] virtual std::string getLastZDA() = 0;
};
