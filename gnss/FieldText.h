#pragma once
// Number reading shared by the board-line classes: bounded views in, values out, never a read
// past the view.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The signed decimal integer at the start of the text, read as atoi reads it (leading white
// space, an optional sign, then digits); 0 when there is none. Values beyond the 32-bit range
// saturate at its ends.
[[nodiscard]] int32_t FieldLeadingInt(std::string_view sText);

// The two characters at nPos and nPos + 1 as a decimal number: 0 when the first is not a digit
// (or lies past the text), its value alone when only the first is a digit.
[[nodiscard]] int32_t FieldDigitPair(std::string_view sText, size_t nPos);
