#pragma once
// The process-wide state that the GNSS board's readers set and the board-command engine, the
// bring-up, the firmware upgrade and the status requests read: the result of the last board
// reply, the captured version line, the flags of the command-port reader, and the names of the
// three manual-reset events the readers signal (the command handler creates them; the readers
// open them by name and only set them).

#include <atomic>
#include <cstdint>

#include "gnss/NvtVersionC.h"

// The result of one board command.
enum NVT_ACK_RESULT : uint32_t {
    NVT_ACK_NONE = 0,   // no reply within 3000 ms
    NVT_ACK_OK = 1,     // "<OK"
    NVT_ACK_ERROR = 2,  // "<ERROR:", or the write failed
};

// Names of the events: a "<OK" or "<ERROR:" line arrived; the line handler captured the version
// line; a "<OK" arrived while gbWaitStartAck is 1.
constexpr const char* NVT_ACK_EVENT = "NVT_ACK";
constexpr const char* NVT_GETVER_ACK_EVENT = "NVT_GETVER_ACK";
constexpr const char* NVT_START_ACK_EVENT = "NVT_START_ACK";

// The board's VERSIONA line, empty until captured; the first line captured stays.
extern NvtVersionC gszNvtVer;
// 1 from the first line, frame or prompt the command port delivered; never cleared.
extern std::atomic<uint32_t> bReceivedData;
// While 1, the command-port reader prints every received block.
extern std::atomic<uint32_t> gbNvtEcho;
// While 1 (board bring-up), a received "<OK" signals NVT_START_ACK and the block is dropped.
extern std::atomic<uint32_t> gbWaitStartAck;
// The result of the last board reply (NVT_ACK_RESULT); written before NVT_ACK is set, reset to 0
// by the engine before each command.
extern std::atomic<uint32_t> geNvtAck;
// Set by the board firmware upgrade; the correction-port reader ends when it sees it.
extern std::atomic<uint8_t> gbGPSDataCom2Halt;
