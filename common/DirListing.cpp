/*
 * Turns one folder into a single run of comma-terminated wide text: the entry count, then code,
 * name, size, time and date for each entry kept. Entries are formatted before the count is
 * written, because the count leads but is known only after filtering. An empty folder gives "0,",
 * while a folder that is too long or cannot be listed gives empty text.
 */
#include "common/DirListing.h"

#include <cstdio>
#include <vector>

#include "platform/Files.h"
#include "platform/SystemTime.h"

namespace {
constexpr size_t kMaxPattern = 260;
constexpr std::wstring_view kAllEntries = L"\\*.*";

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EndsWithNoCase(std::wstring_view sName, std::wstring_view sEnd) {
    if (sName.size() < sEnd.size()) {
        return false;
    }
    const std::wstring_view sTail = sName.substr(sName.size() - sEnd.size());
    for (size_t i = 0; i < sEnd.size(); ++i) {
        // Only the name is folded, so sEnd must be passed in lower case.
        if (FoldAscii(sTail[i]) != sEnd[i]) {
            return false;
        }
    }
    return true;
}

bool IsKept(const platform::DirEntryT& oEntry, uint32_t nKind) {
    if (nKind == DIR_KIND_FIRMWARE) {
        return !oEntry.bDirectory && (EndsWithNoCase(oEntry.sName, L".fw") || EndsWithNoCase(oEntry.sName, L".shex"));
    }
    if (nKind == DIR_KIND_FOLDERS) {
        return oEntry.bDirectory;
    }
    // Any other kind keeps files and folders alike.
    return true;
}

// Narrow digits to wide text; the numeric fields are plain ASCII.
void AppendWidened(std::wstring& sOut, const char* pszText) {
    for (; *pszText != '\0'; ++pszText) {
        sOut.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*pszText)));
    }
}

void AppendEntry(std::wstring& sOut, const platform::DirEntryT& oEntry) {
    sOut += oEntry.bDirectory ? L"250," : L"200,";
    sOut += oEntry.sName;
    const platform::SystemTimeT st = platform::MsToSystemTime(oEntry.nLastWriteUtcMs);
    // Division drops the last millisecond digit, so 999 gives 99 and never a third digit:
    // 09:05:07.089 on 4 March 2024 ends the entry with ",090507.08,040324,".
    char acFields[64];
    // Hundredths of a second keep the fixed "hhmmss.hh" width.
    std::snprintf(acFields, sizeof(acFields), ",%u,%02d%02d%02d.%02d,%02d%02d%02d,",
                  static_cast<unsigned>(oEntry.nSize & 0xFFFFFFFFu), st.nHour, st.nMinute, st.nSecond,
                  st.nMilliseconds / 10, st.nDay, st.nMonth, st.nYear % 100);
    AppendWidened(sOut, acFields);
}
}  // namespace

std::wstring BuildDirListing(std::wstring_view sFolder, uint32_t nKind) {
    // The four characters of the pattern count towards the limit: a folder of 256 passes, one of
    // 257 is refused.
    if (sFolder.size() + kAllEntries.size() > kMaxPattern) {
        return {};
    }
    std::vector<platform::DirEntryT> vEntries;
    if (!platform::ListDirectory(sFolder, vEntries)) {
        return {};
    }
    std::wstring sEntries;
    uint32_t nCount = 0;
    for (const platform::DirEntryT& oEntry : vEntries) {
        // Names with a leading dot, "." and ".." among them, are left out for every kind and not
        // counted.
        if (oEntry.sName.starts_with(L'.') || !IsKept(oEntry, nKind)) {
            continue;
        }
        AppendEntry(sEntries, oEntry);
        ++nCount;
    }
    char acCount[16];
    std::snprintf(acCount, sizeof(acCount), "%u,", nCount);
    std::wstring sListing;
    AppendWidened(sListing, acCount);
    sListing += sEntries;
    return sListing;
}
