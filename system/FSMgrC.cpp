/*
 * Supplies fixed directory paths, and checks, measures, creates and deletes files and directories
 * for callers that expect result codes. RESULT_BAD_ARGUMENT covers unusable input and also some
 * paths that cannot be found, so it does not always mean a wrong call. When a delete fails,
 * printError writes the platform's last error to the debug output; it has to run before another
 * platform call can replace that error.
 */
#include "system/FSMgrC.h"

#include <cwchar>
#include <string>
#include <vector>

#include "common/CriticalSectionC.h"
#include "common/ResultCodes.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/Text.h"

FSMgrC* FSMgrC::s_pInstance = nullptr;

namespace {
constexpr size_t kMaxDirLength = 259;         // fileExist: the directory must be shorter
constexpr size_t kMaxNameLength = 256;        // fileExist: the name must be shorter
constexpr size_t kMaxRemovePathLength = 258;  // removeDirectory: longer paths are refused
}  // namespace

FSMgrC* FSMgrC::getInstance() {
    ScopedLockC lock(&InstanceLock<FSMgrC>());
    if (s_pInstance == nullptr) {
        s_pInstance = new FSMgrC();
    }
    return s_pInstance;
}

const wchar_t* FSMgrC::getRootPath() const { return L"\\"; }
const wchar_t* FSMgrC::getInternalMemoryPath() const { return L"\\Internal Memory"; }
const wchar_t* FSMgrC::getRemovableMemoryPath() const { return L"\\Hard Disk"; }
const wchar_t* FSMgrC::getRamDiskPath() const { return L"\\Internal Memory\\Temp"; }
const wchar_t* FSMgrC::getWorkingPath() const { return L"\\Working"; }
const wchar_t* FSMgrC::getSystemPath() const { return L"\\Internal Memory\\System"; }
// Calls getSystemPath, so a change there moves this path as well; getLanguagePath spells out the
// same text and has to be changed separately.
const wchar_t* FSMgrC::getDbgPath() const { return getSystemPath(); }
const wchar_t* FSMgrC::getLanguagePath() const { return L"\\Internal Memory\\System"; }
const wchar_t* FSMgrC::getFormatsFilePath() const { return L"\\Internal Memory\\Formats"; }
const wchar_t* FSMgrC::getDatabasePath() const { return L"\\Internal Memory\\DB"; }
const wchar_t* FSMgrC::getApplDataPath() const { return L"\\Application Data"; }
const wchar_t* FSMgrC::getBitmapPath() const { return getApplDataPath(); }
const wchar_t* FSMgrC::getWindowsPath() const { return getApplDataPath(); }

short FSMgrC::makeDir(const wchar_t* pszPath) {
    if (pszPath == nullptr) {
        return RESULT_BAD_ARGUMENT;
    }
    // An existing path counts as success, so the call can be repeated. The error is asked for only
    // after a failure, when it belongs to MakeDirectory.
    if (platform::MakeDirectory(pszPath) || platform::LastFileError() == platform::kFileErrorAlreadyExists) {
        return RESULT_SUCCESS;
    }
    return RESULT_FILE_FAILED;
}

short FSMgrC::fileExist(const wchar_t* pszDir, const wchar_t* pszName) {
    // The limit is exclusive: 258 characters pass for the directory, and 255 for the name below.
    if (pszDir == nullptr || pszName == nullptr || std::wcslen(pszDir) >= kMaxDirLength) {
        return RESULT_BAD_ARGUMENT;
    }
    platform::FileInfoT oInfo;
    // A missing directory, or a file in its place, is a bad argument; RESULT_FILE_FAILED is kept
    // for a name with no match.
    if (!platform::GetFileInfo(pszDir, oInfo) || (oInfo.nAttributes & platform::kFileAttributeDirectory) == 0) {
        return RESULT_BAD_ARGUMENT;
    }
    if (std::wcslen(pszName) >= kMaxNameLength) {
        return RESULT_BAD_ARGUMENT;
    }
    // The name becomes part of a search pattern, so one with wildcards succeeds on any match, and
    // a subdirectory of that name counts too.
    const std::wstring sPattern = std::wstring(pszDir) + L"\\" + pszName;
    std::vector<platform::DirEntryT> vFound;
    if (platform::FindFiles(sPattern, vFound) && !vFound.empty()) {
        return RESULT_SUCCESS;
    }
    return RESULT_FILE_FAILED;
}

// Sets the size to 0 before looking at the path, so a caller that ignores the result does not read
// an old value.
short FSMgrC::fileSize(const wchar_t* pszPath, long* pnSize) {
    if (pnSize == nullptr) {
        return RESULT_BAD_ARGUMENT;
    }
    *pnSize = 0;
    platform::FileInfoT oInfo;
    if (pszPath == nullptr || !platform::GetFileInfo(pszPath, oInfo)) {
        return RESULT_BAD_ARGUMENT;
    }
    *pnSize = static_cast<long>(static_cast<uint32_t>(oInfo.nSize));
    return RESULT_SUCCESS;
}

