#pragma once
// Splitting of a received byte buffer at a delimiter, used by the sentence framers of the
// Bluetooth and UART links (mode 1 at "$PQDU") and by the board-output splitter. Pure function.

#include <cstdint>
#include <vector>

// One piece of the caller's buffer; the bytes are not owned.
struct ByteRangeT {
    const char* pData = nullptr;
    uint32_t nLength = 0;
};

// Splitting modes; any other value splits as SPLIT_KEEP_AFTER.
constexpr int SPLIT_DROP = 0;         // pieces between delimiters, delimiters and empty pieces dropped
constexpr int SPLIT_KEEP_BEFORE = 1;  // each piece starts with its delimiter
constexpr int SPLIT_KEEP_AFTER = 2;   // each piece ends with its delimiter

// Splits nLength bytes at every occurrence of the nDelimiterLength-byte delimiter (each search
// starts behind the previous occurrence) into vPieces, which is emptied first:
//   mode 0: "A,,B," at ","          -> "A" "B"
//   mode 1: "x$PQDUa$PQDUb" at "$PQDU" -> "x" "$PQDUa" "$PQDUb"
//   mode 2: "a;b;" at ";" -> "a;" "b;"    "a;b" -> "a;" "b"
// In modes 1 and 2 the pieces cover the whole buffer; a buffer without the delimiter is one
// piece in every mode. Returns the number of pieces, 0 for a null pointer or a length or
// delimiter length below 1.
int SplitBuffer(const char* pData, int32_t nLength, const char* pDelimiter, int32_t nDelimiterLength, int nMode,
                std::vector<ByteRangeT>& vPieces);
