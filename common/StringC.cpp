#include "StringC.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kFormatBuffer = 2048;
constexpr size_t kFormatSafeBuffer = 1024;

// Plain range test, so the locale has no say and a negative char is harmless, unlike with
// std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// vsnprintf into a cleared buffer of nSize bytes; the count, or -1 when the output did not fit
// (glibc reports the length it needed) or the formatter failed.
int FormatInto(char* pBuffer, size_t nSize, const char* pszFormat, va_list ap) {
    // Clearing first leaves a terminated string even if the formatter fails, because format copies
    // the buffer whatever the result.
    std::memset(pBuffer, 0, nSize);
    int n = std::vsnprintf(pBuffer, nSize, pszFormat, ap);
    // A count equal to nSize fails too, since the terminator needs a byte: 2047 characters fit in
    // 2048 bytes, 2048 do not.
    if (n < 0 || static_cast<size_t>(n) >= nSize) {
        return -1;
    }
    return n;
}
}  // namespace

int StringC::toInt(int nBase, bool* pbOk) const {
    if (pbOk != nullptr) {
        *pbOk = true;
    }
    if (nBase == 10) {
        return std::atoi(m_sText.c_str());
    }
    if (nBase != 16 || m_sText.empty() || m_sText.size() > 8) {
        if (pbOk != nullptr) {
            *pbOk = false;
        }
        return 0;
    }
    // Unsigned, so the eighth digit can set the top bit and nPlace can wrap to 0 after it without
    // undefined behaviour. "1F" gives 15 * 1 + 1 * 16 = 31; "FFFFFFFF" gives -1 after the cast.
    uint32_t nSum = 0;
    uint32_t nPlace = 1;
    for (size_t i = m_sText.size(); i-- > 0;) {
        nSum += static_cast<uint32_t>(HexDigitToNibble(m_sText[i])) * nPlace;
        nPlace *= 16;
    }
    return static_cast<int>(nSum);
}

double StringC::toDouble() const { return std::atof(m_sText.c_str()); }

bool StringC::toDecimal(int32_t nMin, int32_t nMax, int32_t& nValue) const {
    const char* pBegin = m_sText.data();
    const char* pEnd = pBegin + m_sText.size();
    const char* pDigits = pBegin != pEnd && *pBegin == '-' ? pBegin + 1 : pBegin;
    if (pDigits == pEnd || !IsDigit(*pDigits)) {
        return false;
    }
    int64_t nRead = 0;
    const std::from_chars_result r = std::from_chars(pBegin, pEnd, nRead);
    if (r.ec != std::errc() || r.ptr != pEnd || nRead < nMin || nRead > nMax) {
        return false;
    }
    nValue = static_cast<int32_t>(nRead);
    return true;
}

void StringC::trim() {
    trimRight();
    trimLeft();
}

void StringC::trimLeft() {
    size_t n = m_sText.find_first_not_of(' ');
    // A text of spaces alone has no first other character, so its whole length is erased.
    m_sText.erase(0, n == std::string::npos ? m_sText.size() : n);
}

void StringC::trimRight() {
    size_t n = m_sText.find_last_not_of(' ');
    m_sText.erase(n == std::string::npos ? 0 : n + 1);
}

// One index moves through prefix, digits with a point, then exponent. In "-1.5e+3" the digit loop
// stops at index 4 on the "e", the sign is skipped, and the final "3" completes the number.
bool StringC::isNumeric() {
    trim();
    const std::string& s = m_sText;
    if (s.empty()) {
        return false;
    }
    size_t i = 0;
    bool bPoint = false;
    if (s[0] == '+' || s[0] == '-' || s[0] == '.') {
        // A digit must follow the prefix directly, so "-5" and ".5" pass but "-.5" does not.
        if (s.size() < 2 || !IsDigit(s[1])) {
            return false;
        }
        // A leading point uses up the single point allowed, so ".5.1" fails at the second one.
        bPoint = s[0] == '.';
        i = 1;
    }
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            continue;
        }
        if (s[i] == '.') {
            if (bPoint) {
                return false;
            }
            bPoint = true;
            continue;
        }
        break;
    }
    if (i == s.size()) {
        return true;
    }
    // Only an exponent letter with something after it may end the digit loop early: "5e" and "5x"
    // are both refused.
    if ((s[i] != 'e' && s[i] != 'E') || i + 1 == s.size()) {
        return false;
    }
    ++i;
    if (s[i] == '+' || s[i] == '-') {
        if (i + 1 == s.size()) {
            return false;
        }
        ++i;
    }
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) {
            return false;
        }
    }
    return true;
}

int StringC::format(const char* pszFormat, ...) {
    if (pszFormat == nullptr) {
        return -1;
    }
    char acBuffer[kFormatBuffer];
    va_list ap;
    va_start(ap, pszFormat);
    int n = FormatInto(acBuffer, sizeof(acBuffer), pszFormat, ap);
    va_end(ap);
    // Assigned only after formatting ends, so an argument may point into this object's own text.
    m_sText = acBuffer;
    return n;
}

