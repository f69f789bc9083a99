#include "remote/StaticHandlerC.h"

#include <cstdio>
#include <cstring>

#include "SystemUtility/SystemUtilityC.h"
#include "common/ClientPath.h"
#include "common/RateCode.h"
#include "gnss/GPSSentenceC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "platform/Timers.h"
#include "remote/CmdMsgHandler.h"
#include "store/AntennaConfigC.h"
#include "store/ConfigDatabaseC.h"
#include "system/DataFlashMgr.h"
#include "system/FSMgrC.h"
#include "system/SystemMgrC.h"

namespace {

constexpr wchar_t kStaticFolder[] = L"\\Storage Card\\Static Files";
constexpr const char* kOpenFailed = "002-Static log error_open file failed";
constexpr const char* kWriteFailed = "003-Static log error_write file failed";
constexpr uint32_t kWaitGpsPeriodMs = 10000;
constexpr uint32_t kWaitGpsResolutionMs = 2000;
constexpr uint32_t kMinutePeriodMs = 60000;
constexpr uint32_t kMinuteResolutionMs = 500;
constexpr uint32_t kStopWaitMs = 3000;
constexpr int kCardWaits = 5;
constexpr uint32_t kCardWaitMs = 1000;
constexpr int kCreateTries = 2;
constexpr uint32_t kCreateRetryMs = 200;
constexpr int kSdCardWriting = 1;

// Seconds counted towards the current segment; not reset between recordings.
std::atomic<uint32_t> g_nSegmentSeconds{0};

// Stores the low 16 bits, low byte first: 2024 (0x07E8) becomes E8 07. Higher bits are dropped,
// which Put32 relies on for its upper half.
void Put16(std::array<uint8_t, StaticHandlerC::kHeaderSize>& a, size_t nAt, uint32_t n) {
    a[nAt] = static_cast<uint8_t>(n);
    a[nAt + 1] = static_cast<uint8_t>(n >> 8);
}
void Put32(std::array<uint8_t, StaticHandlerC::kHeaderSize>& a, size_t nAt, uint32_t n) {
    Put16(a, nAt, n & 0xFFFFu);
    Put16(a, nAt + 2, n >> 16);
}
template <typename T>
void PutRaw(std::array<uint8_t, StaticHandlerC::kHeaderSize>& a, size_t nAt, T v) {
    std::memcpy(a.data() + nAt, &v, sizeof v);  // the device and this host are little-endian
}
// Copies at most nField bytes and adds no terminator. A text that fills its field ends without a
// zero byte, and a shorter one leaves the rest of the field as it was.
void PutText(std::array<uint8_t, StaticHandlerC::kHeaderSize>& a, size_t nAt, size_t nField, std::string_view s) {
    std::memcpy(a.data() + nAt, s.data(), std::min(nField, s.size()));
}
// Metres truncated toward zero, as the file format keeps them.
uint32_t WholeMetres(double d) { return static_cast<uint32_t>(static_cast<int32_t>(d)); }

std::string Clock(const platform::SystemTimeT& st) {
    char sz[24];
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", st.nHour, st.nMinute, st.nSecond);
    return sz;
}

// CloseStaticFile reads the position back from these same offsets, so both places must change
// together.
void PutPosition(std::array<uint8_t, StaticHandlerC::kHeaderSize>& a, double dLat, double dLon, float fHeight) {
    PutRaw(a, 80, dLat);
    PutRaw(a, 88, dLon);
    PutRaw(a, 96, fHeight);
}

// A serial number that cannot be read counts as 0, so recording goes on without one.
int32_t SerialNumber() {
    int32_t nSerial = 0;
    if (!DataFlashMgr::getInstance()->GetSerialNumber(nSerial)) {
        nSerial = 0;
    }
    return nSerial;
}

}  // namespace

// ---- Queue ----

void StaticMsgQueueC::Push(StaticMsgT oMsg) {
    {
        ScopedLockC lock(&m_csQueue);
        m_dqMessages.push_back(std::move(oMsg));
    }
    // Signalled after the lock is released, so the woken consumer does not run straight into a
    // lock still held here.
    m_evPushed.Set();
}

