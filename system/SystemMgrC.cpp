/*
 * Brings the managers up and down in a fixed order and runs some background work of its own beside
 * them. The system thread sleeps on four objects and turns storage notices into card folders, a
 * ready flag and an LED state. A second thread creates the blink timer, whose callback shows the
 * static recorder's writes; SetStaticLed reaches that thread through an event and shares the
 * timer's id with it. Init has to come before Start, and Destroy frees the device services only
 * when no thread was left running.
 */
#include "system/SystemMgrC.h"

#include <vector>

#include "SystemUtility/SystemUtilityC.h"
#include "common/CriticalSectionC.h"
#include "common/ResultCodes.h"
#include "common/TimeStamp.h"
#include "gnss/GPSDataCom2C.h"
#include "gnss/GPSDataComC.h"
#include "gnss/OemUpgradeC.h"
#include "interface/EventMgrC.h"
#include "links/RadioMgr.h"
#include "links/RasDialerMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/MessageQueue.h"
#include "platform/StorageCard.h"
#include "platform/Thread.h"
#include "platform/Timers.h"
#include "platform/Wait.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"
#include "system/ConfigBindingsC.h"
#include "system/DisplayMgr.h"
#include "system/FSMgrC.h"
#include "system/KeyMonitorC.h"
#include "system/StorageCardSpace.h"
#include "system/SwitchC.h"

std::atomic<uint8_t> gbSDCardReady{0};

SystemMgrC* SystemMgrC::s_poInstance = nullptr;

namespace {

constexpr uint32_t kHousekeepingPeriodMs = 3000;
constexpr uint32_t kSystemTimerResolutionMs = 10;
constexpr int32_t kTicksPerMemoryReport = 40;
constexpr uint32_t kThreadStopWaitMs = 2000;
constexpr uint32_t kBlinkKillPauseMs = 200;
constexpr uint32_t kSdCardIdle = 0;
constexpr uint32_t kSdCardWriting = 1;
constexpr uint32_t kSdCardLedOff = 0;

// Housekeeping ticks since the last memory report; touched only on the timer thread.
int32_t s_nHousekeepingTicks = 0;

}  // namespace

struct SystemMgrC::SystemThreadHandlesT {
    std::shared_ptr<platform::Event> pStopEvent;
    platform::MessageQueue oNoticeQueue{0, platform::kStorageNoticeMaxSize};
    bool bRegistered = false;
    std::shared_ptr<platform::Event> pBatQueryEvent;
    std::shared_ptr<platform::Event> pTempEvent;

    // The body runs before the members are destroyed, so the queue is unregistered while it still
    // exists. This happens when the last shared_ptr goes, which may be the thread's own copy.
    ~SystemThreadHandlesT() {
        if (bRegistered) {
            platform::UnregisterStorageNotifications(&oNoticeQueue);
        }
    }
};

// Constructor and destructor are defined here because the unique_ptr members need the complete
// platform::Thread type, which the header only declares.
SystemMgrC::SystemMgrC() = default;

SystemMgrC::~SystemMgrC() = default;

SystemMgrC* SystemMgrC::getInstance() {
    // The lock covers the test and the creation together, so two first callers get the same
    // object.
    ScopedLockC lock(&InstanceLock<SystemMgrC>());
    if (s_poInstance == nullptr) {
        s_poInstance = new SystemMgrC();
    }
    return s_poInstance;
}

// An early return with false leaves the managers initialised up to that point as they are; nothing
// is rolled back here.
bool SystemMgrC::Init() {
    (void)ConfigDatabaseC::getInstance();
    // Comes after the configuration database was created and before any manager below runs its
    // Init.
    ConfigBindingsC::Install();
    if (!SystemUtilityC::getInstance()->Init()) {
        platform::DebugPrintf("SystemUtilityC init failed!\n");
        return false;
    }
    if (!GPSDataComC::GetInstance()->Init()) {
        platform::DebugPrintf("GPSDataComC init failed,but system continue.\n");
    }
    if (!GPSDataCom2C::GetInstance()->Init()) {
        platform::DebugPrintf("GPSDataCom2C init failed,but system continue.\n");
    }
    if (!EventMgrC::getInstance()->Init()) {
        platform::DebugPrintf("EventMgrC init failed!\n");
        return false;
    }
    if (!BTComm::getInstance()->Init()) {
        platform::DebugPrintf("Blue tooth init failed,but system continue.\n");
    }
    if (!UARTComm::getInstance()->Init()) {
        platform::DebugPrintf("UARTComm init failed,but system continue.\n");
    }
    if (!SwitchC::getInstance()->Init()) {
        platform::DebugPrintf("switch init failed,but system continue.\n");
    }
    if (!KeyMonitorC::getInstance()->Init()) {
        platform::DebugPrintf("KeyMonitor init failed,but system continue.\n");
    }
    // A firmware upload disables the keys through the device services.
    SystemUtilityC::getInstance()->SetKeyLock(KeyMonitorC::getInstance());
    if (!RadioMgr::GetInstance()->Init()) {
        platform::DebugPrintf("RadioMgr init failed,but system continue.\n");
    }
    if (!RasDialerMgr::Instance()->Init()) {
        platform::DebugPrintf("RasDialerMgr init failed,but system continue.\n");
    }
    (void)OemUpgradeC::getInstance();
    return true;
}