int StringC::formatSafe(const char* pszFormat, ...) {
    if (pszFormat == nullptr) {
        return -1;
    }
    char acBuffer[kFormatSafeBuffer];
    va_list ap;
    va_start(ap, pszFormat);
    int n = FormatInto(acBuffer, sizeof(acBuffer), pszFormat, ap);
    va_end(ap);
    // An empty result also keeps the old text, so this method cannot be used to clear it.
    if (n > 0) {
        m_sText = acBuffer;
    }
    return n;
}

int StringC::fromInt(int nValue) { return format("%d", nValue); }

int StringC::fromDouble(double dValue, int nDecimals) {
    if (nDecimals < 0) {
        return format("%f", dValue);
    }
    // The precision is passed as an int ahead of the value: 3.14159 with 2 decimals gives "3.14".
    return format("%.*f", nDecimals, dValue);
}

void StringC::remove(char c) { std::erase(m_sText, c); }

void StringC::replaceAll(const std::string& sFrom, const std::string& sTo) {
    if (sFrom.empty()) {
        return;
    }
    size_t nPos = 0;
    while ((nPos = m_sText.find(sFrom, nPos)) != std::string::npos) {
        m_sText.replace(nPos, sFrom.size(), sTo);
        // Stepping over the inserted text keeps the loop finite when sTo contains sFrom, as in "a"
        // to "aa".
        nPos += sTo.size();
    }
}

std::wstring StringC::toStdWString() const {
    std::wstring w;
    w.reserve(m_sText.size());
    for (char c : m_sText) {
        // Going through unsigned char keeps byte 0xE9 as 0xE9 where char is signed, instead of
        // extending its sign.
        w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return w;
}

int StringC::toBytes(uint8_t* pBuffer, int nCapacity) const {
    return HexTextToBytes(m_sText.c_str(), pBuffer, nCapacity);
}

void StringC::fromBytes(const uint8_t* pBytes, int nCount) {
    if (pBytes == nullptr || nCount < 0) {
        m_sText.clear();
        return;
    }
    // The extra character is for the terminator that BytesToHexText writes; resize then drops it.
    // Two bytes take 5 characters and leave 4.
    std::string s(static_cast<size_t>(nCount) * 2 + 1, '\0');
    int n = BytesToHexText(pBytes, nCount, s.data(), static_cast<int>(s.size()));
    s.resize(static_cast<size_t>(n));
    m_sText = std::move(s);
}

int StringC::split(const std::string& sSeparator, std::vector<StringC>& vOut) const {
    vOut.clear();
    if (sSeparator.empty()) {
        vOut.emplace_back(m_sText);
        return 1;
    }
    size_t nPos = 0;
    for (;;) {
        size_t nFound = m_sText.find(sSeparator, nPos);
        if (nFound == std::string::npos) {
            if (nPos < m_sText.size() || m_sText.empty()) {
                vOut.emplace_back(m_sText.substr(nPos));
            }
            break;
        }
        vOut.emplace_back(m_sText.substr(nPos, nFound - nPos));
        nPos = nFound + sSeparator.size();
        // Stops when a separator ends the text: "a,b," gives "a" and "b", while ",a" still gives
        // an empty first element.
        if (nPos >= m_sText.size()) {
            break;
        }
    }
    return static_cast<int>(vOut.size());
}

std::vector<StringC> StringC::split(const std::string& sSeparator) const {
    std::vector<StringC> v;
    split(sSeparator, v);
    return v;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    const auto Fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Equal lengths also keep b[i] in range in the loop below.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

uint8_t HexDigitToNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 255;
}

char NibbleToHexDigit(uint8_t n) {
    if (n < 10) return static_cast<char>('0' + n);
    if (n < 16) return static_cast<char>('A' + n - 10);
    return '?';
}

int HexTextToBytes(const char* pszText, uint8_t* pOut, int nCapacity) {
    if (pszText == nullptr || pOut == nullptr) {
        return 0;
    }
    const size_t nLen = std::strlen(pszText);
    if (nLen < 2 || nLen % 2 != 0 || nCapacity < 0 || nLen / 2 > static_cast<size_t>(nCapacity)) {
        return 0;
    }
    for (size_t i = 0; i < nLen / 2; ++i) {
        pOut[i] = static_cast<uint8_t>((HexDigitToNibble(pszText[2 * i]) << 4) |
                                       HexDigitToNibble(pszText[2 * i + 1]));
    }
    return static_cast<int>(nLen / 2);
}

int BytesToHexText(const uint8_t* pBytes, int nCount, char* pszOut, int nCapacity) {
    if (pBytes == nullptr || pszOut == nullptr || nCount < 0 ||
        static_cast<int64_t>(nCapacity) <= 2 * static_cast<int64_t>(nCount)) {
        return 0;
    }
    for (int i = 0; i < nCount; ++i) {
        pszOut[2 * i] = NibbleToHexDigit(pBytes[i] >> 4);
        pszOut[2 * i + 1] = NibbleToHexDigit(pBytes[i] & 0x0F);
    }
    pszOut[2 * nCount] = '\0';
    return 2 * nCount;
}