// The list is checked before the first wait and again after every wake-up. Messages pushed before
// the call are taken without waiting, and a wake-up that finds the list empty only leads to
// another wait.
StaticMsgT StaticMsgQueueC::Pop() {
    for (;;) {
        {
            ScopedLockC lock(&m_csQueue);
            if (!m_dqMessages.empty()) {
                StaticMsgT o = std::move(m_dqMessages.front());
                m_dqMessages.pop_front();
                return o;
            }
        }
        (void)platform::WaitOne(m_evPushed, platform::kInfinite);
    }
}

void StaticMsgQueueC::Clear() {
    ScopedLockC lock(&m_csQueue);
    m_dqMessages.clear();
}

// ---- Recorder ----

StaticHandlerC* StaticHandlerC::GetInstance() {
    static StaticHandlerC* s_pInstance = new StaticHandlerC();  // lives until the process ends
    return s_pInstance;
}

// m_oSettings refers to the database's own record, so each assignment or setter here changes that
// record at once; save() is a separate step.
StaticHandlerC::StaticHandlerC() : m_oSettings(ConfigDatabaseC::getInstance()->getStaticConfig()) {}

StaticHandlerC::~StaticHandlerC() = default;

// Hands out a share of the recording, so it stays alive for the caller even when StopThread lets
// go of it meanwhile.
std::shared_ptr<StaticHandlerC::RecordingT> StaticHandlerC::Current() {
    ScopedLockC lock(&m_csCurrent);
    return m_pCurrent;
}

bool StaticHandlerC::IsReleased(RecordingT& oRec) {
    ScopedLockC lock(&oRec.csOwner);
    return oRec.bReleased;
}

// Zeroing the id under the lock makes a tick that is already waiting for the lock see a different
// id and return without starting a recording.
uint32_t StaticHandlerC::TakeWaitTimer() {
    ScopedLockC lock(&m_csRecorder);
    const uint32_t nId = m_nWaitTimer;
    m_nWaitTimer = 0;
    return nId;
}

// A start that has to wait for a position also returns 1; a later failure is then reported by
// StartRecord alone. The previous wait timer is killed after the lock is released, so a kill that
// waits for a running tick cannot block on a tick that waits for this lock.
int StaticHandlerC::StartStatic(const StaticConfigC& oSettings) {
    uint32_t nOldWait = 0;
    int nResult = 1;
    {
        ScopedLockC lock(&m_csRecorder);
        nOldWait = m_nWaitTimer;
        m_nWaitTimer = 0;
        // Must come before StartRecord, which takes job name, rate and segment number from the
        // stored record.
        m_oSettings = oSettings;
        double dLat = 0.0;
        double dLon = 0.0;
        double dHeight = 0.0;
        if (CmdMsgHandler::getInstance()->getPosition(dLat, dLon, dHeight) != 0) {
            nResult = StartRecord();
        } else {
            m_nWaitTimer = platform::SetTimer(kWaitGpsPeriodMs, kWaitGpsResolutionMs, platform::TimerKind::kPeriodic,
                                              [this](uint32_t nId) { OnWaitGpsTimer(nId); });
        }
    }
    if (nOldWait != 0) {
        (void)platform::KillTimer(nOldWait);
    }
    return nResult;
}

void StaticHandlerC::OnWaitGpsTimer(uint32_t nTimerId) {
    ScopedLockC lock(&m_csRecorder);
    if (m_nWaitTimer != nTimerId) {
        return;  // stopped or restarted meanwhile; that caller kills this timer
    }
    // An upgrade ends the waiting for good: the timer is killed, and only a new StartStatic arms
    // another.
    if (gbUpgrading.load() != 0) {
        m_nWaitTimer = 0;
        (void)platform::KillTimer(nTimerId);
        return;
    }
    platform::DebugPrintf("Static waits GPS\n");
    double dLat = 0.0;
    double dLon = 0.0;
    double dHeight = 0.0;
    if (CmdMsgHandler::getInstance()->getPosition(dLat, dLon, dHeight) != 0) {
        m_nWaitTimer = 0;
        (void)platform::KillTimer(nTimerId);
        (void)StartRecord();
    }
}

