#include "system/KeyDeviceActionsC.h"

#include <utility>

#include "SystemUtility/SystemUtilityC.h"
#include "links/NtripHandlerC.h"
#include "links/RadioMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Power.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "store/ConfigDatabaseC.h"
#include "system/BuzzerMgr.h"
#include "system/DisplayMgr.h"

namespace {

constexpr int kBeepSuccess = 4;
constexpr uint32_t kUnlogAllPauseMs = 200;
constexpr uint32_t kPowerOffPauseMs = 1000;
constexpr uint32_t kFactoryResetPauseMs = 1000;
// The two hex digits after * are the XOR of the characters between $ and *, worked out beforehand:
// 69 for rover, 00 for base. Editing either sentence means computing its checksum again.
const char kCnfRover[] = "$PQDUS,CNF,rover,1*69\r\n";
const char kCnfBase[] = "$PQDUS,CNF,base,1*00\r\n";

KeyDeviceActionsC::CmdQueueT ProcessQueue() {
    // Both functions look the dispatcher up on each call, so building this object does not create
    // it.
    return {[] { return HCXCmdDispatcherC::getInstance()->IsConsumerRunning(); },
            [](const char* pszSentence) {
                // Source null: PORT_SOURCE, an internal sentence.
                return HCXCmdDispatcherC::getInstance()->pushToBuffer(pszSentence, nullptr, -1);
            }};
}

}  // namespace

KeyDeviceActionsC::KeyDeviceActionsC() : m_oQueue(ProcessQueue()) {}

KeyDeviceActionsC::KeyDeviceActionsC(CmdQueueT oQueue) : m_oQueue(std::move(oQueue)) {}

int KeyDeviceActionsC::WorkMode() { return ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode(); }

size_t KeyDeviceActionsC::LastZdaLength() { return CmdMsgHandler::getInstance()->getLastZDA().size(); }

void KeyDeviceActionsC::ShowCue(int nCue) { DisplayMgr::getInstance()->ShowKeyPattern(nCue); }

void KeyDeviceActionsC::Beep(int nPattern) { (void)BuzzerMgr::getInstance()->Beep(nPattern); }

// Blocks for at least 200 + 200 + 1000 = 1400 ms. The results of unlogAll are dropped, so all
// three attempts are made and the shutdown goes on even when they fail.
void KeyDeviceActionsC::PowerOff() {
    platform::DebugPrintf("~~~send unlogall");
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    (void)pHandler->unlogAll();
    platform::Sleep(kUnlogAllPauseMs);
    (void)pHandler->unlogAll();
    platform::Sleep(kUnlogAllPauseMs);
    (void)pHandler->unlogAll();
    Beep(kBeepSuccess);
    DisplayMgr* pDisplay = DisplayMgr::getInstance();
    pDisplay->SetState(DISPLAY_LED_BASE, 9);
    pDisplay->SetState(DISPLAY_LED_ROVER, 9);
    pDisplay->SetState(DISPLAY_LED_SDCARD, 8);
    pDisplay->SetState(DISPLAY_LED_POWER, 4);
    pDisplay->SetState(DISPLAY_LED_EXTPOWER, 2);
    pDisplay->SetState(DISPLAY_LED_POS, 0);
    pDisplay->SetState(DISPLAY_LED_BT, 2);
    platform::Sleep(kPowerOffPauseMs);
    pDisplay->SetPowerOffLeds();
    platform::RequestPowerOff();
}

void KeyDeviceActionsC::Run(KEY_SELECTION eSelection) {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    switch (eSelection) {
        case KEY_SELECT_MODE_SWITCH:
            SwitchWorkMode();
            break;
        case KEY_SELECT_FIX_POSITION:
            pHandler->fixPosition();
            break;
        case KEY_SELECT_NTRIP_CONNECT:
            ConnectNtrip();
            break;
        case KEY_SELECT_ALMANAC_RESET:
            pHandler->resetAlmanacEphemeris();
            break;
        case KEY_SELECT_CARD_FORMAT:
            (void)SystemUtilityC::getInstance()->FormatStorageCard();
            break;
        case KEY_SELECT_FACTORY_RESET:
            FactoryReset();
            break;
        case KEY_SELECT_STATIC:
            pHandler->toggleStatic();
            break;
        case KEY_SELECT_NONE:
        case KEY_SELECT_CANCEL:
            break;
    }
}

void KeyDeviceActionsC::SwitchWorkMode() {
    if (gbCnfSetting.load()) {
        platform::DebugPrintf("KeyMonitor: cnf setting\r\n");
        return;
    }
    // Without a consumer the sentence would never be handled and the flag never cleared.
    if (!m_oQueue.fnConsumerRunning()) {
        return;
    }
    // Set before the push: the consumer may handle the sentence at once, and a flag set afterwards
    // would then stay set and block later switches.
    gbCnfSetting.store(true);
    // Any mode other than rover leads to rover; the base sentence is queued only from rover.
    const char* pszSentence = WorkMode() != kWorkModeRover ? kCnfRover : kCnfBase;
    if (m_oQueue.fnPush(pszSentence) == 0) {
        // Nothing queued: nothing will clear the flag, so the key stays usable.
        gbCnfSetting.store(false);
        return;
    }
    platform::DebugPrintf("KeyMonitor pushToBuffer:%s\n", pszSentence);
}

void KeyDeviceActionsC::ConnectNtrip() {
    NtripHandlerC* pNtrip = NtripHandlerC::GetInstance();
    bool bAutoConnect = false;
    // Needs a result of exactly 1 for the rover entry and no live connection. The same call fills
    // bAutoConnect, which picks between the two start modes below.
    if (CmdMsgHandler::getInstance()->isNtripConfigured(kWorkModeRover, bAutoConnect) == 1 && !pNtrip->IsConnected()) {
        pNtrip->Start(bAutoConnect ? NM_Reconnect : NM_Authorized, false);
    }
}

void KeyDeviceActionsC::FactoryReset() {
    platform::AnnounceFactoryReset();
    (void)RadioMgr::GetInstance()->ResetToFactory();
    (void)ConfigDatabaseC::getInstance()->clearTables();
    platform::Sleep(kFactoryResetPauseMs);
    platform::RequestReset();
}
