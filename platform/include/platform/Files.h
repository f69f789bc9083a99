#pragma once
// Files of the device, named by device path (see DevicePath.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DirEntryT {
    std::wstring sName;
    bool bDirectory = false;
    uint64_t nSize = 0;
    int64_t nLastWriteUtcMs = 0;  // last-write time, UTC milliseconds since 1970
};

// Lists the entries of a folder in the order the file system returns them (without "." and
// ".."). Returns false when the folder cannot be searched.
[[nodiscard]] bool ListDirectory(std::wstring_view sDeviceFolder, std::vector<DirEntryT>& vEntries);

}  // namespace platform
