#pragma once
// One received request or periodic-output subscription of the remote protocol. HandleMsg fills
// one for every sentence it accepts and hands it to the row's handler; the task list keeps copies
// of the subscriptions in its pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringC.h"

struct CmdTaskT {
    uint32_t nId = 0;             // id of the command-table row
    uint32_t nKey = 0;            // the letter's character code + id x 256; one-shot tasks use 'I'
    std::string sText;            // the whole sentence as received, with checksum and line end
    std::string sType;            // the sentence type ("POS")
    int32_t nSelector = 0;        // PORT_ID output selector: field 0 of a query, 255 otherwise
    int32_t nRate = 0;            // rate code: field 1 of a query, field 0 of the LOG setting, else 0
    void* pSource = nullptr;      // the link the request came from, or null for an internal one
    int32_t nCounter = 0;         // outputs skipped since the last one delivered
    float fPeriod = 0.0f;         // seconds between the task's outputs
    int32_t nDecimation = 1;      // deliver every n-th output; 1 delivers all
    int32_t nSerialNumber = 0;    // number of the task's stored row (stored tasks only)
    const char* pszBoardLog = "";  // the row's board log name ("" for none)
    std::vector<StringC> vFields;  // the sentence's fields, numbered from 0 after the type
    int32_t nOutputState = 2;     // 2 when created; 1 pauses delivery
    char cLetter = 0;             // 'Q', 'S', 'R', or 'I' for a one-shot task
    const char* pData = nullptr;  // the queued bytes; valid only while the sentence is handled

    // A field that selects an action, a code or a rate is a strict number: a whole decimal number
    // (an optional "-" and digits, leading zeros allowed) from nMin to nMax. True with nValue set;
    // false, nValue unchanged, for anything else: empty, blanks, "+", letters, a point, an
    // exponent, a value out of the range however many digits it has.
    [[nodiscard]] static bool ReadNumber(std::string_view sText, int32_t nMin, int32_t nMax, int32_t& nValue) {
        return StringC(std::string(sText)).toDecimal(nMin, nMax, nValue);
    }
    // ReadNumber of field nIndex, read in place; false for a field the sentence does not have.
    [[nodiscard]] bool readNumber(size_t nIndex, int32_t nMin, int32_t nMax, int32_t& nValue) const {
        return nIndex < vFields.size() && vFields[nIndex].toDecimal(nMin, nMax, nValue);
    }
    // A code field: its strict value, or -1 (which no code of the protocol has) when it is not a
    // whole decimal number of 32 bits or is missing.
    [[nodiscard]] int32_t code(size_t nIndex) const {
        int32_t n = -1;
        return readNumber(nIndex, INT32_MIN, INT32_MAX, n) ? n : -1;
    }
    // A value field (a port number, a channel, a size) as atoi reads it; 0 when missing.
    [[nodiscard]] int32_t value(size_t nIndex) const {
        return nIndex < vFields.size() ? vFields[nIndex].toInt() : 0;
    }
};
