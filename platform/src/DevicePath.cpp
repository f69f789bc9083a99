#include "platform/DevicePath.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/Text.h"

namespace fs = std::filesystem;

namespace platform {

namespace {
std::mutex g_mtxRoot;
std::string g_sRoot;  // guarded by g_mtxRoot; empty until first use or SetDeviceRoot

// Folds only A to Z, so bytes of other letters in UTF-8 names must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

// True when sPath lies inside (or is) sRoot, both absolute and normalised.
bool IsInside(const fs::path& pPath, const fs::path& pRoot) {
    auto itRoot = pRoot.begin();
    auto itPath = pPath.begin();
    for (; itRoot != pRoot.end(); ++itRoot, ++itPath) {
        if (itRoot->empty()) {
            continue;  // trailing separator
        }
        if (itPath == pPath.end() || *itPath != *itRoot) {
            return false;
        }
    }
    return true;
}

// The host path a device path resolves to, links included; false when it does not map.
template <typename TextT>
bool Resolve(TextT sDevicePath, fs::path& pResolved) {
    std::string sHost;
    if (!MapDevicePath(sDevicePath, sHost)) {
        return false;
    }
    std::error_code ec;
    pResolved = fs::weakly_canonical(fs::path(sHost), ec);
    return !ec;
}

// The host path of a device folder where it is named: the root resolved, the names below it as
// they are, so that a link of the folder's own does not move it.
template <typename TextT>
bool FolderAsNamed(TextT sDeviceFolder, fs::path& pFolder) {
    std::string sHost;
    if (!MapDevicePath(sDeviceFolder, sHost)) {
        return false;
    }
    const fs::path pRoot = fs::path(DeviceRoot());
    std::error_code ec;
    const fs::path pRealRoot = fs::weakly_canonical(pRoot, ec);
    pFolder = (pRealRoot / fs::path(sHost).lexically_relative(pRoot)).lexically_normal();
    return !ec;
}

template <typename TextT>
bool ResolvesInsideOf(TextT sDevicePath, TextT sDeviceFolder) {
    fs::path pPath;
    fs::path pFolder;
    return Resolve(sDevicePath, pPath) && FolderAsNamed(sDeviceFolder, pFolder) && IsInside(pPath, pFolder);
}
}  // namespace

std::string DeviceRoot() {
    std::lock_guard<std::mutex> lk(g_mtxRoot);
    if (g_sRoot.empty()) {
        const char* pszEnv = std::getenv("DRUV_ROOT");
        std::error_code ec;
        fs::path p = (pszEnv != nullptr && *pszEnv != '\0') ? fs::path(pszEnv) : fs::path("run/device");
        // Made absolute once and kept, so a later change of the working directory or of the
        // variable doesn't move the root.
        g_sRoot = fs::absolute(p, ec).lexically_normal().string();
    }
    return g_sRoot;
}

void SetDeviceRoot(std::string_view sHostDir) {
    std::error_code ec;
    std::string s = fs::absolute(fs::path(sHostDir), ec).lexically_normal().string();
    std::lock_guard<std::mutex> lk(g_mtxRoot);
    g_sRoot = s;
}

bool MapDevicePath(std::string_view sDevicePath, std::string& sHostPath) {
    if (sDevicePath.find('\0') != std::string_view::npos) {
        return false;
    }
    const fs::path pRoot = fs::path(DeviceRoot());
    fs::path pCur = pRoot;
    bool bExisting = true;  // every component so far names an existing entry
    size_t i = 0;
    while (i <= sDevicePath.size()) {
        size_t j = sDevicePath.find_first_of("\\/", i);
        if (j == std::string_view::npos) {
            j = sDevicePath.size();
        }
        std::string_view sPart = sDevicePath.substr(i, j - i);
        i = j + 1;
        if (sPart.empty() || sPart == ".") {
            continue;
        }
        if (sPart == "..") {
            return false;
        }
        std::error_code ec;
        if (bExisting && !fs::exists(fs::symlink_status(pCur / sPart, ec))) {
            // Look for the name in another case, as the device's file system matches.
            bool bFound = false;
            for (fs::directory_iterator it(pCur, ec), end; !ec && it != end; it.increment(ec)) {
                std::string sName = it->path().filename().string();
                if (EqualsNoCase(sName, sPart)) {
                    pCur /= sName;
                    bFound = true;
                    break;
                }
            }
            if (bFound) {
                continue;
            }
            bExisting = false;
        }
        pCur /= sPart;
    }
    // Every link below the root must resolve inside it; a dangling link is refused too, since
    // creating a file through it would write wherever it points.
    std::error_code ec;
    const fs::path pRealRoot = fs::canonical(pRoot, ec);
    if (!ec) {
        fs::path pAcc = pRoot;
        for (auto it = std::next(pCur.begin(), std::distance(pRoot.begin(), pRoot.end())); it != pCur.end(); ++it) {
            pAcc /= *it;
            fs::file_status st = fs::symlink_status(pAcc, ec);
            if (!fs::exists(st)) {
                break;
            }
            if (fs::is_symlink(st)) {
                fs::path pReal = fs::canonical(pAcc, ec);
                if (ec || !IsInside(pReal, pRealRoot)) {
                    return false;
                }
            }
        }
    }
    sHostPath = pCur.string();
    return true;
}

bool MapDevicePath(std::wstring_view sDevicePath, std::string& sHostPath) {
    // The converted text is a temporary that lives until the full expression ends, so the view
    // stays valid during the call.
    return MapDevicePath(std::string_view(WideToUtf8(sDevicePath)), sHostPath);
}

bool ResolvesInside(std::string_view sDevicePath, std::string_view sDeviceFolder) {
    return ResolvesInsideOf(sDevicePath, sDeviceFolder);
}

bool ResolvesInside(std::wstring_view sDevicePath, std::wstring_view sDeviceFolder) {
    return ResolvesInsideOf(sDevicePath, sDeviceFolder);
}

bool ResolvesToSame(std::wstring_view sDevicePathA, std::wstring_view sDevicePathB) {
    fs::path pA;
    fs::path pB;
    return Resolve(sDevicePathA, pA) && Resolve(sDevicePathB, pB) && pA == pB;
}

}  // namespace platform