// A link that does not start only prints a message. A return with false skips all later steps, the
// board's bring-up included, and stops nothing that already runs.
bool SystemMgrC::Start() {
    if (!GPSDataCom2C::GetInstance()->Start()) {
        platform::DebugPrintf("GPSDataCom2C start failed!\r\n");
    }
    if (!BTComm::getInstance()->Start()) {
        platform::DebugPrintf("BTComm start failed!\r\n");
    }
    if (!UARTComm::getInstance()->Start()) {
        platform::DebugPrintf("UARTComm start failed!\r\n");
    }
    if (!DisplayMgr::getInstance()->Start()) {
        return false;
    }
    if (!SysMgrStart()) {
        return false;
    }
    if (!KeyMonitorC::getInstance()->Start()) {
        return false;
    }
    if (!RadioMgr::GetInstance()->Start()) {
        platform::DebugPrintf("RadioMgr start failed!\r\n");
    }
    // Last, the board's bring-up: it starts the command port's reader and replays the stored tasks.
    CmdMsgHandler::getInstance()->startGPSBoard();
    return true;
}

bool SystemMgrC::Run() { return true; }

bool SystemMgrC::Stop() {
    // Both board links are asked to stop, the second also when the first did not, and the radio's
    // reader, the system thread and housekeeping timer end in any case, so DestroyInstance finds
    // nothing running. The client links stop too: closing their ports removes the links in the
    // device root, which would otherwise point at pseudo-terminals that the system hands to others.
    // The board's command link keeps its port at its own Stop (the firmware upgrades use it then),
    // so it is closed here.
    GPSDataComC* pCommand = GPSDataComC::GetInstance();
    // Each result goes into its own variable first. With the calls written straight into the final
    // && expression, the first false would skip the stops after it.
    const bool bCommand = pCommand->Stop();
    pCommand->ClosePort();
    const bool bCorrection = GPSDataCom2C::GetInstance()->Stop();
    const bool bRadio = RadioMgr::GetInstance()->Stop();
    const bool bSystem = SysMgrStop();
    (void)BTComm::getInstance()->Stop();
    (void)UARTComm::getInstance()->Stop();
    // The client links' results do not count. SysMgrStop returns true even when the system thread
    // was left running; m_bSystemThreadLeft carries that fact to Destroy instead.
    return bCommand && bCorrection && bRadio && bSystem;
}

bool SystemMgrC::Cleanup() {
    (void)EventMgrC::getInstance()->Cleanup();
    return true;
}

short SystemMgrC::GetVornMsg(EVENT_TYPE& eMsg) { return EventMgrC::getInstance()->GetVornMsg(eMsg); }

