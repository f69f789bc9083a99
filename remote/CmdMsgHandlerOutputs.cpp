// The output functions of the command table: each takes one item of board output on the
// packager's dispatch thread, keeps the copies other parts of the system read, and delivers it to
// the tasks of its row. Also the clock setting from the board's ZDA sentence.

#include <cctype>
#include <string>
#include <string_view>

#include "common/ProtocolText.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"

namespace {

constexpr uint32_t kIdPos = 1;
constexpr uint32_t kIdTpv = 2;
constexpr uint32_t kIdGga = 3;
constexpr uint32_t kIdGgaLong = 4;
constexpr uint32_t kIdZda = 5;
constexpr uint32_t kIdLog = 16;
constexpr uint32_t kIdRaw = 17;
constexpr uint32_t kIdDop = 18;
constexpr uint32_t kIdTst = 47;
constexpr uint32_t kIdRtd = 53;
constexpr uint32_t kIdRtp = 54;
constexpr size_t kZdaMinLength = 32;

// True when the sentence already ends in "*hh" (before any CR LF).
bool HasChecksum(std::string_view sText) {
    while (!sText.empty() && (sText.back() == '\r' || sText.back() == '\n')) {
        sText.remove_suffix(1);
    }
    return sText.size() >= 3 && sText[sText.size() - 3] == '*' &&
           std::isxdigit(static_cast<unsigned char>(sText[sText.size() - 2])) != 0 &&
           std::isxdigit(static_cast<unsigned char>(sText.back())) != 0;
}

// The sentence with "*hh\r\n" appended, unless it carries a checksum already.
std::string Closed(std::string_view sText) {
    return HasChecksum(sText) ? std::string(sText) : AppendNmeaChecksum(sText);
}

// The numeric value of nCount characters at nAt, read as atoi reads them.
uint16_t Column(const std::string& sText, size_t nAt, size_t nCount) {
    return static_cast<uint16_t>(StringC(sText.substr(nAt, nCount)).toInt());
}

// The UTC time of a ZDA sentence from its fixed columns ("$GPZDA,hhmmss.ss,dd,mm,yyyy"); day of
// week and milliseconds 0.
platform::SystemTimeT ZdaTime(const std::string& sZda) {
    platform::SystemTimeT st;
    st.nHour = Column(sZda, 7, 2);
    st.nMinute = Column(sZda, 9, 2);
    st.nSecond = Column(sZda, 11, 2);
    st.nDay = Column(sZda, 17, 2);
    st.nMonth = Column(sZda, 20, 2);
    st.nYear = Column(sZda, 23, 4);
    st.nDayOfWeek = 0;
    st.nMilliseconds = 0;
    return st;
}

}  // namespace

int CmdMsgHandler::outputClosed(uint32_t nId, const char* pszText, CriticalSectionC* pCacheLock, std::string* pCache) {
    if (pszText == nullptr) {
        return -1;
    }
    const std::string sClosed = Closed(pszText);
    if (pCache != nullptr) {
        ScopedLockC lock(pCacheLock);
        *pCache = sClosed;
    }
    (void)outputToTasks(nId, sClosed.c_str(), getAckEvent(nId));
    return 0;
}

int CmdMsgHandler::outputSentence(const char* pData, int /*nLength*/) {
    if (pData == nullptr) {
        return -1;
    }
    const std::string_view sText(pData);
    if (sText.starts_with("#BESTPOSA,")) {
        setLastPOS(pData);
        (void)outputToTasks(kIdPos, pData, getAckEvent(kIdPos));
        return 0;
    }
    const std::string_view sHead = sText.substr(0, sText.find(','));
    if (sHead.size() < 3) {
        return 0;
    }
    const CmdEntryT* pEntry = findCmdByType(sHead.substr(sHead.size() - 3));
    if (pEntry == nullptr) {
        return 0;
    }
    // Our own sentences are closed here; the board's NMEA sentences carry their checksum and
    // are delivered as they came.
    std::string sClosed;
    const char* pszDelivered = pData;
    if (sText.starts_with("$PQDUR,")) {
        sClosed = Closed(sText);
        pszDelivered = sClosed.c_str();
    }
    if (pEntry->nId == kIdPos) {
        setLastPOS(pszDelivered);
    } else if (pEntry->nId == kIdZda) {
        ScopedLockC lock(&m_csZda);
        m_sLastZda = pszDelivered;
        setSystemTimeFromZDA(m_sLastZda);
    }
    (void)outputToTasks(pEntry->nId, pszDelivered, getAckEvent(pEntry->nId));
    return 0;
}

