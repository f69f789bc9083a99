#pragma once
// One row of HCX_Task in memory: a stored remote-protocol task.

#include <cstdint>
#include <string>

struct TaskRecordT {
    int32_t SN = 0;          // serial number given by the remote protocol; -1 ends a list
    std::string TaskMsg;     // the whole request sentence as received
    int32_t SourcePort = 0;  // PORT_ID of the link it came from: 5 Bluetooth, 1 cable, 0 other
};
