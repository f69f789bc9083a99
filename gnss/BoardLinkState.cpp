/*
 * Defines the single shared copy of the board-link state, initially empty or zero.
 */
#include "gnss/BoardLinkState.h"

NvtVersionC gszNvtVer;
std::atomic<uint32_t> bReceivedData{0};
std::atomic<uint32_t> gbNvtEcho{0};
std::atomic<uint32_t> gbWaitStartAck{0};
std::atomic<uint32_t> geNvtAck{NVT_ACK_NONE};
std::atomic<uint8_t> gbGPSDataCom2Halt{0};