int CmdMsgHandler::outputGGA(const char* pData, int /*nLength*/) {
    if (pData == nullptr) {
        return -1;
    }
    // The cache holds the text without its checksum, whether the packager built it ("$GPGGA")
    // or the board's own sentence passed through ("$GNGGA,...*hh\r\n").
    const std::string_view sText(pData);
    {
        ScopedLockC lock(&m_csGga);
        m_sLastGga = HasChecksum(sText) ? sText.substr(0, sText.rfind('*')) : sText;
    }
    return outputClosed(kIdGga, pData, nullptr, nullptr);
}

int CmdMsgHandler::outputGGALONG(const char* pData, int /*nLength*/) {
    return outputClosed(kIdGgaLong, pData, nullptr, nullptr);
}

int CmdMsgHandler::outputTPV(const char* pData, int /*nLength*/) {
    return outputClosed(kIdTpv, pData, &m_csTpv, &m_sLastTpv);
}

int CmdMsgHandler::outputRTD(const char* pData, int /*nLength*/) {
    return outputClosed(kIdRtd, pData, &m_csRtd, &m_sLastRtd);
}

int CmdMsgHandler::outputRTP(const char* pData, int /*nLength*/) {
    return outputClosed(kIdRtp, pData, nullptr, nullptr);
}

int CmdMsgHandler::outputDOP(const char* pData, int /*nLength*/) {
    return outputClosed(kIdDop, pData, nullptr, nullptr);
}

int CmdMsgHandler::outputTST(const char* pData, int /*nLength*/) {
    return outputClosed(kIdTst, pData, nullptr, nullptr);
}

int CmdMsgHandler::outputLOG(const char* pData, int nLength) {
    std::vector<CmdTaskT> vSettings;
    if (findTasksByKey(kIdLog, 'S', vSettings) > 0) {
        (void)StaticHandlerC::GetInstance()->PostData(pData, nLength);
    }
    return 0;
}

int CmdMsgHandler::outputRAW(const char* pData, int nLength) {
    if (pData == nullptr) {
        return -1;
    }
    return deliverToTasks(kIdRaw, pData, nLength, nullptr);
}

std::string CmdMsgHandler::getLastGGA() {
    ScopedLockC lock(&m_csGga);
    return m_sLastGga;
}

void CmdMsgHandler::getZDA(platform::SystemTimeT& stTime) {
    stTime.nYear = 0;
    stTime.nMonth = 0;
    stTime.nDayOfWeek = 0;
    stTime.nDay = 0;
    stTime.nHour = 0;
    stTime.nMinute = 0;
    stTime.nSecond = 0;
    stTime.nMilliseconds = 0;
    const std::string sZda = getLastZDA();
    if (sZda.empty()) {
        platform::DebugPrintf("getZDA is empty!\r\n");
        return;
    }
    if (sZda.size() < kZdaMinLength) {
        return;
    }
    stTime = ZdaTime(sZda);
}

void CmdMsgHandler::setSystemTimeFromZDA(const std::string& sSentence) {
    if (sSentence.size() < kZdaMinLength) {
        return;
    }
    ScopedLockC lock(&m_csZda);
    if (!m_bSystemTimeSet) {
        m_bSystemTimeSet = platform::SetUtcSystemTime(ZdaTime(sSentence));
    }
}
