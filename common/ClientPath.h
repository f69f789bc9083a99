#pragma once
// Checks of the file names and paths that clients send, so that each stays inside the folder a
// handler builds for it. Pure functions: no state, no logging; any thread may call them.
// Both "\" and "/" separate components, as in device paths.

#include <string_view>

// True for a name that stays inside the folder it is appended to: not empty, no ":", no leading
// separator and no ".." component. Subfolders are allowed:
//   "Static Files/a.dat"  true      "../a.dat", "a/../../b", "\Windows\x", "C:x"  false
[[nodiscard]] bool IsNameInsideFolder(std::string_view sName);

// True for a path that names its volume, "Internal Memory" or "Storage Card" (any letter case),
// with one leading separator allowed, followed by a name inside that volume:
//   "Internal Memory/a.txt", "\Storage Card\System\b.fw"  true
//   "Storage Card", "Windows/x", "/etc/passwd", "Storage Card/../x"  false
[[nodiscard]] bool IsPathOnClientVolume(std::string_view sPath);

// True when the path names the settings database "\Internal Memory\Q7.db" in any letter case,
// with any run of separators and "." components.
[[nodiscard]] bool IsSettingsDatabasePath(std::string_view sPath);
