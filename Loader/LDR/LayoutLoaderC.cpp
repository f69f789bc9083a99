/*
 * Installs a layout file by copying the object's bytes into a temporary file and then putting that
 * in place of the old layout. startLoader runs the base class's checks, refuses names that could
 * leave the folder and opens the object file; replaceLayout does the copying and swapping. The old
 * layout is untouched until the new data is completely written, so a failed read or write does not
 * cost the device its working file.
 */
#include "Loader/LDR/LayoutLoaderC.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Loader/LDR/FileRead.h"
#include "Loader/LDR/LdrResult.h"
#include "SystemUtility/SystemUtilityC.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "system/FSMgrC.h"

namespace LDR::SUB {

namespace {

constexpr uint64_t kSpareBytes = 512000;  // free space kept beyond the layout file
constexpr size_t kPathMax = 260;
constexpr size_t kTextMax = 261;  // the wide conversion's buffer, terminator included
constexpr uint32_t kCopyBlock = 4096;

// A name that stays one file name inside the folder.
bool PlainName(std::string_view s) {
    // The ".." test matches anywhere, so "a..b" is refused too.
    return s.find_first_of("\\/:") == std::string_view::npos && s.find("..") == std::string_view::npos;
}

}  // namespace

int LayoutLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    int nCode = SubLoaderC::startLoader(aRawHeader);
    if (nCode != LDR_OK) {
        return nCode;
    }
    if (!PlainName(m_oHeader.acName)) {
        platform::DebugPrintf("Loader refused layout file name: %s\n", m_oHeader.acName);
        return LDR_FILE_STEP_FAILED;
    }
    if (!openObjectFile()) {
        return LDR_FILE_STEP_FAILED;
    }
    // The result is kept so that the object file is closed on success and failure alike.
    nCode = replaceLayout();
    m_oFile.Close();
    return nCode;
}

int LayoutLoaderC::replaceLayout() {
    FSMgrC* pFs = FSMgrC::getInstance();
    wchar_t awcName[kTextMax] = {};
    if (SystemUtilityC::getInstance()->AsciiToWChar(awcName, m_oHeader.acName, 0) == 0) {
        return LDR_FILE_STEP_FAILED;
    }
    const std::wstring sBase = std::wstring(pFs->getLanguagePath()) + L"\\QuillMark_" + awcName;
    const std::wstring sTemp = sBase + L".~ay";
    const std::wstring sLayout = sBase + L".lay";
    // One test covers both paths, since ".~ay" and ".lay" are equally long.
    if (sLayout.size() > kPathMax) {
        return LDR_FILE_STEP_FAILED;
    }
    platform::DiskSpaceT oSpace;
    if (!platform::GetDiskSpace(pFs->getInternalMemoryPath(), oSpace)) {
        platform::DebugPrintf("Fail:%s, %d\n", __FILE_NAME__, __LINE__);
        return LDR_FILE_STEP_FAILED;
    }
    const uint32_t nLength = m_oHeader.ulDataLength;
    // kSpareBytes is 64 bits wide, so the sum cannot wrap for a huge nLength. A layout of 1000000
    // bytes needs 1512000 free.
    if (oSpace.nTotalFree < nLength + kSpareBytes) {
        platform::DebugWrite("Not enough free space on internal memory for temporary layout file!\n");
        return LDR_FILE_STEP_FAILED;
    }
    platform::File oTemp;
    if (!oTemp.Open(sTemp, platform::File::Mode::kWrite)) {
        platform::DebugWrite("Loader could not open layout file for writing: " + platform::WideToUtf8(sTemp) + "\n");
        return LDR_FILE_STEP_FAILED;
    }
    std::vector<uint8_t> vBlock(kCopyBlock);
    // 10000 bytes are copied as 4096, 4096 and 1808. A length of 0 skips the loop and installs an
    // empty file.
    for (uint32_t nDone = 0; nDone < nLength;) {
        const uint32_t n = std::min(kCopyBlock, nLength - nDone);
        const std::span<uint8_t> aBlock(vBlock.data(), n);
        if (!ReadFull(m_oFile, aBlock)) {
            return LDR_DATA_INVALID;
        }
        if (!oTemp.Write(aBlock)) {
            platform::DebugWrite("Loader could not write to layout file\n");
            return LDR_FILE_STEP_FAILED;
        }
        nDone += n;
    }
    // Closed before the move, so that the file is no longer held open when it is renamed.
    oTemp.Close();
    platform::FileInfoT oInfo;
    // A missing old layout goes straight to the move; an existing one must be deleted first, or
    // the move is not tried.
    if ((platform::GetFileInfo(sLayout, oInfo) && !platform::RemoveFile(sLayout)) ||
        !platform::MoveFileTo(sTemp, sLayout)) {
        platform::DebugWrite("Loader could not move layout file!\n");
        return LDR_FILE_STEP_FAILED;
    }
    platform::DebugWrite("Loader finished layout file update successful!\n");
    return LDR_OK;
}

}  // namespace LDR::SUB
