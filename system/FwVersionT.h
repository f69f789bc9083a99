#pragma once
// One image version record of the data flash's version table: seven unsigned 16-bit words,
// 14 bytes little-endian in the flash. Two records name the same version when the first four
// words are equal.

#include <cstdint>

struct FwVersionT {
    uint16_t usMajor = 0;
    uint16_t usMinor = 0;
    uint16_t usVersionHi = 0;
    uint16_t usVersionLo = 0;
    uint16_t usInfoA = 0;
    uint16_t usInfoB = 0;
    uint16_t usInfoC = 0;
};

// The image kinds, the records of the version table in this order.
enum FW_IMAGE_KIND {
    FW_IMAGE_OS = 0,          // operating-system firmware
    FW_IMAGE_BOOTLOADER = 1,  // boot loader
    FW_IMAGE_FIRSTBOOT = 2,   // first boot
    FW_IMAGE_GNSS = 3,        // GNSS board firmware
};
