#pragma once
// The loader's result codes (LDR_RESULT) and the object types of an upload file (PHY_OBJ_TYPE).

#include <cstdint>

namespace LDR {

enum LDR_RESULT : int {
    LDR_OK = 0,
    LDR_OPEN_FAILED = 1,        // the logical-object file is not open or cannot be opened
    LDR_READ_FAILED = 2,        // a header or object data cannot be read, or a header is malformed
    LDR_HEADER_INVALID = 3,     // the logical header's CRC does not match, or its type is not 383
    LDR_DATA_INVALID = 4,       // the data CRC does not match; a loader's read or content check failed
    LDR_TRIES_EXHAUSTED = 6,    // the loader manager ran out of tries and reset itself
    LDR_WRONG_STATE = 7,        // wrong manager state, an upload already running, an image too old
    LDR_ABORTED = 8,            // a data block out of sequence; an object aborted by its loader
    LDR_NO_LOADER = 10,         // no loader for the object type (inside the factory)
    LDR_SAME_VERSION = 17,      // the object's version is already loaded (skipped)
    LDR_UNKNOWN_OBJECT = 19,    // unrecognised object type (skipped)
    LDR_FILE_FAILED = 26,       // a file or board command failed; a header query found nothing
    LDR_FILE_STEP_FAILED = 27,  // a file cannot be opened; an index out of range; a layout step failed
    LDR_ERASE_FAILED = 33,      // NAND erase failed
    LDR_FLASH_FAILED = 0x7507,  // flash write or verification failed
};

enum PHY_OBJ_TYPE : uint16_t {
    POT_LOGICAL = 383,
    POT_WINCE_FW = 710,
    POT_SMM = 714,
    POT_LAYOUT = 716,
    POT_START_LOGO = 717,
    POT_EBOOT = 718,
    POT_FIRST_BOOT = 719,
};

}  // namespace LDR