bool SystemMgrC::SysMgrStart() {
    // A period set before this point is lost, so SetStaticLedPeriod has to be called after
    // SysMgrStart to have an effect.
    m_fBlinkPeriod.store(0.0f);
    auto pHandles = std::make_shared<SystemThreadHandlesT>();
    if (!platform::RegisterStorageNotifications(&pHandles->oNoticeQueue, true)) {
        return false;
    }
    // Set only once the registration has succeeded: on the failure return above, the handles are
    // destroyed without unregistering a queue that was never registered.
    pHandles->bRegistered = true;
    pHandles->pStopEvent = platform::Event::OpenNamed("StopSystemMgrThreadEvent", true, false);
    m_hBatQueryEvent = platform::Event::OpenNamed("BAT_QUERY_EVENT", false, false);
    m_hTempEvent = platform::Event::OpenNamed("TEMP_EVENT", false, false);
    // Auto reset: one Set releases one wait. Several start requests made before the thread gets to
    // them therefore merge into a single restart.
    m_hStaticLedStartEvent = std::make_shared<platform::Event>(false, false);
    // Manual reset: it stays set, so the thread also finds it when the request came while it was
    // busy replacing the timer.
    m_hStaticLedStopEvent = std::make_shared<platform::Event>(true, false);
    pHandles->pBatQueryEvent = m_hBatQueryEvent;
    pHandles->pTempEvent = m_hTempEvent;
    m_pSystemHandles = pHandles;

    m_hSystemMgrThread = std::make_unique<platform::Thread>();
    // The lambda holds the handles and not this object, and the procedure is static, so a system
    // thread left running reads no member of SystemMgrC.
    const bool bSystemStarted = m_hSystemMgrThread->Start([pHandles] { SysMgrThreadProc(pHandles); });
    platform::DebugPrintf("SystemMgr::m_hSystemMgrThread=%d\n",
                          bSystemStarted ? static_cast<int>(m_hSystemMgrThread->Id()) : 0);
    if (!bSystemStarted) {
        m_hSystemMgrThread.reset();
        platform::DebugPrintf("SystemMgrC::SysMgrStart,create SystemMgrThread faild!\n");
        return false;
    }
    m_hStaticLedThread = std::make_unique<platform::Thread>();
    // This thread does capture this object, which is why Destroy must keep the object when the
    // thread does not end in time.
    const bool bLedStarted = m_hStaticLedThread->Start([this] { StaticLedThreadProc(); });
    platform::DebugPrintf("SystemMgr::m_hStaticLedThread=%d\n",
                          bLedStarted ? static_cast<int>(m_hStaticLedThread->Id()) : 0);
    if (!bLedStarted) {
        m_hStaticLedThread.reset();
        platform::DebugPrintf("SystemMgrC::SysMgrStart,create m_hStaticLedThread faild!\n");
        return false;
    }
    // A timer that cannot be created is not treated as a failure.
    m_u32HousekeepingTimerId = platform::SetTimer(kHousekeepingPeriodMs, kSystemTimerResolutionMs,
                                                  platform::TimerKind::kPeriodic, HousekeepingTimerProc);
    return true;
}

// May run twice, as it does when Stop is followed by Destroy: the zero timer id, the null thread
// and the empty handles make the second call do nothing.
bool SystemMgrC::SysMgrStop() {
    if (m_u32HousekeepingTimerId != 0) {
        (void)platform::KillTimer(m_u32HousekeepingTimerId);
        m_u32HousekeepingTimerId = 0;
    }
    if (m_hSystemMgrThread != nullptr) {
        // A non-null thread implies valid handles, since SysMgrStart stores them before it creates
        // the thread and clears the thread pointer again when the start fails.
        m_pSystemHandles->pStopEvent->Set();
        if (!m_hSystemMgrThread->JoinOrDetach(kThreadStopWaitMs)) {
            // The thread pointer is dropped below in either case, so this flag is the only trace
            // of a thread that still runs.
            m_bSystemThreadLeft = true;
            platform::DebugPrintf("SystemMgrC::SysMgrStop, system thread did not end; left running\n");
        }
        m_hSystemMgrThread.reset();
    }
    m_pSystemHandles.reset();
    return true;
}

