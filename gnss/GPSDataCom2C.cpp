/*
 * Reads the board's correction output on a thread of its own and, in base work mode, forwards each
 * block by the configured correction link. Init() must open the port before Start() will create
 * the thread. Work mode and link code are fetched anew for each block, so a changed setting
 * applies from the next block without a restart.
 */
#include "gnss/GPSDataCom2C.h"

#include "common/SerialPortC.h"
#include "common/TrafficCounters.h"
#include "gnss/BoardLinkState.h"
#include "links/NtripCommC.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"

namespace {

constexpr uint32_t kBoardBaud = 115200;
constexpr uint32_t kReadTimeoutMs = 50;
constexpr uint32_t kBaseLedSending = 6;

// Correction link codes of the base's RTK settings.
constexpr int32_t kLinkExternalRadio = 1;
constexpr int32_t kLinkInternalRadio = 2;
constexpr int32_t kLinkInternalRadioCaster = 10;
constexpr int32_t kLinkExternalRadioCaster = 11;
constexpr int32_t kLinkCaster = 100;

}  // namespace

GPSDataCom2C* GPSDataCom2C::GetInstance() {
    static GPSDataCom2C* const s_pInstance = new GPSDataCom2C();
    return s_pInstance;
}

bool GPSDataCom2C::Init() {
    m_bOpened = 0;
    CmdMsgHandler::getInstance()->setCommGPS2(this);
    OnInit();
    SerialSettingsT stSettings;
    stSettings.nBaudRate = kBoardBaud;
    platform::SerialTimeoutsT stTimeouts;
    stTimeouts.nReadTotalConstantMs = kReadTimeoutMs;
    m_pCommPort = std::make_unique<SerialPortC>(L"TTY4:", stSettings, stTimeouts);
    m_bOpened = m_pCommPort->Open() == 1 ? 1 : 0;
    return m_bOpened != 0;
}

bool GPSDataCom2C::Start() {
    if (m_hThread == nullptr && m_bOpened != 0) {
        m_bStopThread.store(0);
        auto pThread = std::make_unique<platform::Thread>();
        // The thread object is kept only if it started; after a failure m_hThread stays null and
        // Start() can be called again.
        if (pThread->Start([this] { GPSDataCom2Proc(); })) {
            m_hThread = std::move(pThread);
            platform::DebugPrintf("GPSDataCom2::m_hThread=%d\n", static_cast<int>(m_hThread->Id()));
        }
    }
    return m_hThread != nullptr;
}

void GPSDataCom2C::GPSDataCom2Proc() {
    // A silent line ends each read after the 50 ms time-out, so both flags are looked at again
    // even when no data comes.
    while (m_bStopThread.load() == 0 && gbGPSDataCom2Halt.load() == 0) {
        uint32_t nRead = 0;
        (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
        if (nRead == 0) {
            continue;
        }
        // Must come before forwarding, which passes m_nRecvFill on as the length. The buffer is
        // emptied after each block, so the fill equals nRead there.
        AddRecvFill(nRead);
        ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
        if (pConfig->getGeneralConfig().getWorkMode() == kWorkModeBase) {
            forwardBaseData(nRead);
        }
        ClearRecvBuffer();
    }
}

void GPSDataCom2C::forwardBaseData(uint32_t nRead) {
    const int32_t nLink = ConfigDatabaseC::getInstance()->getWorkModeConfig(kWorkModeBase).getRtkConfig().getRtkPort();
    // With link 10, a block of 200 bytes goes to the caster and adds 200 to the radio count; with
    // link 100 it goes to the caster uncounted. A code not listed drops the block.
    switch (nLink) {
    case kLinkExternalRadio:
    case kLinkInternalRadio:
        DisplayMgr::getInstance()->SetState(DISPLAY_LED_BASE, kBaseLedSending);
        AddBaseRadioBytes(nRead);
        break;
    case kLinkInternalRadioCaster:
    case kLinkExternalRadioCaster:
        (void)NtripCommC::GetInstance()->SendBaseData(m_vRecvBuffer.data(), m_nRecvFill);
        AddBaseRadioBytes(nRead);
        break;
    case kLinkCaster:
        (void)NtripCommC::GetInstance()->SendBaseData(m_vRecvBuffer.data(), m_nRecvFill);
        break;
    default:
        break;
    }
}