int StaticHandlerC::StartRecord() {
    auto pRec = std::make_shared<RecordingT>();
    {
        ScopedLockC lock(&m_csCurrent);
        m_pCurrent = pRec;
    }
    auto fnEnd = [this]() {
        SystemMgrC::getInstance()->SetStaticLed(1);
        (void)CmdMsgHandler::getInstance()->endStaticLog();
        StopThread();
        m_oSettings.setLogRate(0);
        m_oSettings.setCurrentSegmentNum(0);
        (void)m_oSettings.save();
    };
    if (CreateStaticFile(*pRec, m_oSettings.getJobName(), m_oSettings.getCurrentSegmentNum() + 1) == 0) {
        (void)CmdMsgHandler::getInstance()->sendMSG(kOpenFailed);
        fnEnd();
        return 0;
    }
    pRec->bThreadRuns.store(true);
    if (!m_oThread.Start([this, pRec]() { RecordThreadProc(pRec); })) {
        pRec->bThreadRuns.store(false);
        (void)CloseStaticFile(*pRec);
        fnEnd();
        return 0;
    }
    pRec->bThreadStarted = true;
    platform::DebugPrintf("StaticHandlerC::m_hThread=%u\n", m_oThread.Id());
    float fSeconds = 0.0f;
    (void)RateCodeToSeconds(static_cast<uint32_t>(m_oSettings.getLogRate()), fSeconds);
    m_oSettings.setCurrentSegmentNum(m_oSettings.getCurrentSegmentNum() + 1);
    SystemMgrC::getInstance()->SetStaticLedPeriod(fSeconds);
    SystemMgrC::getInstance()->SetStaticLed(0);
    std::weak_ptr<RecordingT> pWeak = pRec;
    pRec->nSegmentTimer.store(platform::SetTimer(kMinutePeriodMs, kMinuteResolutionMs, platform::TimerKind::kPeriodic,
                                                 [pWeak](uint32_t) {
                                                     if (auto p = pWeak.lock()) {
                                                         OnMinuteTimer(p);
                                                     }
                                                 }));
    const int nSaved = m_oSettings.save();
    platform::DebugPrintf("static record: start record\r\n");
    return nSaved == 1 ? 1 : 2;
}

// Runs on a timer tick and touches no file itself; the flush is queued first, so it precedes a
// segment change from the same tick.
void StaticHandlerC::OnMinuteTimer(const std::shared_ptr<RecordingT>& pRec) {
    pRec->oQueue.Push(StaticMsgT{StaticMsgT::FLUSH, {}});
    const int32_t nSegment = GetInstance()->m_oSettings.getLogSegment();
    if (nSegment == 0) {
        return;
    }
    // fetch_add returns the old value, hence the second 60. Counting from 0, a segment length of
    // 3600 is reached on the 60th tick, and one of 90 on the second, at 120, because the count
    // moves in whole minutes.
    const uint32_t nCounted = g_nSegmentSeconds.fetch_add(60) + 60;
    if (nCounted >= static_cast<uint32_t>(nSegment)) {
        pRec->oQueue.Push(StaticMsgT{StaticMsgT::NEXT_SEGMENT, {}});
        g_nSegmentSeconds.store(0);
    }
}

int StaticHandlerC::PostData(const char* pData, int nLength) {
    std::shared_ptr<RecordingT> pRec = Current();
    if (pRec == nullptr || !(pRec->bFileOpen.load() || pRec->bSwitching.load()) || !pRec->bThreadRuns.load() ||
        nLength < 1 || pData == nullptr) {
        return 0;
    }
    pRec->oQueue.Push(StaticMsgT{StaticMsgT::DATA, std::vector<char>(pData, pData + nLength)});
    return 1;
}

bool StaticHandlerC::IsRecording() {
    std::shared_ptr<RecordingT> pRec = Current();
    return m_oSettings.getLogRate() > 0 && pRec != nullptr && pRec->bFileOpen.load() && pRec->bThreadRuns.load() &&
           pRec->bFed.load();
}

std::wstring StaticHandlerC::OpenSegmentPath() {
    const std::shared_ptr<RecordingT> pRec = Current();
    if (pRec == nullptr) {
        return {};
    }
    ScopedLockC lock(&pRec->csOpenPath);
    return pRec->sOpenPath;
}

