/*
 * Splits client paths at either separator and compares whole components, without touching the file
 * system. ClientVolumeOf matches the volume prefix and leaves the rest to IsNameInsideFolder;
 * IsPathOnClientVolume only asks whether that result is empty. IsSettingsDatabasePath works from
 * the components alone.
 */
#include "common/ClientPath.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/StringC.h"

namespace {

constexpr std::string_view kSeparators = "\\/";
// Each entry must end in one separator, since ClientVolumeOf takes the name's length as the size
// less one.
constexpr std::array<std::string_view, 2> kClientVolumes = {"Internal Memory/", "Storage Card/"};
// The settings store's files: the database and those the database engine keeps beside it.
constexpr std::array<std::string_view, 4> kSettingsFiles = {"Q7.db", "Q7.db-journal", "Q7.db-wal", "Q7.db-shm"};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The components of a path, without the empty and "." ones that name no folder of their own.
std::vector<std::string_view> Components(std::string_view sPath) {
    // The parts are views into the caller's text and must not outlive it.
    std::vector<std::string_view> v;
    size_t nStart = 0;
    // With "a/" the last pass starts at the size, where substr still gives an empty part, which is
    // dropped.
    while (nStart <= sPath.size()) {
        size_t nEnd = sPath.find_first_of(kSeparators, nStart);
        if (nEnd == std::string_view::npos) {
            nEnd = sPath.size();
        }
        const std::string_view sPart = sPath.substr(nStart, nEnd - nStart);
        if (!sPart.empty() && sPart != ".") {
            v.push_back(sPart);
        }
        nStart = nEnd + 1;
    }
    return v;
}

}  // namespace

bool HasControlByte(std::string_view sText) { return std::any_of(sText.begin(), sText.end(), IsControlByte); }

bool IsNameInsideFolder(std::string_view sName) {
    // The leading separator must be caught here, because Components drops empty parts and "/a"
    // would look like "a".
    if (sName.empty() || IsSeparator(sName.front()) || sName.find(':') != std::string_view::npos ||
        HasControlByte(sName)) {
        return false;
    }
    for (const std::string_view sPart : Components(sName)) {
        // Whole parts are compared, so "a..b" passes.
        if (sPart == "..") {
            return false;
        }
    }
    return true;
}

bool IsPathOnClientVolume(std::string_view sPath) { return !ClientVolumeOf(sPath).empty(); }

std::string_view ClientVolumeOf(std::string_view sPath) {
    if (!sPath.empty() && IsSeparator(sPath.front())) {
        sPath.remove_prefix(1);
    }
    for (const std::string_view sVolume : kClientVolumes) {
        const size_t nName = sVolume.size() - 1;  // without its separator
        // The size test comes first and keeps sPath[nName] in range; "Storage Card/" has 13
        // characters, not more, and is refused.
        if (sPath.size() > sVolume.size() && EqualsNoCase(sPath.substr(0, nName), sVolume.substr(0, nName)) &&
            IsSeparator(sPath[nName])) {
            // Returns the table's own spelling, so "storage card\x" gives "Storage Card/" and the
            // view stays valid after sPath is gone.
            return IsNameInsideFolder(sPath.substr(sVolume.size())) ? sVolume : std::string_view();
        }
    }
    return {};
}

std::span<const std::string_view> SettingsStoreFiles() { return kSettingsFiles; }

bool IsSettingsDatabasePath(std::string_view sPath) {
    const std::vector<std::string_view> v = Components(sPath);
    // "\Internal Memory\.\q7.DB" leaves two parts and matches; a file in a subfolder leaves three
    // and does not.
    if (v.size() != 2 || !EqualsNoCase(v[0], "Internal Memory")) {
        return false;
    }
    for (const std::string_view sFile : kSettingsFiles) {
        if (EqualsNoCase(v[1], sFile)) {
            return true;
        }
    }
    return false;
}
