#include "links/NtripHandlerC.h"

#include <cstdio>

#include "common/TimeStamp.h"
#include "links/NtripCommC.h"
#include "links/RasDialerMgr.h"
#include "platform/Debug.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"

namespace {

// A close in progress ends within the job wait and the TCP client's own close.
constexpr uint32_t kCloseWaitMs = NtripHandlerC::kJobStopWaitMs + 5000;
constexpr uint32_t kDialRetryPauseMs = 2000;
// Follows the ordinary pause after the second failed dial, so that retry comes 2000 + 5000 = 7000
// ms later.
constexpr uint32_t kDialSecondRetryPauseMs = 5000;
// Bounds the connect attempts only. The dial branch of ThreadProcessReconnect gives up at its
// third failure by its own cases, so changing this value leaves the number of dials as it is.
constexpr int kReconnectFailures = 3;

constexpr std::string_view kTextConnected = "101-Connected to the internet";
constexpr std::string_view kTextConnectFailed = "102-Internet error: Connect failed";
constexpr std::string_view kTextDialFailed = "110-GSM error: Dial fail";
constexpr std::string_view kTextReconnectFailed = "111-reconnect fail, stop connect";
constexpr std::string_view kTextBusy = "112-connect error: connecting now";

NetConfigC& NetOf(int nWorkMode) { return ConfigDatabaseC::getInstance()->getWorkModeConfig(nWorkMode).getNetConfig(); }

int CurrentWorkMode() { return ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode(); }

void LogReconnectBreak() {
    platform::DebugPrintf("%s <==NtripHandlerC::ThreadProcessReconnect break by New command\n", FormatTimeStamp());
}

}  // namespace

// The object is never deleted, so no destructor runs at process exit while a worker may still use
// it.
NtripHandlerC* NtripHandlerC::GetInstance() {
    static NtripHandlerC* const s_pInstance = new NtripHandlerC();
    return s_pInstance;
}

// The NTRIP client keeps the address of m_hStopEvent, so this object has to outlive the client's
// requests.
NtripHandlerC::NtripHandlerC() : m_pNtripComm(NtripCommC::GetInstance()) { m_pNtripComm->SetStopRequest(&m_hStopEvent); }

NtripHandlerC::~NtripHandlerC() = default;

void NtripHandlerC::Start(NTRIP_MODE eMode, bool bReply) {
    if (eMode == NM_None) {
        return;
    }
    // A source-table start does not lift the block: after Close, fetching a table still leaves
    // ReconnectAfterLoss without effect until a connect or reconnect is started explicitly.
    if (eMode == NM_Authorized || eMode == NM_Reconnect) {
        m_bReconnectBlocked.store(false);
    }
    StartJob(eMode, bReply, false);
}

void NtripHandlerC::ReconnectAfterLoss() { StartJob(NM_Reconnect, false, true); }

void NtripHandlerC::StartJob(NTRIP_MODE eMode, bool bReply, bool bAfterLoss) {
    // Each pass decides afresh under the lock. After a wait the state may have changed, for
    // instance because another start launched its job first, so the result of the earlier pass
    // can't be acted on.
    for (;;) {
        enum { LAUNCHED, IGNORED, REFUSED, AWAIT_CLOSE, AWAIT_RECONNECT } eNext = IGNORED;
        JobT oRunning;
        std::shared_ptr<platform::Thread> pFinished;
        {
            ScopedLockC lock(&m_csJob);
            const int32_t eRunning = m_eMode.load();
            // Tested under the lock in which Close sets the flag and raises m_nClosing, and before
            // the closing case, so a lost link is dropped at once instead of waiting for the close
            // and then reconnecting.
            if (bAfterLoss && m_bReconnectBlocked.load()) {
                platform::DebugPrintf("NtripHandlerC::Start reconnect ignored: the link was closed\n");
            } else if (m_nClosing > 0) {
                eNext = AWAIT_CLOSE;
            } else if (eMode == NM_Reconnect && (eRunning == NM_Reconnect || NetOf(CurrentWorkMode()).getAutoConnect() == 0)) {
                eNext = IGNORED;
            } else if (eRunning == NM_SourceTable || eRunning == NM_Authorized) {
                eNext = REFUSED;
            } else if (eRunning == NM_Reconnect) {
                m_hStopEvent.Set();
                oRunning = m_oJob;
                eNext = AWAIT_RECONNECT;
            } else {
                // The thread is taken out of m_oJob before Launch overwrites it and is joined
                // after the lock is released. The old job may still be posting its last status
                // text, and a join in here would hold up other starts and closes.
                pFinished = std::move(m_oJob.pThread);
                eNext = Launch(eMode, bReply) ? LAUNCHED : IGNORED;
            }
        }
        if (pFinished != nullptr) {
            // That job ended its work before m_eMode went back to NM_None.
            (void)pFinished->JoinOrDetach(kJobStopWaitMs);
        }
        switch (eNext) {
        case REFUSED:
            PostStatusText(kTextBusy);
            if (bReply && eMode == NM_SourceTable) {
                (void)CmdMsgHandler::getInstance()->replyNET(ACK_BUSY, "");
            } else if (bReply && eMode == NM_Authorized) {
                (void)CmdMsgHandler::getInstance()->replyCTL(ACK_BUSY);
            }
            return;
        case AWAIT_CLOSE:
            (void)platform::WaitOne(m_hNoClose, kCloseWaitMs);
            // The outcome of the wait isn't needed: the next pass reads m_nClosing again and waits
            // once more if a close is still in progress.
            break;
        case AWAIT_RECONNECT:
            AwaitJob(oRunning);
            break;
        default:
            return;
        }
    }
}

