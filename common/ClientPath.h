#pragma once
// Checks of the file names and paths that clients send, so that each stays inside the folder a
// handler builds for it. Pure functions: no state, no logging; any thread may call them.
// Both "\" and "/" separate components, as in device paths.

#include <span>
#include <string_view>

// A control byte: below 0x20 (NUL included), or 0x7F. No sentence field, client name or path
// may hold one.
[[nodiscard]] constexpr bool IsControlByte(char c) {
    const auto n = static_cast<unsigned char>(c);
    return n < 0x20 || n == 0x7F;
}

// True when the text holds a control byte.
[[nodiscard]] bool HasControlByte(std::string_view sText);

// True for a name that stays inside the folder it is appended to: not empty, no ":", no control
// byte, no leading separator and no ".." component. Subfolders are allowed:
//   "Static Files/a.dat"  true      "../a.dat", "a/../../b", "\Windows\x", "C:x", "a<NUL>"  false
// Links are not seen here: the handler checks where the name resolves to.
[[nodiscard]] bool IsNameInsideFolder(std::string_view sName);

// True for a path that names its volume, "Internal Memory" or "Storage Card" (any letter case),
// with one leading separator allowed, followed by a name inside that volume:
//   "Internal Memory/a.txt", "\Storage Card\System\b.fw"  true
//   "Storage Card", "Windows/x", "/etc/passwd", "Storage Card/../x"  false
[[nodiscard]] bool IsPathOnClientVolume(std::string_view sPath);
// The volume folder of a path IsPathOnClientVolume accepts, "Internal Memory/" or
// "Storage Card/"; "" for any other path.
[[nodiscard]] std::string_view ClientVolumeOf(std::string_view sPath);

// The names of the settings store's files in "\Internal Memory": the database "Q7.db" and the
// files the database engine keeps beside it ("-journal", "-wal", "-shm"). No client writes,
// reads or deletes them.
[[nodiscard]] std::span<const std::string_view> SettingsStoreFiles();

// True when the path names one of the settings store's files in "\Internal Memory", in any
// letter case, with any run of separators and "." components.
[[nodiscard]] bool IsSettingsDatabasePath(std::string_view sPath);