void StaticHandlerC::SetOpenPath(RecordingT& oRec, const std::wstring& sPath) {
    ScopedLockC lock(&oRec.csOpenPath);
    oRec.sOpenPath = sPath;
}

// Does not stop the thread or close the file. IsRecording turns false, while blocks that are
// already queued are still written.
void StaticHandlerC::FeedEnded() {
    if (std::shared_ptr<RecordingT> pRec = Current()) {
        pRec->bFed.store(false);
    }
}

// Since the queue keeps its order, data posted before the stop message is written before the file
// is closed. The loop ends at the stop message or when no further file can be made.
void StaticHandlerC::RecordThreadProc(const std::shared_ptr<RecordingT>& pRec) {
    for (;;) {
        const StaticMsgT oMsg = pRec->oQueue.Pop();
        if (oMsg.nType == StaticMsgT::DATA) {
            // After a failed write the file is already closed, so the close inside NextSegment
            // does nothing there. The block that failed is not repeated in the new file.
            if (!oMsg.vData.empty() && WriteStaticData(*pRec, oMsg.vData.data(), oMsg.vData.size()) == 0) {
                platform::DebugPrintf("static record: stop record with error and create a new file\r\n");
                if (NextSegment(*pRec) == 0) {
                    platform::DebugPrintf("static record: stop record with error when recreate file\r\n");
                    break;
                }
            }
        } else if (oMsg.nType == StaticMsgT::FLUSH) {
            FlashStaticFile(*pRec);
        } else if (oMsg.nType == StaticMsgT::NEXT_SEGMENT) {
            platform::DebugPrintf("static record: create new file\r\n");
            if (NextSegment(*pRec) == 0) {
                platform::DebugPrintf("static record: recreate file failed\r\n");
                break;
            }
        } else if (oMsg.nType == StaticMsgT::STOP) {
            platform::DebugPrintf("static record: stop record\r\n");
            (void)CloseStaticFile(*pRec);
            break;
        }
    }
    // From here on PostData refuses further blocks for this recording.
    pRec->bThreadRuns.store(false);
}

void StaticHandlerC::StopThread() {
    std::shared_ptr<RecordingT> pRec = Current();
    if (pRec == nullptr) {
        return;
    }
    if (pRec->bThreadStarted) {
        pRec->oQueue.Push(StaticMsgT{StaticMsgT::STOP, {}});
        if (m_oThread.JoinOrDetach(kStopWaitMs)) {
            platform::DebugPrintf("Static Record Thread is closed\r\n");
        } else {
            // The thread keeps its recording and closes the file when it reaches the stop message.
            platform::DebugPrintf("Terminate the Static Record thread violently\r\n");
        }
    }
    {
        // Waits for anything the thread is doing to the rest of the system; it does nothing after.
        ScopedLockC lockOwner(&pRec->csOwner);
        pRec->bReleased = true;
    }
    {
        ScopedLockC lock(&m_csCurrent);
        m_pCurrent.reset();
    }
    KillSegmentTimer(*pRec);
}

int StaticHandlerC::StopRecord() {
    const uint32_t nWait = TakeWaitTimer();
    if (nWait != 0) {
        (void)platform::KillTimer(nWait);
    }
    ScopedLockC lock(&m_csRecorder);
    // Without a current recording this returns at once, so stopping twice, or while only waiting
    // for a position, still resets and saves the settings.
    StopThread();
    m_oSettings.setLogRate(0);
    m_oSettings.setCurrentSegmentNum(0);
    (void)m_oSettings.save();
    return 1;
}

// ---- Board commands ----