bool NtripHandlerC::Launch(NTRIP_MODE eMode, bool bReply) {
    // A stop request left from the previous job would otherwise end the new one at its first
    // check.
    m_hStopEvent.Reset();
    const uint32_t nGeneration = m_nGeneration.fetch_add(1) + 1;
    m_eMode.store(eMode);
    m_bReply.store(bReply);
    auto pThread = std::make_shared<platform::Thread>();
    // Shared with the thread's lambda, so a job that was given up can still set its own event
    // after m_oJob has moved on to another job.
    auto pDone = std::make_shared<platform::Event>(true, false);
    const bool bStarted = pThread->Start([this, eMode, nGeneration, pDone] {
        if (eMode == NM_SourceTable) {
            ThreadProcessSourceTable(nGeneration);
        } else if (eMode == NM_Authorized) {
            ThreadProcessAuthorized(nGeneration);
        } else {
            ThreadProcessReconnect(nGeneration);
        }
        pDone->Set();
    });
    if (!bStarted) {
        platform::DebugPrintf("NtripHandlerC::Start no worker thread\n");
        m_eMode.store(NM_None);
        return false;
    }
    // Stored after the thread has started, yet in time even for a very short job: the caller holds
    // m_csJob, and EndJob has to take it before m_eMode can change.
    m_oJob = JobT{pThread, pDone, nGeneration};
    platform::DebugPrintf("NtripHandler::m_hThread=%d\n", static_cast<int>(pThread->Id()));
    return true;
}

// Must be called without m_csJob, or the job would block in EndJob until the wait ran out. oJob is
// a copy that keeps the thread and event alive, and its pDone must not be null.
void NtripHandlerC::AwaitJob(const JobT& oJob) {
    const bool bEnded = platform::WaitOne(*oJob.pDone, kJobStopWaitMs);
    std::shared_ptr<platform::Thread> pThread;
    {
        ScopedLockC lock(&m_csJob);
        if (!bEnded) {
            platform::DebugPrintf("Terminate Reconnect thread violently\r\n");
        }
        // Ended or given up, the job no longer runs: a given-up job can no longer change
        // m_eMode, and one that ended without resetting it (a firmware update began) leaves it
        // at NM_None all the same.
        if (m_nGeneration.load() == oJob.nGeneration) {
            if (!bEnded) {
                // Raising the number is what disowns the job. If job 7 is given up, the current
                // number becomes 8 and the next launch gets 9, so EndJob(7) changes nothing and
                // StopRequested(7) stays true even after the event is reset below.
                m_nGeneration.fetch_add(1);
            }
            m_eMode.store(NM_None);
            // Dial can also be called outside a job, where no Launch resets the event first. A
            // request left set would end that dial's waits.
            m_hStopEvent.Reset();
        }
        // Two callers may wait for the same job. The first to get here takes the thread, and the
        // other finds a different or empty m_oJob and joins nothing.
        if (m_oJob.pThread == oJob.pThread) {
            pThread = std::move(m_oJob.pThread);
            m_oJob = JobT{};
        }
    }
    // A job given up has already used its full wait, so it is detached without a second one.
    if (pThread != nullptr) {
        (void)pThread->JoinOrDetach(bEnded ? kJobStopWaitMs : 0);
    }
}

void NtripHandlerC::EndJob(uint32_t nGeneration) {
    ScopedLockC lock(&m_csJob);
    if (m_nGeneration.load() == nGeneration) {
        m_eMode.store(NM_None);
    }
}