void SystemMgrC::SysMgrThreadProc(std::shared_ptr<SystemThreadHandlesT> pHandles) {
    DisplayMgr* poDisplay = DisplayMgr::getInstance();
    SystemUtilityC* poUtility = SystemUtilityC::getInstance();
    FSMgrC* poFs = FSMgrC::getInstance();
    std::vector<uint8_t> vNotice(platform::kStorageNoticeMaxSize);
    for (;;) {
        // The branches below test the position in this list: 0 stop, 1 storage notice, 2 battery,
        // 3 temperature. Reordering the list means renumbering them.
        const int nWait = platform::WaitAny(
            {pHandles->pStopEvent.get(), &pHandles->oNoticeQueue, pHandles->pBatQueryEvent.get(),
             pHandles->pTempEvent.get()},
            platform::kInfinite);
        if (nWait == 0) {
            return;
        }
        if (nWait == 1) {
            size_t nRead = 0;
            platform::StorageNoticeT oNotice;
            // The read does not wait, because the queue has just been reported ready. Only the
            // nRead bytes are decoded: the buffer is reused and can still hold the tail of a
            // longer notice. A notice that cannot be read or decoded is dropped and the thread
            // goes on waiting.
            if (pHandles->oNoticeQueue.Read(vNotice, nRead, 0) != RESULT_SUCCESS ||
                !platform::DecodeStorageNotice(std::span<const uint8_t>(vNotice.data(), nRead), oNotice)) {
                platform::DebugWriteWide(L"SystemMgrC::SysMgrThreadProc,ReadMsgQueue error!\n");
                continue;
            }
            if (!oNotice.bAttached) {
                gbSDCardReady.store(0);
                poDisplay->SetState(DISPLAY_LED_SDCARD, kSdCardLedOff);
            } else if (!oNotice.sVolume.starts_with(L'I')) {
                // Volumes whose name begins with 'I' do not get here, so attaching "Internal
                // Memory" makes no folders and leaves the ready flag alone.
                if (poFs->makeDir(L"\\Storage Card\\System") != RESULT_SUCCESS) {
                    platform::DebugPrintf("create system folder failed!\r\n");
                }
                if (poFs->makeDir(L"\\Storage Card\\Static Files") != RESULT_SUCCESS) {
                    platform::DebugPrintf("create static files folder failed!\r\n");
                }
                // Raised after both folders were tried, so whoever sees 1 does not run ahead of
                // their creation.
                gbSDCardReady.store(1);
                poUtility->UpdateSdCardLed(kSdCardIdle);
            }
        } else if (nWait == 2) {
            // The battery query needs no answer here.
        } else if (nWait == 3) {
            // Both readings are discarded after the call; only its result code is looked at.
            int8_t cFirst = -128;
            int8_t cSecond = -128;
            if (poUtility->GetTemperature(cFirst, cSecond) != RESULT_SUCCESS) {
                platform::DebugPrintf("SystemMgrC::SysMgrThreadProc, get temperature failed!\n");
            }
        } else {
            // A wait without a time-out failed: waiting again would spin, so the thread ends.
            platform::DebugWriteWide(L"Error in SystemMgr thread!");
            return;
        }
    }
}

void SystemMgrC::HousekeepingTimerProc(uint32_t /*u32TimerId*/) {
    const platform::MemoryStatusT oMemory = platform::GetMemoryStatus();
    // The counter goes from 1 to 40: on the fortieth tick 40 > 39 holds, the report is printed and
    // counting starts over. With a tick every 3000 ms that is one report in 120 seconds, while the
    // LEDs are refreshed on each tick.
    if (++s_nHousekeepingTicks > kTicksPerMemoryReport - 1) {
        s_nHousekeepingTicks = 0;
        platform::DebugPrintf(
            "[%s]  memory percent in use %d|physical memory %d|free physical memory %d|free user bytes %d\r\n",
            FormatTimeStamp(), static_cast<int>(oMemory.nMemoryLoad), static_cast<int>(oMemory.nTotalPhys),
            static_cast<int>(oMemory.nAvailPhys), static_cast<int>(oMemory.nAvailVirtual));
    }
    SystemUtilityC::getInstance()->UpdatePowerLeds();
}

// The kill, the pause and the new timer all happen on this thread, so a caller that starts the
// blinking only sets an event and is not held up by the 200 ms pause.
void SystemMgrC::StaticLedThreadProc() {
    m_u32BlinkTimerId.store(0);
    for (;;) {
        // 1 is the start event's place in the list. The stop event at 0 and a failed wait both end
        // the thread.
        if (platform::WaitAny({m_hStaticLedStopEvent.get(), m_hStaticLedStartEvent.get()}, platform::kInfinite) != 1) {
            return;
        }
        const uint32_t u32Old = m_u32BlinkTimerId.load();
        // A restart first removes the running timer, because storing the new id would lose the old
        // one and leave its timer running with nothing able to kill it. The pause gives a callback
        // already under way time to finish.
        if (u32Old != 0) {
            (void)platform::KillTimer(u32Old);
            platform::Sleep(kBlinkKillPauseMs);
        }
        // Seconds are cut to whole milliseconds: 0.5 gives 500 and 0.0004 gives 0. The period is
        // read only here, so a changed value waits for the next start request.
        const uint32_t u32PeriodMs = static_cast<uint32_t>(m_fBlinkPeriod.load() * 1000.0f);
        m_u32BlinkTimerId.store(platform::SetTimer(u32PeriodMs, kSystemTimerResolutionMs,
                                                   platform::TimerKind::kPeriodic, StaticLedTimerProc));
    }
}

// A tick without new data leaves the LED as it is. The idle state is not restored here but in
// SetStaticLed, when the timer is stopped.
void SystemMgrC::StaticLedTimerProc(uint32_t /*u32TimerId*/) {
    // Shows the static recorder's write activity on the SDCARD LED.
    if (StaticHandlerC::GetInstance()->TakeDataWritten()) {
        SystemUtilityC::getInstance()->UpdateSdCardLed(kSdCardWriting);
    }
}

