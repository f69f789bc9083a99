// The file operations of Files.h beyond ListDirectory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "FileCommon.h"
#include "platform/DevicePath.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {

namespace {
// Per thread, and reset to kFileErrorNone by each operation that ends in Succeed.
thread_local uint32_t tl_nLastFileError = kFileErrorNone;

std::mutex g_mtxFailures;
// The three failure tables are keyed by the host path MapDevicePath gives, so different device
// spellings of an existing file meet in one entry.
std::set<std::string> g_setFailRemoval;  // guarded by g_mtxFailures: host paths
std::map<std::string, uint64_t> g_mapFreeSpace;  // guarded by g_mtxFailures: host folder -> free bytes
std::map<std::string, uint32_t> g_mapFailWrites;  // guarded by g_mtxFailures: host path -> writes to fail

// The free bytes set for the folder holding sHost (or a folder above it); false when none is set.
bool FreeSpaceDoor(const std::string& sHost, uint64_t& nFree) {
    std::lock_guard<std::mutex> lk(g_mtxFailures);
    // The map is sorted by path, so an outer folder comes before the folders inside it: with both
    // /r/a and /r/a/b set, /r/a/b/f gets the figure of /r/a.
    for (const auto& [sFolder, n] : g_mapFreeSpace) {
        // The added slash keeps /r/ab from counting as inside /r/a.
        if (sHost == sFolder || sHost.rfind(sFolder + "/", 0) == 0) {
            nFree = n;
            return true;
        }
    }
    return false;
}

// Told of files opened read-only; guarded by g_mtxFailures.
ReadOnlyOpenListener& ReadOnlyOpenListenerOf() {
    static auto* s_p = new ReadOnlyOpenListener();  // never destroyed: a store may open at exit
    return *s_p;
}

bool RemovalFails(const std::string& sHost) {
    std::lock_guard<std::mutex> lk(g_mtxFailures);
    return g_setFailRemoval.count(sHost) != 0;
}

// Returns false so that a caller can set the error and leave in one statement; Succeed is its
// counterpart.
bool Fail(uint32_t nError) {
    detail::SetLastFileError(nError);
    return false;
}

bool Succeed() {
    detail::SetLastFileError(kFileErrorNone);
    return true;
}

// ENOENT is taken as a missing file. Callers that create or rename an entry test for it first,
// because there it means that the folder is missing.
uint32_t ErrnoToFileError(int nErr) {
    switch (nErr) {
        case ENOENT: return kFileErrorNotFound;
        case ENOTDIR: return kFileErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return kFileErrorAccessDenied;
        case EEXIST: return kFileErrorAlreadyExists;
        case ENOTEMPTY: return kFileErrorDirNotEmpty;
        default: return kFileErrorGeneral;
    }
}

// Only the owner's write bit decides, not the rights of the running process, so a file without it
// counts as read-only for root too.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Folds A to Z only; other letters must match in their exact case.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Matches without recursion by remembering the last star and how much of the name it has taken.
// For "A*.B" and "a.b.b", the star first takes nothing and ".B" matches the first ".b", but the
// name goes on. The star is then given one more character at a time until it holds ".b" and the
// rest matches the end.
bool Matches(std::wstring_view sPattern, std::wstring_view sName) {
    size_t p = 0;
    size_t n = 0;
    size_t nStar = std::wstring_view::npos;
    size_t nMark = 0;
    while (n < sName.size()) {
        if (p < sPattern.size() && (sPattern[p] == L'?' || Fold(sPattern[p]) == Fold(sName[n]))) {
            ++p;
            ++n;
        } else if (p < sPattern.size() && sPattern[p] == L'*') {
            nStar = p++;
            nMark = n;
        } else if (nStar != std::wstring_view::npos) {
            // Going back to the last star is enough: the parts before it already matched at their
            // earliest place, which leaves the most room for the rest.
            p = nStar + 1;
            n = ++nMark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "abc*" accepts "abc", while a "?" left over fails. "*.*"
    // needs a dot in the name.
    while (p < sPattern.size() && sPattern[p] == L'*') {
        ++p;
    }
    return p == sPattern.size();
}
}  // namespace

namespace detail {

void SetLastFileError(uint32_t nError) { tl_nLastFileError = nError; }

bool MapOrFail(std::wstring_view sDevicePath, std::string& sHostPath) {
    if (!MapDevicePath(sDevicePath, sHostPath)) {
        SetLastFileError(kFileErrorPathNotFound);
        return false;
    }
    return true;
}

// Looks at the parent folder and not at errno, so any failed stat is reported as one of these two
// errors. A parent that is a regular file gives kFileErrorPathNotFound.
uint32_t MissingError(const std::string& sHostPath) {
    struct stat st {};
    const std::string sParent = std::filesystem::path(sHostPath).parent_path().string();
    return (::stat(sParent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kFileErrorNotFound : kFileErrorPathNotFound;
}

}  // namespace detail

namespace {
// Maps a device path and reads the status of what it names (lstat with bOwnEntry, so a link is
// the entry itself). False, with the file error set, when the path is refused or missing.
bool MapAndStat(std::wstring_view sDevicePath, std::string& sHost, struct stat& st, bool bOwnEntry) {
    if (!detail::MapOrFail(sDevicePath, sHost)) {
        return false;
    }
    // The two removals ask for the entry itself, because unlink and rmdir act on the name and not
    // on a link's target. The other callers want the target.
    if ((bOwnEntry ? ::lstat(sHost.c_str(), &st) : ::stat(sHost.c_str(), &st)) != 0) {
        return Fail(detail::MissingError(sHost));
    }
    return true;
}
}  // namespace

uint32_t LastFileError() { return tl_nLastFileError; }

std::string FileErrorText(uint32_t nError) {
    switch (nError) {
        case kFileErrorNone: return "no error";
        case kFileErrorNotFound: return "the file does not exist";
        case kFileErrorPathNotFound: return "the path does not exist";
        case kFileErrorAccessDenied: return "access is denied";
        case kFileErrorDirNotEmpty: return "the folder is not empty";
        case kFileErrorAlreadyExists: return "the name already exists";
        default: return "the file system refused the operation";
    }
}

bool GetFileInfo(std::wstring_view sDevicePath, FileInfoT& oInfo) {
    std::string sHost;
    struct stat st {};
    if (!MapAndStat(sDevicePath, sHost, st, false)) {
        return false;
    }
    FileInfoT o;
    if (S_ISDIR(st.st_mode)) {
        o.nAttributes |= kFileAttributeDirectory;
    } else {
        o.nSize = static_cast<uint64_t>(st.st_size);
    }
    if (ReadOnly(st)) {
        o.nAttributes |= kFileAttributeReadOnly;
    }
    // The normal attribute stands alone: it is given only when neither the directory nor the
    // read-only bit is set.
    if (o.nAttributes == 0) {
        o.nAttributes = kFileAttributeNormal;
    }
    // Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345. The cast comes
    // before the multiplication so that it is done in 64 bits.
    o.nLastWriteUtcMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    oInfo = o;
    return Succeed();
}

// Answers from the file status without opening or creating anything, so the answer can be out of
// date by the time of the write.
bool CanWriteFile(std::wstring_view sDevicePath) {
    std::string sHost;
    if (!detail::MapOrFail(sDevicePath, sHost)) {
        return false;
    }
    struct stat st {};
    // A missing file is no obstacle here; the folder then decides whether it could be created.
    if (::stat(sHost.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnly(st))) {
        return Fail(kFileErrorAccessDenied);
    }
    struct stat stFolder {};
    const std::string sFolder = std::filesystem::path(sHost).parent_path().string();
    if (::stat(sFolder.c_str(), &stFolder) != 0 || !S_ISDIR(stFolder.st_mode)) {
        return Fail(kFileErrorPathNotFound);
    }
    // The mode bits do not tell a file system mounted read-only (a read-only bind mount of the
    // folder included), where root too is refused every write.
    struct statvfs vfs {};
    // When statvfs itself fails, the folder's mode bits alone decide.
    if (ReadOnly(stFolder) || (::statvfs(sFolder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)) {
        return Fail(kFileErrorAccessDenied);
    }
    return Succeed();
}

void SetReadOnlyOpenListener(ReadOnlyOpenListener fnListener) {
    std::lock_guard<std::mutex> lk(g_mtxFailures);
    ReadOnlyOpenListenerOf() = std::move(fnListener);
}

void ReportReadOnlyOpen(const std::string& sDevicePath) {
    ReadOnlyOpenListener fnListener;
    {
        std::lock_guard<std::mutex> lk(g_mtxFailures);
        // Copied under the lock and called after its release, so the listener may itself use
        // functions here that take g_mtxFailures. A listener replaced in the meantime can still
        // get this one call.
        fnListener = ReadOnlyOpenListenerOf();
    }
    if (fnListener) {
        fnListener(sDevicePath);
    }
}

bool SetFileAttributeBits(std::wstring_view sDevicePath, uint32_t nAttributes) {
    std::string sHost;
    struct stat st {};
    if (!MapAndStat(sDevicePath, sHost, st, false)) {
        return false;
    }
    // The mask drops the file type and keeps the permission bits. Setting read-only turns 0664
    // into 0444; clearing it gives 0644, since only the owner's write bit comes back. Other
    // attribute bits in nAttributes are ignored.
    mode_t nMode = st.st_mode & 07777;
    nMode = (nAttributes & kFileAttributeReadOnly) != 0 ? (nMode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                                        : (nMode | S_IWUSR);
    if (::chmod(sHost.c_str(), nMode) != 0) {
        return Fail(ErrnoToFileError(errno));
    }
    return Succeed();
}

bool RemoveFile(std::wstring_view sDevicePath) {
    std::string sHost;
    struct stat st {};
    if (!MapAndStat(sDevicePath, sHost, st, true)) {
        return false;
    }
    // A link's own mode is not tested, as removing it leaves the target alone. An injected failure
    // looks like an ordinary denial.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnly(st)) || RemovalFails(sHost)) {
        return Fail(kFileErrorAccessDenied);
    }
    if (::unlink(sHost.c_str()) != 0) {
        return Fail(ErrnoToFileError(errno));
    }
    return Succeed();
}

bool MakeDirectory(std::wstring_view sDevicePath) {
    std::string sHost;
    if (!detail::MapOrFail(sDevicePath, sHost)) {
        return false;
    }
    struct stat st {};
    // lstat, so that a link of that name counts as existing whatever it points to.
    if (::lstat(sHost.c_str(), &st) == 0) {
        return Fail(kFileErrorAlreadyExists);
    }
    if (::mkdir(sHost.c_str(), 0755) != 0) {
        // mkdir makes one level only; ENOENT means that the folder above is missing.
        return Fail(errno == ENOENT ? kFileErrorPathNotFound : ErrnoToFileError(errno));
    }
    return Succeed();
}

bool RemoveEmptyDirectory(std::wstring_view sDevicePath) {
    std::string sHost;
    struct stat st {};
    if (!MapAndStat(sDevicePath, sHost, st, true)) {
        return false;
    }
    // The status is the entry's own, so a link to a folder is refused here. Unlike RemoveFile,
    // this does not test the read-only bit.
    if (!S_ISDIR(st.st_mode) || RemovalFails(sHost)) {
        return Fail(kFileErrorAccessDenied);
    }
    if (::rmdir(sHost.c_str()) != 0) {
        // POSIX lets rmdir report a folder with entries as EEXIST or ENOTEMPTY; without this test
        // the first would read as an existing name.
        return Fail(errno == EEXIST ? kFileErrorDirNotEmpty : ErrnoToFileError(errno));
    }
    return Succeed();
}

bool CopyFileTo(std::wstring_view sFrom, std::wstring_view sTo, bool bFailIfExists) {
    std::string sHostFrom;
    std::string sHostTo;
    if (!detail::MapOrFail(sFrom, sHostFrom) || !detail::MapOrFail(sTo, sHostTo)) {
        return false;
    }
    struct stat st {};
    if (::stat(sHostFrom.c_str(), &st) != 0) {
        return Fail(detail::MissingError(sHostFrom));
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(kFileErrorAccessDenied);
    }
    struct stat stTo {};
    if (::stat(sHostTo.c_str(), &stTo) == 0) {
        // Tested before the kind of target, so an existing folder gives kFileErrorAlreadyExists
        // with the flag and kFileErrorAccessDenied without it.
        if (bFailIfExists) {
            return Fail(kFileErrorAlreadyExists);
        }
        if (S_ISDIR(stTo.st_mode) || ReadOnly(stTo)) {
            return Fail(kFileErrorAccessDenied);
        }
    }
    int fdIn = ::open(sHostFrom.c_str(), O_RDONLY);
    if (fdIn < 0) {
        return Fail(ErrnoToFileError(errno));
    }
    int fdOut = ::open(sHostTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fdOut < 0) {
        // Worked out before the close, which may change errno.
        const uint32_t nError = errno == ENOENT ? kFileErrorPathNotFound : ErrnoToFileError(errno);
        ::close(fdIn);
        return Fail(nError);
    }
    bool bOk = true;
    char ac[65536];
    for (;;) {
        // Zero is the end of the file, a negative result an error. A file of 130000 bytes usually
        // takes reads of 65536, 64464 and 0.
        ssize_t n = ::read(fdIn, ac, sizeof(ac));
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        if (::write(fdOut, ac, static_cast<size_t>(n)) != n) {
            bOk = false;
            break;
        }
    }
    ::close(fdIn);
    // Some file systems report a failed write only at the close, so its result counts as well.
    if (::close(fdOut) != 0) {
        bOk = false;
    }
    return bOk ? Succeed() : Fail(kFileErrorGeneral);
}

bool MoveFileTo(std::wstring_view sFrom, std::wstring_view sTo) {
    std::string sHostFrom;
    std::string sHostTo;
    if (!detail::MapOrFail(sFrom, sHostFrom) || !detail::MapOrFail(sTo, sHostTo)) {
        return false;
    }
    struct stat st {};
    if (::lstat(sHostFrom.c_str(), &st) != 0) {
        return Fail(detail::MissingError(sHostFrom));
    }
    // rename would silently replace an existing file, so the target is looked for first.
    // MapDevicePath ignores case for existing names, so a move that changes only the case finds
    // its own source here.
    if (::lstat(sHostTo.c_str(), &st) == 0) {
        return Fail(kFileErrorAlreadyExists);
    }
    if (::rename(sHostFrom.c_str(), sHostTo.c_str()) != 0) {
        // The source was just seen, so ENOENT is put down to the target's folder. A move between
        // file systems is not turned into a copy; it fails with the general error.
        return Fail(errno == ENOENT ? kFileErrorPathNotFound : ErrnoToFileError(errno));
    }
    return Succeed();
}

// Splits at the last separator: "logs\*.txt" lists "logs" and filters by "*.txt", so wildcards
// work in the last part only. No match is still a success with an empty list.
bool FindFiles(std::wstring_view sDevicePattern, std::vector<DirEntryT>& vEntries) {
    vEntries.clear();
    const size_t nSep = sDevicePattern.find_last_of(L"\\/");
    const std::wstring_view sFolder = nSep == std::wstring_view::npos ? std::wstring_view() : sDevicePattern.substr(0, nSep);
    const std::wstring_view sPattern = nSep == std::wstring_view::npos ? sDevicePattern : sDevicePattern.substr(nSep + 1);
    std::vector<DirEntryT> vAll;
    if (!ListDirectory(sFolder, vAll)) {
        return Fail(kFileErrorPathNotFound);
    }
    for (DirEntryT& e : vAll) {
        if (Matches(sPattern, e.sName)) {
            vEntries.push_back(std::move(e));
        }
    }
    return Succeed();
}

bool GetDiskSpace(std::wstring_view sDevicePath, DiskSpaceT& oSpace) {
    std::string sHost;
    struct stat st {};
    if (!MapAndStat(sDevicePath, sHost, st, false)) {
        return false;
    }
    // The card's figures come first, so a value from SetFreeSpace has no effect on a path that
    // lies on the card.
    if (detail::StorageCardSpaceFor(sHost, oSpace)) {
        return Succeed();
    }
    struct statvfs vfs {};
    if (::statvfs(sHost.c_str(), &vfs) != 0) {
        return Fail(ErrnoToFileError(errno));
    }
    // statvfs counts in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. f_bavail leaves
    // out the blocks reserved for root, so the caller's share can be below the total free.
    oSpace.nTotal = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    oSpace.nTotalFree = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    oSpace.nFreeToCaller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    uint64_t nFree = 0;
    // Replaces both free figures but not nTotal.
    if (FreeSpaceDoor(sHost, nFree)) {
        oSpace.nTotalFree = nFree;
        oSpace.nFreeToCaller = nFree;
    }
    return Succeed();
}

// The path is mapped now, not at the removal. A name that does not exist yet is kept as spelled,
// so the file must later be created in that same case to be matched. A path that does not map is
// ignored.
void FailRemovalOf(std::wstring_view sDevicePath) {
    std::string sHost;
    if (MapDevicePath(sDevicePath, sHost)) {
        std::lock_guard<std::mutex> lk(g_mtxFailures);
        g_setFailRemoval.insert(sHost);
    }
}

void SetFreeSpace(std::wstring_view sDeviceFolder, uint64_t nFreeBytes) {
    std::string sHost;
    if (MapDevicePath(sDeviceFolder, sHost)) {
        std::lock_guard<std::mutex> lk(g_mtxFailures);
        g_mapFreeSpace[sHost] = nFreeBytes;
    }
}

void FailWritesTo(std::wstring_view sDevicePath, uint32_t nWrites) {
    std::string sHost;
    if (MapDevicePath(sDevicePath, sHost)) {
        std::lock_guard<std::mutex> lk(g_mtxFailures);
        // Replaces the count left from an earlier call for this path.
        g_mapFailWrites[sHost] = nWrites;
    }
}

// Clears the three tables only; the read-only open listener stays set.
void ClearFileFailures() {
    std::lock_guard<std::mutex> lk(g_mtxFailures);
    g_setFailRemoval.clear();
    g_mapFreeSpace.clear();
    g_mapFailWrites.clear();
}

namespace detail {

// Asking uses up one failure, so call it once per write. With a count of 2, the first call leaves
// 1, the second removes the entry, both return true, and the third returns false.
bool WriteFails(const std::string& sHostPath) {
    std::lock_guard<std::mutex> lk(g_mtxFailures);
    auto it = g_mapFailWrites.find(sHostPath);
    if (it == g_mapFailWrites.end()) {
        return false;
    }
    if (--it->second == 0) {
        g_mapFailWrites.erase(it);
    }
    return true;
}

}  // namespace detail

}  // namespace platform
