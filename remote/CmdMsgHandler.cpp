#include "remote/CmdMsgHandler.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/ClientPath.h"
#include "common/ProtocolText.h"
#include "common/TimeStamp.h"
#include "platform/Debug.h"
#include "remote/BTComm.h"
#include "remote/ProtocolCodes.h"
#include "remote/SentenceLogText.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"

// While this is not 0, handleSentence drops sentences without an acknowledgement.
std::atomic<uint8_t> gbUpgrading{0};

namespace {

// The process-wide pool of task records, created when the library loads.
CmdTaskT s_aTaskPool[CmdMsgHandler::kTaskPoolSize];

// Built like nKey in handleSentence, letter in the low byte and row id above it: 83 + 4096 = 4179.
// It must follow the table if the id of that row changes.
constexpr uint32_t kLogSettingKey = 'S' + 16 * 256;  // the LOG setting, whose field 0 is its rate

// Sources are compared as the SerialLinkC the links push themselves as.
void* AsSource(SerialLinkC* pLink) { return pLink; }

// What is wrong with a sentence refused with ACK 1, for its debug line: the checksum it should
// carry (two upper-case hex digits), or the part of its form that is not right.
std::string BadChecksumHint(std::string_view sText) {
    constexpr size_t kMinSentence = 10;
    if (sText.size() < kMinSentence) {
        return "shorter than 10 bytes";
    }
    if (!sText.starts_with("$PQDUQ,") && !sText.starts_with("$PQDUS,") && !sText.starts_with("$PQDUR,")) {
        return "head not $PQDUQ, $PQDUS or $PQDUR";
    }
    if (sText[sText.size() - 5] != '*') {
        return "no \"*\" five bytes before the end";
    }
    return "checksum " + std::string(sText.substr(sText.size() - 4, 2)) + ", expected " +
           BufferChecksumHex(sText.data() + 1, sText.size() - 6);
}

// The file-transfer types refuse control bytes in their names and paths with codes of their own.
constexpr std::string_view kOwnNameChecks[] = {"DLF", "ULF", "DEL", "DIR", "LOD", "PRE"};

// True when a field of a sentence of that type holds a control byte, so that it is refused
// (and never stored as a task); the correction bytes of TRR after its length field are not
// fields, and the file-transfer types check their own.
bool FieldsHoldControlByte(const std::string& sType, const std::vector<StringC>& vFields) {
    if (std::find(std::begin(kOwnNameChecks), std::end(kOwnNameChecks), sType) != std::end(kOwnNameChecks)) {
        return false;
    }
    const size_t nChecked = sType == "TRR" ? std::min<size_t>(vFields.size(), 1) : vFields.size();
    return std::any_of(vFields.begin(), vFields.begin() + static_cast<std::ptrdiff_t>(nChecked),
                       [](const StringC& sField) { return HasControlByte(sField.str()); });
}

// The part of a sentence in which a NUL refuses it: all of it but the correction bytes of TRR
// (after the third ",", behind its length field); none of a file-transfer sentence, whose
// handler refuses a control byte in its names with a code of its own (and ULF carries binary
// bytes).
size_t NulCheckedLength(std::string_view sText) {
    const size_t nType = sText.find(',');
    const size_t nTypeEnd = nType == std::string_view::npos ? nType : sText.find(',', nType + 1);
    if (nTypeEnd == std::string_view::npos) {
        return sText.size();
    }
    const std::string_view sType = sText.substr(nType + 1, nTypeEnd - nType - 1);
    if (std::find(std::begin(kOwnNameChecks), std::end(kOwnNameChecks), sType) != std::end(kOwnNameChecks)) {
        return 0;
    }
    const size_t nLengthEnd = sText.find(',', nTypeEnd + 1);
    return sType == "TRR" && nLengthEnd != std::string_view::npos ? nLengthEnd + 1 : sText.size();
}

}  // namespace

CmdMsgHandler* CmdMsgHandler::getInstance() {
    static CmdMsgHandler* const s_pInstance = new CmdMsgHandler();
    return s_pInstance;
}

// All slots start free. activateTask takes from the back, so the highest slot number is used
// first.
CmdMsgHandler::CmdMsgHandler() : m_pTaskPool(s_aTaskPool) {
    m_vFreeSlots.reserve(kTaskPoolSize);
    for (uint32_t i = 0; i < kTaskPoolSize; ++i) {
        m_vFreeSlots.push_back(static_cast<int32_t>(i));
    }
}

