/*
 * Converts between UTF-8 and wide strings, with U+FFFD taking the place of what cannot be decoded.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace platform;

TEST(Text, RoundTripsAndReplacesInvalidInput) {
    const std::string sUtf8 = "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xA1";
    const std::wstring w = Utf8ToWide(sUtf8);
    // The last character is one element, which needs a 32-bit wchar_t.
    EXPECT_EQ(w, (std::wstring{L'S', L't', L'r', L'a', 0xDF, L'e', L' ', 0x20AC, L' ', 0x1F4E1}));
    EXPECT_EQ(WideToUtf8(w), sUtf8);
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), (std::wstring{L'a', 0xFFFD, L'b'}));
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), (std::wstring{0xFFFD, 0xFFFD}));  // overlong "/"
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), (std::wstring{0xFFFD, 0xFFFD}));  // cut short
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(WideToUtf8(std::wstring{static_cast<wchar_t>(0xD800)}), "\xEF\xBF\xBD");
}