void SystemMgrC::SetStaticLed(uint32_t u32Stop) {
    if (u32Stop == 0) {
        platform::DebugPrintf("start evnet!\r\n");
        if (m_hStaticLedStartEvent) {  // made by SysMgrStart
            m_hStaticLedStartEvent->Set();
        }
        return;
    }
    // The local copy decides which timer is stopped. If it holds 7 and the static-LED thread
    // stores 9 during the pause, the exchange at the end finds 9 instead of 7 and leaves it. With
    // no timer running, the LED is not touched either.
    uint32_t u32Id = m_u32BlinkTimerId.load();
    if (u32Id != 0) {
        (void)platform::KillTimer(u32Id);
        // Follows the kill, since a later tick of a live timer could switch the LED back to
        // writing.
        SystemUtilityC::getInstance()->UpdateSdCardLed(kSdCardIdle);
        platform::Sleep(kBlinkKillPauseMs);
        // The static-LED thread may have started a new timer meanwhile: keep that one's id.
        (void)m_u32BlinkTimerId.compare_exchange_strong(u32Id, 0);
    }
}

void SystemMgrC::SetStaticLedPeriod(float fSeconds) { m_fBlinkPeriod.store(fSeconds); }

short SystemMgrC::GetStorageCardSpace(uint64_t& u64FreeToCaller, uint64_t& u64Total, uint64_t& u64TotalFree) {
    platform::DiskSpaceT oSpace;
    if (!platform::GetDiskSpace(L"\\Storage Card", oSpace)) {
        // Replaces whatever the failed query may have filled in, so the caller gets three zeros
        // and no partial result.
        oSpace = platform::DiskSpaceT{};
    }
    u64FreeToCaller = oSpace.nFreeToCaller;
    u64Total = oSpace.nTotal;
    u64TotalFree = oSpace.nTotalFree;
    return RESULT_SUCCESS;
}

short SystemMgrC::GetStorageCardFreeSpace(uint64_t& u64TotalFree) {
    return static_cast<short>(GetStorageCardTotalFree(u64TotalFree));
}

bool SystemMgrC::StopStaticLedThread() {
    if (m_hStaticLedThread == nullptr) {
        return true;
    }
    // SysMgrStart creates the event before the thread, so a non-null thread means that the event
    // exists.
    m_hStaticLedStopEvent->Set();
    const bool bEnded = m_hStaticLedThread->JoinOrDetach(kThreadStopWaitMs);
    if (!bEnded) {
        platform::DebugPrintf("SystemMgrC::Destroy, static LED thread did not end; left running\n");
    }
    m_hStaticLedThread.reset();
    return bEnded;
}

void SystemMgrC::Destroy() {
    SystemMgrC* poMgr = s_poInstance;
    bool bKeep = false;
    if (poMgr != nullptr) {
        // Stop first, free afterwards: the timers and threads use the device services and this
        // object until they have ended.
        (void)poMgr->SysMgrStop();
        if (poMgr->StopStaticLedThread()) {
            // Only now can the id be taken for good: while the static-LED thread ran, it could
            // still have created another timer after this kill.
            const uint32_t u32Blink = poMgr->m_u32BlinkTimerId.exchange(0);
            if (u32Blink != 0) {
                (void)platform::KillTimer(u32Blink);
            }
            poMgr->m_hStaticLedStartEvent.reset();
            poMgr->m_hStaticLedStopEvent.reset();
        } else {
            bKeep = true;
        }
        poMgr->m_hBatQueryEvent.reset();
        poMgr->m_hTempEvent.reset();
        // The or keeps a true set by the static-LED branch; either thread alone is enough to keep
        // the device services.
        bKeep = bKeep || poMgr->m_bSystemThreadLeft;
    }
    // The key thread's actions use the device services: it ends before they are freed.
    SystemUtilityC::getInstance()->SetKeyLock(nullptr);
    if (!KeyMonitorC::Destroy()) {
        // The monitor was kept because its thread still runs, so getInstance returns that same
        // object and a firmware upload can still disable its keys.
        SystemUtilityC::getInstance()->SetKeyLock(KeyMonitorC::getInstance());
        bKeep = true;
    }
    EventMgrC::DestroyInstance();
    if (bKeep) {
        // A thread left running still uses the device services (and the static-LED thread this
        // object): both are kept.
        platform::DebugPrintf("SystemMgrC::Destroy, a thread still runs; device services kept\n");
        return;
    }
    SystemUtilityC::Destroy();
    // Also reached when no SystemMgrC was ever created; deleting a null pointer does nothing.
    delete poMgr;
    s_poInstance = nullptr;
}
