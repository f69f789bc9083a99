// The file transfer handlers: the folder listing (DIR), the chunked download (DLF) and upload
// (ULF), and the deletion of a file (DEL). Each client path stays inside the folder the handler
// builds for it: a name with ":", a control byte, a ".." component or a leading separator is
// refused, and so is one that a link leads out of the folder.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ClientPath.h"
#include "common/DirListing.h"
#include "common/ProtocolText.h"
#include "platform/DevicePath.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "remote/StaticHandlerC.h"

namespace {

constexpr size_t kDlfAnswerBytes = 2000;
constexpr size_t kChecksumTail = 5;  // "*hh\r\n"
constexpr size_t kUlfFieldsStart = 11;  // the end of "$PQDUS,ULF,"
constexpr int kUlfPayloadComma = 6;     // the payload follows the sixth "," of the fields
constexpr int kUlfFields = 6;
// The most an upload gathers before it fails: far above any file the receiver takes.
constexpr size_t kUploadCap = size_t{64} << 20;
constexpr int kKindFirmware = 118;
constexpr int32_t kDelDriveInternal = 0;
constexpr int32_t kDelDriveCard = 4;
constexpr const char* kFirmwareFolder = "Storage Card/System/";
constexpr const char* kInternalMemory = "Internal Memory/";
constexpr const char* kStorageCard = "Storage Card/";

// The folder of a drive character: cInternal for the internal memory, "4" for the card; null for
// any other character or an empty field.
const char* DriveFolder(const StringC& sField, char cInternal) {
    if (sField.empty()) {
        return nullptr;
    }
    if (sField.str()[0] == cInternal) {
        return kInternalMemory;
    }
    return sField.str()[0] == '4' ? kStorageCard : nullptr;
}

// Each byte of a narrow text widened to one character.
std::wstring Widen(const std::string& s) { return StringC(s).toStdWString(); }

bool HasSeparator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

// True when the path resolves, links included, inside the folder it was built in.
bool StaysInside(const std::string& sFolder, const std::string& sPath) {
    return platform::ResolvesInside(Widen(sPath), Widen(sFolder));
}

// True for a file of the settings store, by name or through a link: a path that resolves to one
// of them, or a name of one in any letter case in a folder that resolves to theirs.
bool IsSettingsFile(const std::string& sPath) {
    if (IsSettingsDatabasePath(sPath)) {
        return true;
    }
    const size_t nSlash = sPath.find_last_of("/\\");
    const std::string_view sName = std::string_view(sPath).substr(nSlash == std::string::npos ? 0 : nSlash + 1);
    const bool bStoreFolder = nSlash != std::string::npos &&
                              platform::ResolvesToSame(Widen(sPath.substr(0, nSlash)), Widen(kInternalMemory));
    const std::wstring sWide = Widen(sPath);
    const std::span<const std::string_view> aFiles = SettingsStoreFiles();
    return std::any_of(aFiles.begin(), aFiles.end(), [&](std::string_view sFile) {
        return (bStoreFolder && EqualsNoCase(sName, sFile)) ||
               platform::ResolvesToSame(sWide, Widen(kInternalMemory + std::string(sFile)));
    });
}

// True for a file the device holds open without sharing: the settings database, its journal and
// the segment being recorded. Such a file cannot be deleted.
bool IsFileInUse(const std::string& sPath) {
    if (IsSettingsFile(sPath)) {
        return true;
    }
    const std::wstring sSegment = StaticHandlerC::GetInstance()->OpenSegmentPath();
    return !sSegment.empty() && platform::ResolvesToSame(Widen(sPath), sSegment);
}

// Reads the whole file into vOut; false when it cannot be opened or read.
bool ReadWholeFile(const std::wstring& sPath, std::vector<uint8_t>& vOut) {
    platform::File oFile;
    uint64_t nSize = 0;
    if (!oFile.Open(sPath, platform::File::Mode::kRead) || !oFile.Size(nSize) || nSize > UINT32_MAX) {
        return false;
    }
    vOut.assign(static_cast<size_t>(nSize), 0);
    size_t nDone = 0;
    while (nDone < vOut.size()) {
        size_t nRead = 0;
        if (!oFile.Read(std::span<uint8_t>(vOut).subspan(nDone), nRead) || nRead == 0) {
            return false;
        }
        nDone += nRead;
    }
    return true;
}

}  // namespace