short FSMgrC::deleteFile(const wchar_t* pszPath, bool bForce) {
    if (pszPath == nullptr) {
        return RESULT_BAD_ARGUMENT;
    }
    // Resets the attributes first because a read-only file cannot be deleted. A missing file gives
    // RESULT_BAD_ARGUMENT here, but RESULT_FILE_FAILED without bForce, where RemoveFile is the
    // first to notice.
    if (bForce && !platform::SetFileAttributeBits(pszPath, platform::kFileAttributeNormal)) {
        if (platform::LastFileError() == platform::kFileErrorNotFound) {
            return RESULT_BAD_ARGUMENT;
        }
        printError(L"In FSMgrC::deleteFile, SetFileAttributesW error,");
        return RESULT_STORAGE_FAILED;
    }
    if (!platform::RemoveFile(pszPath)) {
        printError(L"In FSMgrC::deleteFile,delete file error.");
        return RESULT_FILE_FAILED;
    }
    platform::DebugWriteWide(std::wstring(L"file: ") + pszPath + L" has been deleted.\n");
    return RESULT_SUCCESS;
}

// Empties the tree depth first, then removes the directory itself unless bKeepDir is set. The
// first failure stops the walk, and what was deleted before it stays deleted.
short FSMgrC::removeDirectory(const wchar_t* pszPath, bool bKeepDir) {
    if (pszPath == nullptr || std::wcslen(pszPath) > kMaxRemovePathLength) {
        return RESULT_BAD_ARGUMENT;
    }
    const std::wstring sPath = pszPath;
    std::vector<platform::DirEntryT> vEntries;
    // The listing is complete before anything is deleted, so removals cannot disturb the search.
    if (!platform::FindFiles(sPath + L"\\*", vEntries)) {
        printError(L"FSMgrC::removeDirectory:");
        return RESULT_BAD_ARGUMENT;
    }
    for (const platform::DirEntryT& oEntry : vEntries) {
        const std::wstring sChild = sPath + L"\\" + oEntry.sName;
        if (oEntry.bDirectory) {
            // These entries are the directory itself and its parent; following them would recurse
            // without end or delete outside the path.
            if (oEntry.sName == L"." || oEntry.sName == L"..") {
                continue;
            }
            // Subdirectories are passed false, so bKeepDir spares only the top one; a child
            // directory path over 258 characters makes the whole call fail.
            const short nResult = removeDirectory(sChild.c_str(), false);
            if (nResult != RESULT_SUCCESS) {
                return nResult;
            }
            continue;
        }
        platform::FileInfoT oInfo;
        if (platform::GetFileInfo(sChild, oInfo) && (oInfo.nAttributes & platform::kFileAttributeReadOnly) != 0) {
            (void)platform::SetFileAttributeBits(sChild, platform::kFileAttributeNormal);
        }
        if (!platform::RemoveFile(sChild)) {
            printError(L"FSMgrC::removeDirectory:");
            return RESULT_FILE_FAILED;
        }
    }
    if (!bKeepDir) {
        if (!platform::RemoveEmptyDirectory(sPath)) {
            printError(L"FSMgrC::removeDirectory:");
            return RESULT_FILE_FAILED;
        }
        platform::DebugWriteWide(L"Dir: " + sPath + L" has been deleted.\n");
    }
    return RESULT_SUCCESS;
}

short FSMgrC::hasExtMemFolder() {
    platform::DebugWriteWide(L"FSMgrC::hasExtMemFolder need implementation!\n");
    return RESULT_SUCCESS;
}

uint32_t FSMgrC::printError(const wchar_t* pszPrefix) {
    // Read first, since the calls below may change the last error. Prefix "X:" with code 5 prints
    // "X: failed with error 5: " and the error's text.
    const uint32_t nCode = platform::LastFileError();
    const std::wstring sPrefix = pszPrefix != nullptr ? pszPrefix : L"";
    platform::DebugWriteWide(sPrefix + L" failed with error " + std::to_wstring(nCode) + L": " +
                             platform::Utf8ToWide(platform::FileErrorText(nCode)) + L"\n");
    return nCode;
}

void FSMgrC::setWorkingPath(wchar_t* /*pszPath*/) {}
void FSMgrC::resetPath() {}
void FSMgrC::makeDirStructure(const wchar_t* /*pszPath*/) {}

short FSMgrC::findFirstFile(const char* /*pszPattern*/, void*& /*pHandle*/, void* /*pData*/) { return RESULT_SUCCESS; }
short FSMgrC::findNextFile(void*& /*pHandle*/, void* /*pData*/) { return RESULT_SUCCESS; }
short FSMgrC::findClose(void*& /*pHandle*/) { return RESULT_SUCCESS; }
short FSMgrC::renameFile(const wchar_t* /*pszFrom*/, const wchar_t* /*pszTo*/, bool /*bOverwrite*/) {
    return RESULT_SUCCESS;
}
short FSMgrC::copyFile(const wchar_t* /*pszFrom*/, const wchar_t* /*pszTo*/, bool /*bOverwrite*/) {
    return RESULT_SUCCESS;
}
short FSMgrC::parseFilePath(const char* /*pszPath*/, const char* /*pszDefaultDir*/, const char* /*pszDefaultExt*/,
                            char* /*pszDir*/, char* /*pszName*/, char* /*pszExt*/) {
    return RESULT_SUCCESS;
}