void CmdMsgHandler::setBTLink(BTComm* pLink) { m_pBTComm.store(pLink); }

void CmdMsgHandler::setUARTLink(UARTComm* pLink) { m_pUARTComm.store(pLink); }

void CmdMsgHandler::setNtripLink(void* pNtrip) { m_pNtripComm.store(pNtrip); }

// Converts through SerialLinkC before the pointer becomes void*, since a base class part may have
// another address than the whole object.
void* CmdMsgHandler::btSource() const {
    BTComm* p = m_pBTComm.load();
    return p != nullptr ? AsSource(p) : nullptr;
}

void* CmdMsgHandler::uartSource() const {
    UARTComm* p = m_pUARTComm.load();
    return p != nullptr ? AsSource(p) : nullptr;
}

thread_local bool CmdMsgHandler::s_bMute = false;

int CmdMsgHandler::HandleMsg(const char* pData, void* pSource, int nLength) {
    return handleSentence(pData, pSource, nLength, 0);
}

// The mute flag belongs to the calling thread and silences only its own acknowledgements. The
// earlier value is put back, so a call nested in another leaves the outer setting intact.
int CmdMsgHandler::handleQueued(const char* pData, void* pSource, int nLength, bool bMute, int32_t nSerialNumber) {
    const bool bWasMuted = s_bMute;
    s_bMute = bMute;
    const int nResult = handleSentence(pData, pSource, nLength, nSerialNumber);
    s_bMute = bWasMuted;
    return nResult;
}

