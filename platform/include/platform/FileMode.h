#pragma once
// Files whose mode matters on the host: created so that only their owner may read or write them.

#include <string_view>

namespace platform {

// Creates an empty file of that device path with mode 0600, for files that hold secrets. An
// existing file is left as it is. Returns true when the file exists afterwards.
[[nodiscard]] bool CreateOwnerOnlyFile(std::string_view sDevicePath);

}  // namespace platform