bool NtripHandlerC::StopRequested(uint32_t nGeneration) const {
    // The event reaches the current job, while the number reaches a given-up job that wakes after
    // the event was reset for a successor.
    return m_hStopEvent.IsSet() || m_nGeneration.load() != nGeneration;
}

bool NtripHandlerC::PauseOrStop(uint32_t nMs, uint32_t nGeneration) {
    return platform::WaitOne(m_hStopEvent, nMs) || m_nGeneration.load() != nGeneration;
}

bool NtripHandlerC::Close(bool bSwitchGsmOff) {
    JobT oRunning;
    {
        ScopedLockC lock(&m_csJob);
        m_bReconnectBlocked.store(true);
        // Closes may overlap. With two of them the count runs 1, 2, 1, 0, and m_hNoClose is reset
        // at the first step and set again only at the last, so a waiting start isn't released
        // between them.
        if (++m_nClosing == 1) {
            m_hNoClose.Reset();
        }
        if (m_eMode.load() != NM_None) {
            m_hStopEvent.Set();
        }
        // A job that ended is joined here as well.
        oRunning = m_oJob;
    }
    if (oRunning.pThread != nullptr) {
        AwaitJob(oRunning);
    }
    // Comes after the wait for the job, since a job still running could open a new connection
    // behind this close.
    bool bResult = m_pNtripComm->Close();
    if (bSwitchGsmOff) {
        bResult = SwitchC::getInstance()->switchOFFGSM();
    }
    {
        ScopedLockC lock(&m_csJob);
        if (--m_nClosing == 0) {
            m_hNoClose.Set();
        }
    }
    return bResult;
}

bool NtripHandlerC::IsConnected() const { return m_pNtripComm->IsStreaming(); }

