#pragma once
// Names that match without regard to case (registry keys and values, phone-book entries): ASCII
// letters lowered, everything else kept.

#include <string>
#include <string_view>

namespace platform::detail {

inline std::wstring AsciiLower(std::wstring_view s) {
    std::wstring r(s);
    for (wchar_t& c : r) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return r;
}

}  // namespace platform::detail
