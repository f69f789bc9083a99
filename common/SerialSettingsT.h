#pragma once
// The line settings given to a SerialPortC. Every port runs with one stop bit.

#include <cstdint>

struct SerialSettingsT {
    uint8_t nParity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space; every port of the system uses 0
    uint8_t nByteSize = 8;   // data bits; 8 for every port
    uint32_t nBaudRate = 0;  // bits per second
};
