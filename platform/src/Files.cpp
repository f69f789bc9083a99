/*
 * Lists one device folder from the host folder it maps to, filling an entry with name, kind, size
 * and write time for each name found.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "platform/DevicePath.h"
#include "platform/Text.h"

namespace platform {

bool ListDirectory(std::wstring_view sDeviceFolder, std::vector<DirEntryT>& vEntries) {
    vEntries.clear();
    std::string sHost;
    if (!MapDevicePath(sDeviceFolder, sHost)) {
        return false;
    }
    DIR* pDir = ::opendir(sHost.c_str());
    if (pDir == nullptr) {
        return false;
    }
    while (const dirent* pEnt = ::readdir(pDir)) {
        std::string sName = pEnt->d_name;
        if (sName == "." || sName == "..") {
            continue;
        }
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not listed as a directory. A name
        // that is gone since readdir is left out.
        if (::lstat((sHost + "/" + sName).c_str(), &st) != 0) {
            continue;
        }
        DirEntryT e;
        e.sName = Utf8ToWide(sName);
        e.bDirectory = S_ISDIR(st.st_mode);
        e.nSize = e.bDirectory ? 0 : static_cast<uint64_t>(st.st_size);
        // Whole milliseconds: 2 s and 345678901 ns give 2000 + 345 = 2345.
        e.nLastWriteUtcMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        vEntries.push_back(std::move(e));
    }
    ::closedir(pDir);
    return true;
}

}  // namespace platform