std::vector<std::string> StaticHandlerC::GetLogCommands(float fSeconds) {
    std::vector<std::string> v{"log ionutcb onchanged\r\n", "log rawephemb onchanged\r\n"};
    const SatelliteConfigC& oSat = ConfigDatabaseC::getInstance()->getSatelliteConfig();
    // The GLONASS and BeiDou logs are requested only while their setting is not 0.
    if (oSat.getGlonass() != 0) {
        v.emplace_back("log glorawephemb onchanged\r\n");
        v.emplace_back("log gloephemerisb onchanged\r\n");
    }
    if (oSat.getBeidou() != 0) {
        platform::DebugPrintf("send Beidou command:bdsephemerisb & bdsrawnavsubframeb\r\n");
        v.emplace_back("log bdsephemerisb onchanged\r\n");
        v.emplace_back("log bdsrawnavsubframeb onchanged\r\n");
    }
    // One decimal as the board takes it; the 20 Hz interval needs two, or it would read 0.1.
    char sz[64];
    // 0.05 gives "ontime 0.05" and 1 gives "ontime 1.0". 0.1f is not below the limit, so it is
    // printed as "0.1".
    std::snprintf(sz, sizeof sz, fSeconds < 0.1f ? "log rangeb ontime %.2f\r\n" : "log rangeb ontime %.1f\r\n",
                  static_cast<double>(fSeconds));
    v.emplace_back(sz);
    return v;
}

std::vector<std::string> StaticHandlerC::GetUnlogCommands() {
    // Lists every log regardless of the satellite settings, so logs requested under earlier
    // settings are ended too.
    return {"unlog ionutcb\r\n",         "unlog rawephemb\r\n",           "unlog glorawephemb\r\n",
            "unlog gloephemerisb\r\n",   "unlog bdsephemerisb\r\n",       "unlog bdsrawnavsubframeb\r\n",
            "unlog rangeb\r\n"};
}

// ---- File ----

bool StaticHandlerC::IsValidJobName(std::string_view sJobName) {
    if (sJobName.size() > kMaxJobNameLength || sJobName == "." || sJobName == "..") {
        return false;
    }
    for (const char c : sJobName) {
        if (IsControlByte(c) || std::strchr("\\/:*?\"<>|", c) != nullptr) {
            return false;
        }
    }
    return true;
}

std::string StaticHandlerC::MakeStaticFileName(const std::string& sJobName, int32_t nSegment) {
    if (!IsValidJobName(sJobName)) {
        return "";
    }
    char szSerial[16];
    // At least seven characters are needed, since the name takes four from index 3: serial 1234567
    // gives "4567" and serial 42, padded to "0000042", gives "0042". Segment 2 of job SITE with
    // the first serial, on 5 March 2024 at 14:07:09, is "SITE_4567_UTC050324_140709_2.dat".
    std::snprintf(szSerial, sizeof szSerial, "%07d", SerialNumber());
    const platform::SystemTimeT st = platform::LocalSystemTime();
    char szTail[96];
    std::snprintf(szTail, sizeof szTail, "_UTC%02d%02d%02d_%02d%02d%02d_%d.dat", st.nDay, st.nMonth, st.nYear % 100,
                  st.nHour, st.nMinute, st.nSecond, nSegment);
    return "\\Storage Card\\Static Files\\" + sJobName + "_" + std::string(szSerial + 3, 4) + szTail;
}

// Without a position sentence the three outputs stay untouched, so the caller's preset values
// count: zeros for a new file, the header's earlier position when closing.
void StaticHandlerC::GetPosition(RecordingT& oRec, double& dLatitude, double& dLongitude, float& fHeight) {
    const std::string sPos = CmdMsgHandler::getInstance()->getLastPOS();
    if (sPos.empty()) {
        platform::DebugPrintf("getPOS is empty!\r\n");
        return;
    }
    (void)oRec.oPosParser.parse(GPSSentenceC(sPos));
    dLatitude = oRec.oPosParser.getLatitude();
    dLongitude = oRec.oPosParser.getLongitude();
    fHeight = static_cast<float>(oRec.oPosParser.getHeight());
    platform::DebugPrintf("***%s,%f,%f,%f\r\n", sPos.c_str(), dLatitude, dLongitude, static_cast<double>(fHeight));
}

