#pragma once
// The program's narrow-text value type: a standard string with conversions to and from numbers,
// hexadecimal text and bytes, trimming, printf-style formatting, replacement and splitting.
// No lock: an object is used by one thread at a time. No operation logs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class StringC {
public:
    StringC() = default;
    StringC(const std::string& s) : m_sText(s) {}           // NOLINT: implicit like the text it holds
    StringC(const char* psz) : m_sText(psz != nullptr ? psz : "") {}  // NOLINT
    StringC(const StringC& o) = default;
    virtual ~StringC() = default;
    StringC& operator=(StringC o) {
        m_sText = std::move(o.m_sText);
        return *this;
    }

    // Base 10: the value as atoi reads it. Base 16: 1 to 8 characters read as hexadecimal digits
    // (a non-digit counts as 255 in its place), the 32-bit sum taken as signed. Any other base, or
    // base 16 with 0 or more than 8 characters: 0 and *pbOk false. *pbOk is set true first.
    [[nodiscard]] int toInt(int nBase = 10, bool* pbOk = nullptr) const;
    [[nodiscard]] double toDouble() const;
    // Strict base 10, for fields that select an action or a code: true when the whole text is an
    // optional "-" and one or more digits whose value lies from nMin to nMax; nValue then holds
    // it. False (nValue unchanged) for anything else: empty, blanks, "+", letters, a point, an
    // exponent, or a value outside the range however many digits it has.
    [[nodiscard]] bool toDecimal(int32_t nMin, int32_t nMax, int32_t& nValue) const;

    // Remove the space character (only) at both ends, at the start, at the end.
    void trim();
    void trimLeft();
    void trimRight();
    // Trims the object itself, then tells whether the text is a decimal number with an optional
    // sign, point and exponent.
    [[nodiscard]] bool isNumeric();

    // Formats into a cleared 2048-byte buffer (at most 2047 characters reach the text). Returns
    // the character count, or -1 when the output did not fit (the first 2047 are kept) or the
    // format is null (text unchanged) or the formatter failed.
    int format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The same into a 1024-byte buffer; the text changes only when the result is positive.
    int formatSafe(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    int fromInt(int nValue);
    // nDecimals >= 0: "%.<n>f"; below 0: "%f". Returns format's result.
    int fromDouble(double dValue, int nDecimals);

    void remove(char c);
    // Replaces every occurrence left to right, continuing after each inserted text.
    void replaceAll(const std::string& sFrom, const std::string& sTo);

    [[nodiscard]] std::string toStdString() const { return m_sText; }
    // Each byte widened to one character.
    [[nodiscard]] std::wstring toStdWString() const;
    // HexTextToBytes of the text: the byte count, or 0.
    [[nodiscard]] int toBytes(uint8_t* pBuffer, int nCapacity) const;
    // The text becomes two upper-case hexadecimal characters per byte.
    void fromBytes(const uint8_t* pBytes, int nCount);

    // Splits at every occurrence of the separator into the emptied vector; returns its size.
    // A separator at the very end adds no empty last element; an empty text gives one empty
    // element; an empty separator gives the whole text.
    int split(const std::string& sSeparator, std::vector<StringC>& vOut) const;
    [[nodiscard]] std::vector<StringC> split(const std::string& sSeparator) const;

    [[nodiscard]] const std::string& str() const { return m_sText; }
    [[nodiscard]] const char* c_str() const { return m_sText.c_str(); }
    [[nodiscard]] size_t length() const { return m_sText.size(); }
    [[nodiscard]] bool empty() const { return m_sText.empty(); }
    bool operator==(const StringC& o) const { return m_sText == o.m_sText; }

private:
    std::string m_sText;
};

// True when a and b hold the same text but for the letter case of "A"-"Z".
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);
// "0"-"9", "a"-"f", "A"-"F" to 0-15; any other character to 255.
[[nodiscard]] uint8_t HexDigitToNibble(char c);
// 0-9 to "0"-"9", 10-15 to "A"-"F", anything else to "?".
[[nodiscard]] char NibbleToHexDigit(uint8_t n);
// Pairs of characters to bytes, high nibble first. Returns the byte count, or 0 (nothing
// written) for a null text or output, an odd length, a length below 2, or too small a capacity.
[[nodiscard]] int HexTextToBytes(const char* pszText, uint8_t* pOut, int nCapacity);
// Writes 2 x nCount upper-case characters and a terminator; returns 2 x nCount, or 0 for null
// pointers or a capacity not above 2 x nCount.
[[nodiscard]] int BytesToHexText(const uint8_t* pBytes, int nCount, char* pszOut, int nCapacity);
