#pragma once
// The folder listing of the DIR reply. Reads the folder through the platform's file layer; no
// state, no logging.

#include <cstdint>
#include <string>
#include <string_view>

// Listing kinds; any other kind keeps every entry.
constexpr uint32_t DIR_KIND_FIRMWARE = 118;  // files ending in ".fw" or ".shex" (any case)
constexpr uint32_t DIR_KIND_FOLDERS = 250;   // folders only

// Lists the folder given by device path as "%u," of the count followed by one entry per kept
// file or folder (names beginning with "." are skipped), in the file system's order:
//   200,a.txt,1024,153012.00,241299,
//   kind (200 file, 250 folder), name, size (low 32 bits), last write in UTC hhmmss.hh, ddmmyy
// An empty folder gives "0,"; a folder that cannot be searched, or whose search pattern (the
// folder followed by "\*.*") is longer than 260 characters, gives the empty text.
[[nodiscard]] std::wstring BuildDirListing(std::wstring_view sFolder, uint32_t nKind);