int CmdMsgHandler::queryDIR(CmdTaskT* pTask) {
    // $PQDUQ,DIR,0,200,4,0,0,Static Files/*hh
    //   0 selector, 1 "200", 2 drive ("2" internal memory, "4" card), 3 listing kind, 4 not read,
    //   5 folder: only its first level, up to and including its first "/", counts
    const std::vector<StringC>& v = pTask->vFields;
    const char* pszDrive = v.size() >= 6 ? DriveFolder(v[2], '2') : nullptr;
    if (pszDrive == nullptr || v[1].str() != "200" || !IsNameInsideFolder(v[5].str())) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const std::string& sField = v[5].str();
    const size_t nSlash = sField.find('/');
    const std::string sFolder = nSlash == std::string::npos ? std::string() : sField.substr(0, nSlash + 1);
    if (!StaysInside(pszDrive, pszDrive + sFolder)) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const std::wstring sListing = BuildDirListing(Widen(pszDrive + sFolder), static_cast<uint32_t>(v[3].toInt()));
    std::string sAnswer = "$PQDUR,DIR,1,";
    for (const wchar_t c : sListing) {
        sAnswer.push_back(static_cast<char>(c & 0xFF));
    }
    sAnswer = AppendNmeaChecksum(sAnswer);
    return sendToPort(*pTask, sAnswer.data(), static_cast<int>(sAnswer.size()));
}

int CmdMsgHandler::queryDLF(CmdTaskT* pTask) {
    // $PQDUQ,DLF,0,0,0,Internal Memory/,Internal Memory/a.txt,300,1*hh
    //   0 selector, 1 and 2 not read, 3 folder text (echoed), 4 file path, 5 chunk size,
    //   6 chunk number (1 first; 0 abandons the download)
    // answer: $PQDUR,DLF,<chunks>,<n>,<field 3>,<field 4>,<length>,<bytes>*hh\r\n
    // A chunk after the first answers only the link that asked for chunk 1, with the same path.
    const std::vector<StringC>& v = pTask->vFields;
    if (v.size() < 7 || !IsValidPortCode(v[0])) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const int nSize = v[5].toInt();
    const int nChunk = v[6].toInt();
    if (nChunk == 0) {
        if (pTask->pSource == m_pDownloadSource) {
            m_vDownload = {};
            m_bDownloadHeld = false;
            m_nDownloadChunks = 0;
            m_nDownloadLast = 0;
        }
        sendAck(*pTask, ACK_OK);
        return 0;
    }
    if (nSize <= 0) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    if (nChunk == 1) {
        const std::string& sPath = v[4].str();
        const std::string_view sVolume = ClientVolumeOf(sPath);
        std::vector<uint8_t> vFile;
        if (sVolume.empty() || !StaysInside(std::string(sVolume), sPath) || IsSettingsFile(sPath) ||
            !ReadWholeFile(Widen(sPath), vFile)) {
            sendAck(*pTask, ACK_FILE_ERROR);
            return 0;
        }
        const uint64_t nChunks = vFile.empty() ? 1 : (vFile.size() + static_cast<uint64_t>(nSize) - 1) / static_cast<uint64_t>(nSize);
        if (nChunks > INT32_MAX) {
            sendAck(*pTask, ACK_BAD_PARAM);
            return 0;
        }
        const size_t nRemainder = vFile.size() % static_cast<size_t>(nSize);
        m_nDownloadChunks = static_cast<int32_t>(nChunks);
        m_nDownloadLast = vFile.empty() ? 0 : static_cast<int32_t>(nRemainder != 0 ? nRemainder : static_cast<size_t>(nSize));
        m_vDownload = std::move(vFile);
        m_bDownloadHeld = true;
        m_sDownloadPath = sPath;
        m_pDownloadSource = pTask->pSource;
    } else if (!m_bDownloadHeld || nChunk < 0 || nChunk > m_nDownloadChunks || v[4].str() != m_sDownloadPath ||
               pTask->pSource != m_pDownloadSource) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    // A chunk size other than chunk 1's may reach past the file; such a chunk is refused.
    const uint64_t nStart = static_cast<uint64_t>(nChunk - 1) * static_cast<uint64_t>(nSize);
    const size_t nLength = static_cast<size_t>(nChunk < m_nDownloadChunks ? nSize : m_nDownloadLast);
    char acAnswer[kDlfAnswerBytes];
    const int nHead = std::snprintf(acAnswer, sizeof(acAnswer), "$PQDUR,DLF,%d,%d,%s,%s,%d,", m_nDownloadChunks,
                                    nChunk, v[3].c_str(), v[4].c_str(), static_cast<int>(nLength));
    if (nStart + nLength > m_vDownload.size() || nHead < 0 ||
        static_cast<size_t>(nHead) + nLength + kChecksumTail > sizeof(acAnswer)) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    size_t nFill = static_cast<size_t>(nHead);
    if (nLength > 0) {
        std::memcpy(acAnswer + nFill, m_vDownload.data() + nStart, nLength);
    }
    nFill += nLength;
    const std::string sTail = "*" + BufferChecksumHex(acAnswer + 1, nFill - 1) + "\r\n";
    std::memcpy(acAnswer + nFill, sTail.data(), sTail.size());
    nFill += sTail.size();
    (void)sendToPort(*pTask, acAnswer, static_cast<int>(nFill));
    if (nChunk == m_nDownloadChunks) {
        m_vDownload = {};
        m_bDownloadHeld = false;
    }
    return 0;
}

