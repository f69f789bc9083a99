#pragma once
// One row of the command table: a sentence type with its board log, handlers and output function.

#include <cstdint>

class CmdMsgHandler;
struct CmdTaskT;

// A query or set handler: takes the handler object and the task that HandleMsg filled; its result
// is not examined.
using CmdHandlerFn = int (*)(CmdMsgHandler* pHandler, CmdTaskT* pTask);
// An output function: takes the handler object and one item of board output (a zero-terminated
// text whose length is ignored, or a binary block of nLength bytes). Text outputs return -1 for
// no text, else 0.
using CmdOutputFn = int (*)(CmdMsgHandler* pHandler, const char* pData, int nLength);

struct CmdEntryT {
    const char* pszType;      // the sentence type, "POS"
    const char* pszBoardLog;  // the board log it needs, "" for none
    CmdHandlerFn pfnQuery;    // for the letter "Q"; null when the type has no query
    CmdHandlerFn pfnSet;      // for any other letter; null when the type has no setting
    CmdOutputFn pfnOutput;    // null when the type has no periodic output
    uint32_t nId;
};
