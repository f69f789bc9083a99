/*
 * Brings up the Bluetooth link and carries its received text to the command queue. Init comes
 * first, since Start needs the port and the display that it sets. Start opens the port and creates
 * two threads: ComThreadProc waits for port events, follows the carrier and lets readComProcess
 * frame bytes into sentences for HCXCmdDispatcherC, while NotifyThreadProc lights the LED on a
 * named event. Both loops watch m_bStopThread, which Start clears and Stop sets.
 */
#include "remote/BTComm.h"

#include "common/SerialPortC.h"
#include "platform/BluetoothModuleDevice.h"
#include "platform/Debug.h"
#include "system/DisplayMgr.h"
#include "remote/ActiveLinkC.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/RemoteLinkSettings.h"

namespace {
// How long the reader waits for a port event before it looks at its stop flag again.
constexpr uint32_t kEventWaitMs = 100;
constexpr uint32_t kLedModeOff = 0;
constexpr uint32_t kLedModeOn = 1;
}  // namespace

BTComm* BTComm::getInstance() {
    static BTComm* const s_pInstance = new BTComm();
    return s_pInstance;
}

BTComm::BTComm() { m_vSentences.reserve(SentenceFramerC::kMaxPieces); }

BTComm::~BTComm() = default;

bool BTComm::Init() {
    // The exchange lets one caller alone do the setup. The flag stays set when the module fails
    // below, so Start can still try the port.
    if (m_bInitialised.exchange(true)) {
        return true;
    }
    OnInit();
    m_pCommPort = MakeClientPort(L"COM8:");
    CmdMsgHandler::getInstance()->setBTLink(this);
    m_pDisplay = DisplayMgr::getInstance();
    m_hBTModule = platform::OpenDevice("BTM1:");
    if (m_hBTModule == nullptr) {
        platform::DebugPrintf("++ CreateFile[BTM0:] Device  Failed!++ \r\n");
        return false;
    }
    if (!platform::DeviceControl(m_hBTModule, platform::kBtModulePowerOn, nullptr, 0, nullptr, 0, nullptr)) {
        platform::DebugPrintf("++ Failed to power on BT device!++ \r\n");
        return false;
    }
    return true;
}

bool BTComm::Start() {
    if (!m_bInitialised.load()) {
        return m_bStarted.load();
    }
    HCXCmdDispatcherC::getInstance()->Start();
    if (!m_bStarted.load()) {
        // Cleared before the threads exist; a flag left at 1 by an earlier Stop would end their
        // loops at the first check.
        m_bStopThread.store(0);
        const bool bOpened = m_pCommPort->Open() == 1;
        m_bStarted.store(bOpened);
        if (bOpened) {
            (void)CreateThreads();
            m_pDisplay->SetState(DISPLAY_LED_BT, kLedModeOff);
        }
    }
    return m_bStarted.load();
}

// Stop does not wait for the notify thread, so on a restart it may still be running, have ended or
// not exist. A running one is kept, an ended one is joined and replaced, a missing one is created.
bool BTComm::CreateThreads() {
    if (m_hNotifyEvent == nullptr) {
        m_hNotifyEvent = platform::Event::OpenNamed("BLUETOOTH_NOTIFY_0", false, false);
    }
    if (m_hBTThread != nullptr && !m_hBTThread->IsRunning()) {
        // It ended when its event fired while the link was stopped: start it again.
        (void)m_hBTThread->JoinOrDetach(platform::kInfinite);
        m_hBTThread.reset();
    }
    if (m_hBTThread == nullptr) {
        m_hBTThread = std::make_unique<platform::Thread>();
        const bool bStarted = m_hBTThread->Start([this] { NotifyThreadProc(); });
        platform::DebugPrintf("BTComm::m_hBTThread=%d\n", bStarted ? static_cast<int>(m_hBTThread->Id()) : 0);
        if (!bStarted) {
            // Back to null, so that a later call tries again instead of taking a thread that never
            // ran for an existing one.
            m_hBTThread.reset();
        }
    }
    if (m_hThread == nullptr) {
        m_hThread = std::make_unique<platform::Thread>();
        const bool bStarted = m_hThread->Start([this] { ComThreadProc(); });
        platform::DebugPrintf("BTComm::m_hThread=%d\n", bStarted ? static_cast<int>(m_hThread->Id()) : 0);
        if (!bStarted) {
            m_hThread.reset();
        }
    }
    return m_hThread != nullptr;
}

void BTComm::ComThreadProc() {
    ActiveLinkC::getInstance()->setLink(this);
    // Its own handle of the device: a reader left behind by Stop never reads a freed one.
    const std::shared_ptr<platform::SerialPort> pPort = m_pCommPort->GetHandle();
    while (pPort != nullptr && m_bStopThread.load() == 0) {
        uint32_t nEvents = 0;
        // The timeout is what lets a quiet line notice Stop: the flag is looked at again after at
        // most 100 ms of waiting.
        if (!pPort->WaitEvent(nEvents, kEventWaitMs)) {
            continue;
        }
        // One event may report both; the carrier goes first, so that the sentences of a client
        // that has just connected are answered.
        if ((nEvents & platform::kSerialEventCarrier) != 0) {
            OnCarrierChanged(pPort->Carrier());
        }
        if ((nEvents & platform::kSerialEventRxChar) != 0) {
            readComProcess();
        }
    }
    // Bytes of an unfinished sentence are dropped here, so they cannot run into the first sentence
    // after a restart.
    ClearRecvBuffer();
}

void BTComm::OnCarrierChanged(bool bCarrier) {
    m_bConnected.store(bCarrier);
    m_pDisplay->SetState(DISPLAY_LED_BT, bCarrier ? kLedModeOn : kLedModeOff);
}

// The wait has no timeout, so a raised stop flag is seen only after the event fires. If Start has
// cleared the flag by then, the same thread simply goes on.
void BTComm::NotifyThreadProc() {
    while (m_bStopThread.load() == 0) {
        (void)platform::WaitOne(*m_hNotifyEvent, platform::kInfinite);
        m_pDisplay->SetState(DISPLAY_LED_BT, kLedModeOn);
    }
}

void BTComm::readComProcess() {
    uint32_t nRead = 0;
    (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
    if (nRead == 0) {
        return;
    }
    // The new bytes must be counted first, because Feed is given the total fill, including what
    // earlier passes left over.
    AddRecvFill(nRead);
    if (m_oFramer.Feed(reinterpret_cast<const char*>(m_vRecvBuffer.data()), m_nRecvFill, m_nRecvCapacity,
                       m_vSentences)) {
        ClearRecvBuffer();
    }
    HCXCmdDispatcherC* pQueue = HCXCmdDispatcherC::getInstance();
    // The cast fixes the address that serves as the source: CmdMsgHandler::btSource makes the same
    // conversion, and the handler recognises this link by comparing the two.
    for (const ByteRangeT& oSentence : m_vSentences) {
        (void)pQueue->pushToBuffer(oSentence.pData, static_cast<SerialLinkC*>(this),
                                   static_cast<int32_t>(oSentence.nLength));
    }
}

bool BTComm::Stop() {
    if (m_bInitialised.load() && m_bStarted.load()) {
        // Raised before the base class stops the link, so the reader leaves its loop at its next
        // check. On a link that is not started, nothing is touched.
        m_bStopThread.store(1);
        m_bStarted.store(false);
        (void)SerialLinkC::Stop();
    }
    return true;
}
