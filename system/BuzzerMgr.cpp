/*
 * Turns a pattern number into a single beep request for the driver, sent through the device handle
 * that the one shared instance opened when it was created.
 */
#include "system/BuzzerMgr.h"

#include "common/CriticalSectionC.h"
#include "platform/BuzzerDevice.h"
#include "platform/Debug.h"

BuzzerMgr* BuzzerMgr::s_pInstance = nullptr;

BuzzerMgr* BuzzerMgr::getInstance() {
    // The lock covers both test and creation, so two first callers cannot both open the device.
    ScopedLockC lock(&InstanceLock<BuzzerMgr>());
    if (s_pInstance == nullptr) {
        s_pInstance = new BuzzerMgr();
    }
    return s_pInstance;
}

BuzzerMgr::BuzzerMgr() : m_hDevice(platform::OpenDevice("BUZ1:")) {}

bool BuzzerMgr::Beep(int nPattern) {
    if (m_hDevice == nullptr) {
        return false;
    }
    platform::BeepRequestT oReq;
    switch (nPattern) {
        case 1:
            oReq.nCount = 1;
            oReq.anValues[0] = 50;
            break;
        case 3:
            oReq.nCount = 1;
            oReq.anValues[0] = 20;
            break;
        case 4:
            oReq.nCount = 1;
            oReq.anValues[0] = 400;
            break;
        default:
            // Pattern 2 has no case of its own and lands here with unknown numbers, so they still
            // sound.
            oReq.nCount = 3;
            oReq.anValues[0] = 60;
            oReq.anValues[1] = 40;
            oReq.anValues[2] = 20;
            break;
    }
    if (!platform::DeviceControl(m_hDevice, platform::kBuzzerBeep, &oReq, sizeof(oReq), nullptr, 0, nullptr)) {
        platform::DebugWrite("++BEEP DeviceIoControl Failed!++\r\n");
        return false;
    }
    return true;
}
