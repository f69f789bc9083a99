/*
 * Reads decimal numbers from text that need not be zero-terminated; each index is compared with
 * the view's size before it is used.
 */
#include "gnss/FieldText.h"

#include <limits>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

int32_t FieldLeadingInt(std::string_view sText) {
    size_t i = 0;
    while (i < sText.size() && IsSpace(sText[i])) {
        ++i;
    }
    bool bNegative = false;
    if (i < sText.size() && (sText[i] == '+' || sText[i] == '-')) {
        bNegative = sText[i] == '-';
        ++i;
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    int64_t nValue = 0;
    for (; i < sText.size() && IsDigit(sText[i]); ++i) {
        nValue = nValue * 10 + (sText[i] - '0');
        // Holding the value at 2147483648 keeps a long run of digits from overflowing the 64-bit
        // sum, yet still lets both ends be reached: "99999999999" ends as 2147483647 and
        // "-99999999999" as -2147483648.
        if (nValue > kMax + 1) {
            nValue = kMax + 1;
        }
    }
    if (bNegative) {
        nValue = -nValue;
    }
    if (nValue > kMax) {
        return static_cast<int32_t>(kMax);
    }
    if (nValue < kMin) {
        return static_cast<int32_t>(kMin);
    }
    return static_cast<int32_t>(nValue);
}

int32_t FieldDigitPair(std::string_view sText, size_t nPos) {
    if (nPos >= sText.size() || !IsDigit(sText[nPos])) {
        return 0;
    }
    int32_t nValue = sText[nPos] - '0';
    if (nPos + 1 < sText.size() && IsDigit(sText[nPos + 1])) {
        nValue = nValue * 10 + (sText[nPos + 1] - '0');
    }
    return nValue;
}
