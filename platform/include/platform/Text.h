#pragma once
// Wide text and UTF-8, the system code page here. Invalid input becomes U+FFFD.

#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] std::wstring Utf8ToWide(std::string_view sText);
[[nodiscard]] std::string WideToUtf8(std::wstring_view sText);

}  // namespace platform