int StaticHandlerC::CreateStaticFile(RecordingT& oRec, const std::string& sJobName, int32_t nSegment) {
    const std::string sPath = MakeStaticFileName(sJobName, nSegment);
    if (sPath.empty()) {
        platform::DebugPrintf("StaticHandlerC::CreateStaticFile: refused job name\n");
        return 0;
    }
    for (int i = 0; gbSDCardReady.load() == 0; ++i) {
        if (i == kCardWaits) {
            platform::DebugPrintf("StaticHandlerC::CreateStaticFile: SD card is not available!\n");
            return 0;
        }
        platform::Sleep(kCardWaitMs);
        if (IsReleased(oRec)) {
            return 0;
        }
    }
    (void)FSMgrC::getInstance()->makeDir(kStaticFolder);
    const std::wstring sWide = platform::Utf8ToWide(sPath);
    bool bOpen = false;
    for (int i = 0; i < kCreateTries && !bOpen; ++i) {
        bOpen = oRec.oFile.Open(sWide, platform::File::Mode::kCreateNew);
        if (bOpen) {
            SetOpenPath(oRec, sWide);
        } else {
            platform::DebugPrintf("--%d--StaticHandlerC::CreateStaticFile (m_hStaticFile == INVALID_HANDLE_VALUE), "
                                  "filePathName=%s\n",
                                  i, sPath.c_str());
            platform::Sleep(kCreateRetryMs);
            if (IsReleased(oRec)) {
                return 0;
            }
        }
    }
    if (!bOpen) {
        platform::DebugPrintf("----StaticHandlerC::CreateStaticFile (m_hStaticFile == INVALID_HANDLE_VALUE), "
                              "filePathName=%s\n",
                              sPath.c_str());
        return 0;
    }

    std::array<uint8_t, kHeaderSize> a{};
    const int32_t nSerial = SerialNumber();
    char szHead[64];
    const int nHead = std::snprintf(szHead, sizeof szHead, "TQM-GPS COLLECTED DATA\nS/N:%ld\nVer%.1f\n",
                                    static_cast<long>(nSerial), 1.0);
    PutText(a, 0, 47, std::string_view(szHead, static_cast<size_t>(std::max(nHead, 0))));
    const platform::SystemTimeT stLocal = platform::LocalSystemTime();
    a[58] = static_cast<uint8_t>(stLocal.nDay);
    a[59] = static_cast<uint8_t>(stLocal.nMonth);
    Put16(a, 60, stLocal.nYear);
    platform::SystemTimeT stZda;
    CmdMsgHandler::getInstance()->getZDA(stZda);
    double dLat = 0.0;
    double dLon = 0.0;
    float fHeight = 0.0f;
    GetPosition(oRec, dLat, dLon, fHeight);
    PutPosition(a, dLat, dLon, fHeight);
    a[104] = 1;
    Put16(a, 105, static_cast<uint32_t>(static_cast<int64_t>(m_oSettings.getAntennaHeight() * 1000.0)) & 0xFFFFu);
    PutText(a, 107, 8, Clock(stZda));
    ConfigDatabaseC* pDb = ConfigDatabaseC::getInstance();
    const std::string sAntenna = pDb->getGeneralConfig().getAntennaName();
    PutText(a, 125, 20, sAntenna);
    a[145] = 4;
    a[146] = 1;
    AntennaConfigC oAntenna(pDb->getDBMgr());
    (void)oAntenna.load(sAntenna);
    Put32(a, 147, WholeMetres(oAntenna.getHorizontalOffset()));
    Put32(a, 151, WholeMetres(oAntenna.getVerticalOffset()));
    Put32(a, 155, WholeMetres(oAntenna.getL1VerPhaseOff()));
    Put32(a, 159, WholeMetres(oAntenna.getL2VerPhaseOff()));
    a[163] = 2;
    a[164] = 1;
    PutText(a, 166, 15, "VHC140416V1.00C");
    PutText(a, 181, 20, sJobName);
    a[201] = 16;
    PutText(a, 202, 16, std::string_view("VantrelHalcor15", 15));

    SystemUtilityC::getInstance()->UpdateSdCardLed(kSdCardWriting);
    if (!oRec.oFile.Write(a)) {
        platform::DebugPrintf("!!!!StaticHandlerC::CreateStaticFile WriteFile head failed!!!\n");
        oRec.oFile.Close();
        SetOpenPath(oRec, {});
        return 0;
    }
    (void)oRec.oFile.Flush();
    oRec.aHeader = a;
    oRec.bFileOpen.store(true);
    return 1;
}

