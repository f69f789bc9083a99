#pragma once
// Checksums and checks of the "$PQDU" sentence protocol and of NMEA sentences, shared by the
// sentence framers, the command handlers and the output builders. Pure functions: no state, no
// logging; any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/StringC.h"

// The sentence followed by "*", the upper-case "%02X" XOR of every byte after its first (the
// "$") and "\r\n". A sentence of 0 or 1 bytes sums to 0.
[[nodiscard]] std::string AppendNmeaChecksum(std::string_view sSentence);

// True when the bytes are a well-formed, correctly summed "$PQDU" sentence:
//   $PQDUQ,ZDA,4,4*hh\r\n    head "$PQDUQ," / "$PQDUS," / "$PQDUR,", "*" five bytes before the end,
//                            hh = upper-case XOR of the bytes from index 1 up to the "*";
//                            the last two bytes (normally "\r\n") are not examined.
// nLength > 0: that many bytes; nLength < 0: the NUL-terminated text at pData; 0 or a null
// pointer: false. Fewer than 10 bytes: false.
[[nodiscard]] bool IsValidProtocolSentence(const char* pData, int32_t nLength);

// "%02X" of the XOR of the bytes from nStart to the end of the text; "00" for an empty range.
[[nodiscard]] std::string NmeaChecksumHex(std::string_view sText, size_t nStart);

// "%02X" of the XOR of nCount bytes; an empty text for a null pointer.
[[nodiscard]] std::string BufferChecksumHex(const char* pData, size_t nCount);

// True when the text's decimal value (as atoi reads it) is an output selector: 0-5, 100, 101,
// 102 or 254.
[[nodiscard]] bool IsValidPortCode(const StringC& sText);