int CmdMsgHandler::handleSentence(const char* pData, void* pSource, int nLength, int32_t nSerialNumber) {
    if (gbUpgrading.load() != 0 || pData == nullptr) {
        return 0;
    }
    const std::string sText = nLength > 0 ? std::string(pData, static_cast<size_t>(nLength)) : std::string(pData);
    platform::DebugPrintf("%s---CmdMsgHandler::HandleMsg:%s\n", FormatTimeStamp(),
                          MaskSentenceSecrets(sText).c_str());
    CmdTaskT oTask;
    oTask.nOutputState = 2;
    oTask.pSource = pSource;
    oTask.pData = pData;
    oTask.nSerialNumber = nSerialNumber;
    oTask.sText = sText;
    if ((nLength >= 0 && nLength <= 2) || sText.size() < 3) {
        (void)forgetRefusedStoredTask(oTask);
        return 0;
    }
    // A NUL is no text: a sentence holding one outside a binary payload is refused before its
    // fields are read, and only the type in front of it names the answer.
    const size_t nNul = sText.find('\0');
    if (nNul < NulCheckedLength(sText)) {
        (void)ParseMsg(std::string_view(sText).substr(0, nNul), oTask.cLetter, oTask.sType, oTask.vFields);
        refuseSentence(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    if (!ParseMsg(sText, oTask.cLetter, oTask.sType, oTask.vFields)) {
        refuseSentence(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    if (!IsValidProtocolSentence(sText.data(), static_cast<int32_t>(sText.size()))) {
        platform::DebugPrintf("CmdMsgHandler::HandleMsg ACK 1: %s\n", BadChecksumHint(sText).c_str());
        refuseSentence(oTask, ACK_BAD_CHECKSUM);
        return 0;
    }
    if (FieldsHoldControlByte(oTask.sType, oTask.vFields)) {
        refuseSentence(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const bool bQuery = oTask.cLetter == 'Q';
    if (pSource != nullptr && pSource == btSource() && bQuery) {
        const int nSelector = oTask.vFields[0].toInt();
        if (nSelector != PORT_SOURCE && nSelector != PORT_UART && nSelector != PORT_BT) {
            refuseSentence(oTask, ACK_BAD_PARAM);
            return 0;
        }
    }
    const CmdEntryT* pEntry = findCmdByType(oTask.sType.c_str());
    if (pEntry == nullptr) {
        refuseSentence(oTask, ACK_UNSUPPORTED);
        return 0;
    }

    oTask.nId = pEntry->nId;
    oTask.pszBoardLog = pEntry->pszBoardLog;
    oTask.nKey = static_cast<uint32_t>(static_cast<unsigned char>(oTask.cLetter)) + pEntry->nId * 256;
    const bool bLogSetting = oTask.nKey == kLogSettingKey;
    // The rate is a strict number: what is not one is -1, a rate no handler takes.
    bool bQueryRateRead = true;
    if (bLogSetting) {
        oTask.nRate = oTask.code(0);
    } else if (bQuery && oTask.vFields.size() >= 2) {
        int32_t nRate = 0;
        bQueryRateRead = oTask.readNumber(1, INT32_MIN, INT32_MAX, nRate);
        oTask.nRate = bQueryRateRead ? nRate : -1;
    } else {
        oTask.nRate = 0;
    }
    // A stored subscription whose rate is not a whole number is refused by its handler at every
    // start: it is removed instead.
    if (!bQueryRateRead && forgetRefusedStoredTask(oTask)) {
        return 0;
    }
    oTask.nSelector = bQuery ? oTask.vFields[0].toInt() : PORT_NONE;
    oTask.nCounter = 0;
    oTask.fPeriod = 0.0f;
    oTask.nDecimation = 1;

    const bool bRepeated = !bLogSetting && isRepeatedSubscription(oTask);
    const CmdHandlerFn pfnHandler = bQuery ? pEntry->pfnQuery : pEntry->pfnSet;
    if (pfnHandler == nullptr) {
        refuseSentence(oTask, ACK_UNSUPPORTED);
        return 0;
    }
    if (bRepeated) {
        sendAck(oTask, ACK_OK);
    } else {
        (void)pfnHandler(this, &oTask);
    }
    return 1;
}

// The checksum is cut off first: "$AQ,POS,1,5*00" gives letter 'Q', the last character of the
// head, type "POS" and fields "1" and "5".
bool CmdMsgHandler::ParseMsg(std::string_view sText, char& cLetter, std::string& sType,
                             std::vector<StringC>& vFields) {
    if (sText.size() < 4) {
        return false;
    }
    const size_t nStar = sText.find('*');
    if (nStar != std::string_view::npos && nStar > 0) {
        sText = sText.substr(0, nStar);
    }
    std::vector<StringC> vPieces;
    StringC(std::string(sText)).split(",", vPieces);
    if (vPieces.size() < 2) {
        return false;
    }
    const std::string& sHead = vPieces[0].str();
    cLetter = sHead.empty() ? '\0' : sHead.back();
    sType = vPieces[1].str();
    vFields.assign(vPieces.begin() + 2, vPieces.end());
    // Queries and settings need at least one field, because handleSentence reads field 0 of a
    // query or LOG setting without a check of its own.
    return !((cLetter == 'Q' || cLetter == 'S') && vFields.empty());
}

// The null check comes first because a string_view must not be built from a null pointer.
const CmdEntryT* CmdMsgHandler::findCmdByType(const char* pszType) {
    return pszType != nullptr ? findCmdByType(std::string_view(pszType)) : nullptr;
}

const CmdEntryT* CmdMsgHandler::findCmdByType(std::string_view sType) {
    // The types of the rows never change: an index made once, the first row of a type winning.
    static const std::unordered_map<std::string_view, const CmdEntryT*> s_mapRows = [] {
        std::unordered_map<std::string_view, const CmdEntryT*> map;
        for (const CmdEntryT& e : s_CmdTable) {
            map.emplace(e.pszType, &e);
        }
        return map;
    }();
    const auto it = s_mapRows.find(sType);
    return it != s_mapRows.end() ? it->second : nullptr;
}

const CmdEntryT* CmdMsgHandler::findCmdById(uint32_t nId) {
    for (const CmdEntryT& e : s_CmdTable) {
        if (e.nId == nId) {
            return &e;
        }
    }
    return nullptr;
}

// Gives 0 when there is nothing to put out or the output function returned 0, and 1 when the type
// is unknown, has no output function or its function returned anything else.
int CmdMsgHandler::outputByType(const char* pszType, const char* pData, int nLength) {
    if (pszType == nullptr || pData == nullptr || nLength < 1) {
        return 0;
    }
    const CmdEntryT* pEntry = findCmdByType(pszType);
    if (pEntry == nullptr || pEntry->pfnOutput == nullptr) {
        return 1;
    }
    return pEntry->pfnOutput(this, pData, nLength) != 0 ? 1 : 0;
}

int CmdMsgHandler::getPortId(const void* pSource) const {
    // Tested first: a link not yet registered also yields null and would otherwise match a null
    // source.
    if (pSource == nullptr) {
        return PORT_SOURCE;
    }
    if (pSource == btSource()) {
        return PORT_BT;
    }
    if (pSource == uartSource()) {
        return PORT_UART;
    }
    if (pSource == m_pNtripComm.load()) {
        return PORT_NTRIP;
    }
    return PORT_SOURCE;
}

void* CmdMsgHandler::getPortById(int nCode) const {
    switch (nCode) {
    case PORT_UART:
        return uartSource();
    case PORT_BT:
        return btSource();
    case PORT_NTRIP:
        return m_pNtripComm.load();
    default:
        return nullptr;
    }
}

// Answers only the link that sent the sentence: Bluetooth while a remote device is connected, UART
// without such a test. Other sources get nothing.
void CmdMsgHandler::sendAck(const CmdTaskT& oTask, int nCode) {
    if (s_bMute || oTask.pSource == nullptr) {
        return;
    }
    const std::string sAck = AppendNmeaChecksum("$PQDUR,ACK," + oTask.sType + "," + std::to_string(nCode));
    BTComm* pBT = m_pBTComm.load();
    UARTComm* pUART = m_pUARTComm.load();
    if (pBT != nullptr && oTask.pSource == AsSource(pBT)) {
        if (pBT->isConnected()) {
            (void)pBT->Write(sAck.c_str(), -1);
        }
    } else if (pUART != nullptr && oTask.pSource == AsSource(pUART)) {
        (void)pUART->Write(sAck.c_str(), -1);
    }
}

bool CmdMsgHandler::forgetRefusedStoredTask(const CmdTaskT& oTask) {
    if (!s_bMute || oTask.nSerialNumber <= 0) {
        return false;
    }
    platform::DebugPrintf("CmdMsgHandler: stored task %d removed, its text is refused: %s\n",
                          static_cast<int>(oTask.nSerialNumber), MaskSentenceSecrets(oTask.sText).c_str());
    ConfigDatabaseC::getInstance()->deleteTask(oTask.nSerialNumber);
    return true;
}

void CmdMsgHandler::refuseSentence(const CmdTaskT& oTask, int nCode) {
    (void)forgetRefusedStoredTask(oTask);
    sendAck(oTask, nCode);
}

int CmdMsgHandler::runTaskQuery(const CmdTaskT& oTask) {
    const CmdEntryT* pEntry = findCmdById(oTask.nId);
    if (pEntry == nullptr || pEntry->pfnQuery == nullptr) {
        return 0;
    }
    // The handler takes a task it may change, so it works on a copy and the caller's task stays as
    // it was.
    CmdTaskT oCopy = oTask;
    (void)pEntry->pfnQuery(this, &oCopy);
    return 1;
}

// Takes the list lock before the free-slot lock; code that needs both must keep this order, or two
// threads could block each other. With no free slot it returns false and changes neither list.
bool CmdMsgHandler::activateTask(const CmdTaskT& oTask) {
    ScopedLockC lockList(&m_csTaskList);
    ScopedLockC lockFree(&m_csFreeSlots);
    if (m_vFreeSlots.empty()) {
        return false;
    }
    const int32_t nSlot = m_vFreeSlots.back();
    m_vFreeSlots.pop_back();
    m_pTaskPool[nSlot] = oTask;
    m_lstActiveTasks.push_back(nSlot);
    return true;
}

// Source, selector, rate and key must all match: the same query at rate 5 instead of 1 counts as
// new. The list lock keeps the active slots from changing during the search.
bool CmdMsgHandler::isRepeatedSubscription(const CmdTaskT& oTask) {
    ScopedLockC lock(&m_csTaskList);
    for (int32_t nSlot : m_lstActiveTasks) {
        const CmdTaskT& o = m_pTaskPool[nSlot];
        if (o.nSelector == oTask.nSelector && o.nRate == oTask.nRate && o.pSource == oTask.pSource &&
            o.nKey == oTask.nKey) {
            return true;
        }
    }
    return false;
}