int StaticHandlerC::WriteStaticData(RecordingT& oRec, const char* pData, size_t nLength) {
    if (!oRec.oFile.IsOpen()) {
        return 1;
    }
    m_bDataWritten.store(1);
    if (oRec.oFile.Write({reinterpret_cast<const uint8_t*>(pData), nLength})) {
        return 1;
    }
    oRec.bFileOpen.store(false);
    oRec.oFile.Close();
    SetOpenPath(oRec, {});
    KillSegmentTimer(oRec);
    ScopedLockC lock(&oRec.csOwner);
    if (!oRec.bReleased) {  // a detached thread's recording no longer owns the LOG task
        (void)CmdMsgHandler::getInstance()->sendMSG(kWriteFailed);
        (void)CmdMsgHandler::getInstance()->endStaticLog();
    }
    return 0;
}

void StaticHandlerC::FlashStaticFile(RecordingT& oRec) {
    if (oRec.oFile.IsOpen()) {
        (void)oRec.oFile.Flush();
        platform::DebugPrintf("StaticHandlerC::FlashStaticFile: %%1\n");
    }
}

int StaticHandlerC::CloseStaticFile(RecordingT& oRec) {
    if (!oRec.oFile.IsOpen()) {
        return 1;
    }
    platform::SystemTimeT stZda;
    CmdMsgHandler::getInstance()->getZDA(stZda);
    PutText(oRec.aHeader, 115, 8, Clock(stZda));
    double dLat = 0.0;
    double dLon = 0.0;
    float fHeight = 0.0f;
    std::memcpy(&dLat, oRec.aHeader.data() + 80, sizeof dLat);
    std::memcpy(&dLon, oRec.aHeader.data() + 88, sizeof dLon);
    std::memcpy(&fHeight, oRec.aHeader.data() + 96, sizeof fHeight);
    GetPosition(oRec, dLat, dLon, fHeight);
    PutPosition(oRec.aHeader, dLat, dLon, fHeight);
    (void)oRec.oFile.WriteAt(0, oRec.aHeader);
    oRec.bFileOpen.store(false);
    oRec.oFile.Close();
    SetOpenPath(oRec, {});
    return 1;
}

int StaticHandlerC::NextSegment(RecordingT& oRec) {
    // Logs posted from the close on wait in the queue and go into the next file.
    oRec.bSwitching.store(true);
    (void)CloseStaticFile(oRec);
    const int nMade =
        IsReleased(oRec) ? 0 : CreateStaticFile(oRec, m_oSettings.getJobName(), m_oSettings.getCurrentSegmentNum() + 1);
    bool bOwned = false;
    {
        ScopedLockC lock(&oRec.csOwner);
        bOwned = !oRec.bReleased;
        if (bOwned && nMade != 0) {
            m_oSettings.setCurrentSegmentNum(m_oSettings.getCurrentSegmentNum() + 1);
            (void)m_oSettings.saveCurrentSegmentNum();
        } else if (bOwned) {
            KillSegmentTimer(oRec);
            (void)CmdMsgHandler::getInstance()->sendMSG(kOpenFailed);
            (void)CmdMsgHandler::getInstance()->endStaticLog();
        }
    }
    oRec.bSwitching.store(false);
    if (!bOwned) {
        // Stopped meanwhile: the next recording owns the settings, the card and the board's logs.
        DiscardStaticFile(oRec);
        return 0;
    }
    return nMade;
}

void StaticHandlerC::DiscardStaticFile(RecordingT& oRec) {
    if (!oRec.oFile.IsOpen()) {
        return;
    }
    std::wstring sPath;
    {
        ScopedLockC lock(&oRec.csOpenPath);
        sPath = oRec.sOpenPath;
    }
    oRec.bFileOpen.store(false);
    oRec.oFile.Close();
    SetOpenPath(oRec, {});
    (void)platform::RemoveFile(sPath);
}

void StaticHandlerC::KillSegmentTimer(RecordingT& oRec) {
    // Both the record thread and a stopping caller can get here. The exchange gives the id to only
    // one of them, so the timer is killed once.
    const uint32_t nId = oRec.nSegmentTimer.exchange(0);
    if (nId != 0) {
        (void)platform::KillTimer(nId);
    }
}
