#pragma once
// The port of a client link ("COM8:", "TTY3:"): 115200 baud, 8 data bits, no parity, and a read
// that returns what arrived within 50 ms.

#include <memory>
#include <string_view>

#include "common/SerialPortC.h"

inline std::unique_ptr<SerialPortC> MakeClientPort(std::wstring_view sDeviceName) {
    SerialSettingsT stSettings;
    stSettings.nParity = 0;
    stSettings.nByteSize = 8;
    stSettings.nBaudRate = 115200;
    platform::SerialTimeoutsT stTimeouts;
    stTimeouts.nReadTotalConstantMs = 50;
    return std::make_unique<SerialPortC>(sDeviceName, stSettings, stTimeouts);
}