int CmdMsgHandler::setULF(CmdTaskT* pTask) {
    // $PQDUS,ULF,4,3,1,0,a.bin,5,<5 bytes>*hh
    //   0 drive ("0" internal memory, "4" card, any other: the name is a whole path), 1 number of
    //   chunks, 2 chunk number (1 first), 3 kind (118 board firmware, stored under "System/"),
    //   4 file name, 5 payload length; the payload runs from after the sixth "," of the fields to
    //   the closing "*hh\r\n"
    // Chunk 1 opens an upload from any link; each later chunk must be the next one, with the same
    // number of chunks, from the same link, or it fails the upload. Once the last chunk ended an
    // upload, the number waited for is past its number of chunks, so no stray chunk completes it.
    const std::vector<StringC>& v = pTask->vFields;
    bool bFields = v.size() >= kUlfFields;
    for (size_t i = 0; bFields && i < kUlfFields; ++i) {
        bFields = !v[i].empty();
    }
    if (!bFields) {
        // The chunk is lost, so the file could only come out wrong.
        m_vUpload = {};
        m_bUploadFailed = true;
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const int nTotal = v[1].toInt();
    const int nChunk = v[2].toInt();
    if (nChunk == 0) {
        return 0;
    }
    if (nChunk == 1) {
        m_vUpload = {};
        m_bUploadFailed = false;
        m_nUploadChunks = nTotal;
        m_pUploadSource = pTask->pSource;
    } else if (nChunk != m_nUploadNext || nChunk > m_nUploadChunks || nTotal != m_nUploadChunks ||
               pTask->pSource != m_pUploadSource) {
        // Out of turn, or past the last chunk of an upload that has ended: nothing is gathered.
        m_vUpload = {};
        m_bUploadFailed = true;
    }
    m_nUploadNext = int64_t{nChunk} + 1;
    const std::string& sText = pTask->sText;
    size_t nPayload = std::string::npos;
    int nCommas = 0;
    for (size_t i = kUlfFieldsStart; i < sText.size(); ++i) {
        if (sText[i] == ',' && ++nCommas == kUlfPayloadComma) {
            nPayload = i + 1;
            break;
        }
    }
    const int nDeclared = v[5].toInt();
    const bool bLength = nPayload != std::string::npos && sText.size() >= nPayload + kChecksumTail &&
                         nDeclared >= 0 && static_cast<size_t>(nDeclared) == sText.size() - kChecksumTail - nPayload;
    if (!m_bUploadFailed) {
        if (!bLength || m_vUpload.size() + static_cast<size_t>(nDeclared) > kUploadCap) {
            m_vUpload = {};
            m_bUploadFailed = true;
        } else {
            m_vUpload.insert(m_vUpload.end(), sText.begin() + static_cast<std::ptrdiff_t>(nPayload),
                             sText.begin() + static_cast<std::ptrdiff_t>(nPayload + static_cast<size_t>(nDeclared)));
        }
    }
    if (nChunk != nTotal) {
        return 0;
    }
    const std::string& sName = v[4].str();
    const std::string sSystem = v[3].toInt() == kKindFirmware && !HasSeparator(sName) ? "System/" : "";
    if (const char* pszDrive = DriveFolder(v[0], '0'); pszDrive != nullptr) {
        const std::string sFolder = pszDrive + sSystem;
        const std::string sPath = sFolder + sName;
        finishUpload(*pTask, Widen(sPath),
                     IsNameInsideFolder(sName) && StaysInside(sFolder, sPath) && !IsSettingsFile(sPath));
    } else {
        const std::string sPath = sSystem + sName;
        const std::string_view sVolume = ClientVolumeOf(sPath);
        finishUpload(*pTask, Widen(sPath),
                     !sVolume.empty() && StaysInside(std::string(sVolume), sPath) && !IsSettingsFile(sPath));
    }
    return 0;
}

void CmdMsgHandler::finishUpload(const CmdTaskT& oTask, const std::wstring& sPath, bool bPathAccepted) {
    const std::vector<uint8_t> vData = std::move(m_vUpload);
    const bool bFailed = m_bUploadFailed;
    m_vUpload = {};
    m_bUploadFailed = false;
    platform::File oFile;
    // An existing file is never replaced.
    if (bFailed || !bPathAccepted || !oFile.Open(sPath, platform::File::Mode::kCreateNew)) {
        sendAck(oTask, ACK_FILE_ERROR);
        return;
    }
    const bool bWritten = oFile.Write(vData);
    oFile.Close();
    if (!bWritten) {
        // No empty or partial file stays under the name, where it would refuse every retry.
        (void)platform::RemoveFile(sPath);
    }
    sendAck(oTask, bWritten ? ACK_OK : ACK_FILE_ERROR);
}

int CmdMsgHandler::setDEL(CmdTaskT* pTask) {
    // $PQDUS,DEL,4,118,0,board*hh
    //   0 drive ("0" internal memory, "4" card), 1 kind (118: board firmware in
    //   "Storage Card/System/", ".fw" appended when the name does not end in it), 2 not read,
    //   3 file name
    const std::vector<StringC>& v = pTask->vFields;
    // The drive and the kind are decimal numbers: a drive 0 or 4, a kind of any value.
    int32_t nDrive = -1;
    int32_t nKind = 0;
    const bool bNumbers = v.size() >= 4 && pTask->readNumber(0, INT32_MIN, INT32_MAX, nDrive) &&
                          pTask->readNumber(1, INT32_MIN, INT32_MAX, nKind);
    const char* pszDrive = nDrive == kDelDriveInternal ? kInternalMemory : nDrive == kDelDriveCard ? kStorageCard : nullptr;
    if (!bNumbers || pszDrive == nullptr || v[3].empty()) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    std::string sName = v[3].str();
    std::string sFolder = pszDrive;
    if (nKind == kKindFirmware) {
        sFolder = kFirmwareFolder;
        if (sName.size() < 3 || !EqualsNoCase(std::string_view(sName).substr(sName.size() - 3), ".fw")) {
            sName += ".fw";
        }
    }
    // A file the device holds open is not deleted, as on the device's own file system.
    const std::string sPath = sFolder + sName;
    const bool bDeleted = IsNameInsideFolder(sName) && StaysInside(sFolder, sPath) && !IsFileInUse(sPath) &&
                          platform::RemoveFile(Widen(sPath));
    sendAck(*pTask, bDeleted ? ACK_OK : ACK_FILE_ERROR);
    return 0;
}