bool NtripHandlerC::Dial() {
    if (gbUpgrading.load() != 0) {
        return false;
    }
    const std::string sApn = NetOf(CurrentWorkMode()).getAPN();
    if (!IsSafeApn(sApn)) {
        platform::DebugPrintf("NtripHandlerC::Dial the stored APN is not dialled: only letters, digits, '.' and '-'\n");
        return false;
    }
    std::wstring sWideApn;
    for (const char c : sApn) {
        // Goes through unsigned char because a plain char may be signed, and a negative value
        // would widen to a different character.
        sWideApn += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    const bool bDialled = RasDialerMgr::Instance()->Dialer(sWideApn, &m_hStopEvent);
    if (!bDialled) {
        (void)SwitchC::getInstance()->switchOFFGSM();
    }
    return bDialled;
}

void NtripHandlerC::QueryMountPoint(std::string_view sMountPoint) {
    std::string sInfo;
    // Looks only in the table already held by the NTRIP client; nothing is dialled or fetched. A
    // result of -1 means there is no table, -2 that the mountpoint isn't in it.
    const int nResult = m_pNtripComm->GetMountPointInfo(sMountPoint, sInfo);
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    if (nResult == -1) {
        (void)pHandler->replyNET(ACK_NO_DATA, "");
    } else if (nResult == -2) {
        (void)pHandler->replyNET(ACK_BAD_PARAM, "");
    } else {
        (void)pHandler->replyNET(ACK_OK, "104," + sInfo);
    }
}

bool NtripHandlerC::DialForJob(uint32_t nGeneration, const std::function<void()>& fnAnswerFailure) {
    if (Dial()) {
        return true;
    }
    fnAnswerFailure();
    const bool bStopped = StopRequested(nGeneration);
    EndJob(nGeneration);
    if (!bStopped) {
        PostLinkFailure(kTextDialFailed);
    }
    return false;
}

void NtripHandlerC::ThreadProcessSourceTable(uint32_t nGeneration) {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    if (!DialForJob(nGeneration, [pHandler] { (void)pHandler->replyNET(ACK_DEVICE_ERROR, ""); })) {
        return;
    }
    if (StopRequested(nGeneration)) {
        (void)pHandler->replyNET(ACK_DEVICE_ERROR, "");
    } else {
        GetSourceTable(nGeneration);
    }
    EndJob(nGeneration);
}

void NtripHandlerC::GetSourceTable(uint32_t nGeneration) {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    // The source table is always the rover's caster's, whatever the current work mode.
    const NetConfigC& oNet = NetOf(kWorkModeRover);
    if (!m_pNtripComm->Open(oNet.getIP(), oNet.getPort())) {
        if (!StopRequested(nGeneration)) {
            PostLinkFailure(kTextConnectFailed);
        }
        (void)pHandler->replyNET(ACK_DEVICE_ERROR, "");
        return;
    }
    PostStatusText(kTextConnected);
    // A reply past the reader's bounds answers as a failed connection does.
    if (!m_pNtripComm->Client_GetSourceTable() || StopRequested(nGeneration)) {
        (void)pHandler->replyNET(ACK_DEVICE_ERROR, "");
        return;
    }
    std::string sList;
    const int nCount = m_pNtripComm->GetMountPointList(sList);
    char acHead[32];
    std::snprintf(acHead, sizeof(acHead), "103,%d,", nCount);
    (void)pHandler->replyNET(ACK_OK, acHead + sList);
}

void NtripHandlerC::ThreadProcessAuthorized(uint32_t nGeneration) {
    // A failed dial answers the CTL setting also when the start asked for no answer.
    if (!DialForJob(nGeneration, [] { (void)CmdMsgHandler::getInstance()->replyCTL(ACK_DEVICE_ERROR); })) {
        return;
    }
    if (StopRequested(nGeneration)) {
        if (m_bReply.load()) {
            (void)CmdMsgHandler::getInstance()->replyCTL(ACK_DEVICE_ERROR);
        }
    } else {
        (void)SetCTL_ConnectNtrip(nGeneration);
    }
    EndJob(nGeneration);
}

// One failure counter serves dialling and connecting; dialling is done until it once succeeded.
// Each failed dial has switched the GSM module off, so the next one powers it up again.
void NtripHandlerC::ThreadProcessReconnect(uint32_t nGeneration) {
    int nFailures = 0;
    bool bDialled = false;
    for (;;) {
        if (gbUpgrading.load() != 0) {
            return;
        }
        if (StopRequested(nGeneration)) {
            LogReconnectBreak();
            EndJob(nGeneration);
            return;
        }
        if (!bDialled) {
            if (Dial()) {
                bDialled = true;
            } else if (nFailures == 0) {
                (void)PauseOrStop(kDialRetryPauseMs, nGeneration);
                nFailures = 1;
                continue;
            } else if (nFailures == 1) {
                if (!PauseOrStop(kDialRetryPauseMs, nGeneration)) {
                    (void)PauseOrStop(kDialSecondRetryPauseMs, nGeneration);
                }
                nFailures = 2;
                continue;
            } else {
                if (PauseOrStop(kDialRetryPauseMs, nGeneration)) {
                    continue;
                }
                EndJob(nGeneration);
                PostLinkFailure(kTextDialFailed);
                return;
            }
        }
        if (StopRequested(nGeneration)) {
            LogReconnectBreak();
            EndJob(nGeneration);
            return;
        }
        if (SetCTL_ConnectNtrip(nGeneration)) {
            EndJob(nGeneration);
            return;
        }
        if (++nFailures >= kReconnectFailures) {
            break;
        }
    }
    const bool bStopped = StopRequested(nGeneration);
    EndJob(nGeneration);
    if (!bStopped) {
        PostLinkFailure(kTextReconnectFailed);
    }
}

bool NtripHandlerC::SetCTL_ConnectNtrip(uint32_t nGeneration) {
    const int nWorkMode = CurrentWorkMode();
    NetConfigC oNet;
    oNet = NetOf(nWorkMode);
    bool bResult = false;
    if (m_pNtripComm->Open(oNet.getIP(), oNet.getPort())) {
        PostStatusText(kTextConnected);
        if (StopRequested(nGeneration)) {
            bResult = false;
        } else if (oNet.getNtrip() != 0) {
            bResult = nWorkMode == kWorkModeRover
                          ? m_pNtripComm->Client_Authorize(oNet.getMountPoint(), oNet.getUser(), oNet.getPassword())
                          : m_pNtripComm->Server_Request(oNet.getMountPoint(), oNet.getPassword());
        } else {
            // A plain TCP stream: every received byte goes to the board from now on.
            m_pNtripComm->SetState(NS_ClientRTKData);
            bResult = true;
        }
    } else if (!StopRequested(nGeneration)) {
        PostLinkFailure(kTextConnectFailed);
    }
    if (!bResult) {
        // A caster that refused the login may go on sending: nobody reads its socket any more.
        (void)m_pNtripComm->Close();
    }
    if (m_bReply.load() && m_nGeneration.load() == nGeneration) {
        (void)CmdMsgHandler::getInstance()->replyCTL(bResult ? ACK_OK : ACK_DEVICE_ERROR);
    }
    return bResult;
}

void NtripHandlerC::PostStatusText(std::string_view sText) { (void)CmdMsgHandler::getInstance()->sendMSG(sText); }

void NtripHandlerC::PostLinkFailure(std::string_view sText) {
    (void)CmdMsgHandler::getInstance()->sendMSG(sText, m_pNtripComm);
}
