#pragma once
// The data-flash store "DFP1:": reads the system sector (serial number and MBS number) and reads
// and rewrites the factory area. Takes no lock: its callers (command consumer, static recorder,
// the sensor-block writer) never share a buffer, and the factory area has one writer.
//
// Data-flash map (the library's layout):
//   0x80000   4096  boot control block (FlashDeviceC)
//   0x82000    512  system sector: serial number at 0, MBS number at 256 (read only here)
//   0x100000  8192  factory area; bytes 4096..6143 the sensor-property block
//   0x105000    56  image version table (FlashDeviceC)

#include <cstdint>

#include "platform/Device.h"

constexpr uint32_t DATAFLASH_BOOT_BLOCK_ADDRESS = 0x80000;
constexpr uint32_t DATAFLASH_SYSTEM_SECTOR_ADDRESS = 0x82000;
constexpr uint32_t DATAFLASH_SYSTEM_SECTOR_SIZE = 512;
constexpr uint32_t DATAFLASH_FACTORY_ADDRESS = 0x100000;
constexpr uint32_t DATAFLASH_FACTORY_SIZE = 8192;
constexpr uint32_t DATAFLASH_VERSION_TABLE_ADDRESS = 0x105000;
constexpr uint32_t DATAFLASH_VERSION_TABLE_SIZE = 56;
constexpr uint32_t DATAFLASH_SECTOR_SIZE = 4096;

class DataFlashMgr {
public:
    // The singleton; the first call opens "DFP1:" (a failed open is not reported: every later
    // call then fails).
    static DataFlashMgr* getInstance();

    // Zeroes the 512-byte buffer and reads the system sector into it; true when the driver
    // returned 512 bytes.
    [[nodiscard]] bool ReadSystemSector(uint8_t* pBuffer);
    // The decimal value of the serial number (0 when the read failed); the read's result.
    [[nodiscard]] bool GetSerialNumber(int32_t& nSerial);
    // The same for the MBS number.
    [[nodiscard]] bool GetMbsNumber(int32_t& nMbs);
    // Reads nLength bytes at factory offset nOffset; false for no buffer, length 0 or a short read.
    [[nodiscard]] bool ReadFactoryData(uint8_t* pBuffer, uint32_t nLength, uint32_t nOffset);
    // Erases nLength bytes at nAddress (whole sectors).
    [[nodiscard]] bool EraseArea(uint32_t nAddress, uint32_t nLength);
    // Replaces nLength bytes at factory offset nOffset, keeping the rest of the area: reads the
    // whole area, erases and rewrites it and verifies by reading back, up to three attempts from
    // the kept copy. False, with nothing touched, for no data, length 0 or a range beyond the
    // area; false after a failed read or erase, or after three failed writes.
    [[nodiscard]] bool SetFactoryData(const uint8_t* pData, uint32_t nLength, uint32_t nOffset);

private:
    DataFlashMgr();
    bool Read(uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer);
    bool Write(uint32_t nAddress, uint32_t nLength, const uint8_t* pBuffer);
    bool ReadNumberField(uint32_t nOffset, int32_t& nValue);

    static DataFlashMgr* s_pInstance;
    platform::DeviceHandle m_hDevice;
};
