/*
 * Converts text between UTF-8 and wide strings that hold one whole code point per wchar_t. Neither
 * direction fails: input that cannot be converted becomes U+FFFD and the work goes on. The
 * functions share no state, and valid text survives a trip through both unchanged.
 */
#include "platform/Text.h"

#include <cstdint>

namespace platform {

std::wstring Utf8ToWide(std::string_view s) {
    std::wstring w;
    w.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t nLen = 0;
        if (c < 0x80) {
            cp = c;
            nLen = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            nLen = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            nLen = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            nLen = 4;
        }
        // nLen is still 0 for a stray continuation byte or a lead byte of 0xF8 and above. The
        // length test keeps the loop below from reading past the end.
        bool bOk = nLen != 0 && i + nLen <= s.size();
        for (size_t k = 1; bOk && k < nLen; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            bOk = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuse overlong forms, surrogates and values past U+10FFFF.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (bOk && (cp < kMin[nLen] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            bOk = false;
        }
        if (!bOk) {
            w.push_back(L'\xFFFD');
            // Skips just one byte, so a valid character after a broken sequence is kept: E2 82 41
            // gives U+FFFD, U+FFFD, 'A'.
            ++i;
            continue;
        }
        w.push_back(static_cast<wchar_t>(cp));
        i += nLen;
    }
    return w;
}

std::string WideToUtf8(std::wstring_view w) {
    std::string s;
    s.reserve(w.size());
    for (wchar_t wc : w) {
        auto cp = static_cast<uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

}  // namespace platform
