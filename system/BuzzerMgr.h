#pragma once
// The buzzer behind "BUZ1:": plays one of four fixed beep patterns. Called from the key thread and
// the command consumer without a lock; the driver receives whole requests.

#include "platform/Device.h"

class BuzzerMgr {
public:
    // The singleton; the first call opens "BUZ1:".
    static BuzzerMgr* getInstance();

    // Pattern 1: one beep of 50; 3: one of 20; 4: one of 400 (success); any other (2 is used):
    // 60, 40, 20 (failure). False when the device is not open or refused the request (printing
    // "++BEEP DeviceIoControl Failed!++\r\n").
    [[nodiscard]] bool Beep(int nPattern);

private:
    BuzzerMgr();

    static BuzzerMgr* s_pInstance;
    platform::DeviceHandle m_hDevice;
};
