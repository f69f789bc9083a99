#pragma once
// The device services: time zone and local time, power status and the power LEDs, the storage
// card LED and the work-mode LEDs, board temperature, sensor properties, the storage card's store
// (remount and format), the firmware-upload entry of the remote protocol, the image version table
// and the boot control block in the data flash, and the standard CRC-32.
//
// Takes no lock. UpdatePowerLeds runs on the timer thread (and once on the host's thread in
// DisplayMgr::Start) and alone writes the power fields; GetTemperature runs on the system thread;
// UpdateSdCardLed on the static-LED timer, the system thread and the static recorder; the upload,
// the storage card and the power status on the command consumer or the key thread.

#include <atomic>
#include <cstdint>

#include "platform/Power.h"
#include "platform/StorageCard.h"
#include "system/BootControlBlockT.h"
#include "system/FwVersionT.h"

namespace CMN {
class IEvent;
}

class KeyLockC;
class WorkModeSourceC;

class SystemUtilityC {
public:
    static constexpr int SENSOR_PROPERTY_COUNT = 20;
    static constexpr uint32_t SENSOR_BLOCK_SIZE = 2048;
    static constexpr uint32_t SENSOR_DATA_MAX = 2040;  // the magic and the CRC follow

    // The singleton, created on first use without initialising it (no lock).
    static SystemUtilityC* getInstance();
    // Deletes the singleton and clears its pointer.
    static void Destroy();

    // Clears the power fields and the listener, sets the time zone from the registry and loads
    // the sensor properties (both results ignored); true.
    [[nodiscard]] bool Init();
    // Sets the platform's time zone from "Time Zones\China Standard Time"; false (the zone
    // unchanged) when the key, a "TZI" record of exactly 44 bytes or the "Std" name is missing.
    bool SetTimeZone();
    // The local time. Returns 0.
    [[nodiscard]] int GetVornTime(uint8_t& ucHour, uint8_t& ucMinute, uint8_t& ucSecond);
    // bValid = the local year is not 0. Returns 0, or 4 when it is.
    [[nodiscard]] int IsSystemTimeValid(bool& bValid);
    // bAbnormal = false. Returns 0.
    [[nodiscard]] int IsAbnormalShutdown(bool& bAbnormal);
    // Returns 0, or 26 (printing "GetSystemPowerStatusEx failed!\r\n") when it cannot be read.
    [[nodiscard]] int GetPowerStatus(platform::PowerStatusT& oStatus);
    [[nodiscard]] uint8_t GetLastBatteryPercent() const { return m_ucLastBatteryPercent.load(); }
    [[nodiscard]] bool IsOnExternalPower() const { return m_bOnExternalPower.load(); }
    // Sets the POWER and EXTPOWER LEDs from the power source; at exactly 1 % on battery the
    // device is switched off.
    void UpdatePowerLeds();
    // Sets the SDCARD LED: 4 no card (no free bytes), 1 card present, 2 present and bActivity 1.
    void UpdateSdCardLed(int nActivity);
    // Sets the BASE and ROVER LEDs for the configured work mode.
    void UpdateWorkModeLeds();
    // Both outputs -128 first, then each valid reading (low 8 bits). Returns 0, or 26 when
    // "TMP1:" cannot be opened or queried.
    [[nodiscard]] int GetTemperature(int8_t& cFirst, int8_t& cSecond);
    // Codes 0 to 19: the property word is 1; 22, 23, 203, 302, 304, 305, 306: true; else false.
    [[nodiscard]] bool HasProperty(int32_t nCode) const;
    // Fills the 20 property words from the flash's sensor block, or from
    // "\Windows\SENSORPROPERTY.conf" (then stored in the flash). Returns 0, or 4.
    [[nodiscard]] int LoadSensorProperties();
    // Copies at most nLength bytes of the 2048-byte sensor block. Returns 0, or 4 (buffer untouched).
    [[nodiscard]] int ReadSensorBlock(uint8_t* pBuffer, uint32_t nLength);
    // Stores nLength (at most 2040) bytes as the sensor block with its magic and CRC-32.
    // Returns 0, or 4.
    [[nodiscard]] int WriteSensorBlock(const uint8_t* pData, uint32_t nLength);
    // The wide text as UTF-8 (the system code page) into at most 261 bytes with the terminator;
    // false (nothing written) when it does not fit or a pointer is null.
    [[nodiscard]] bool WCharToAscii(const wchar_t* pszWide, char* pszOut);
    // The text as wide characters into at most 261 with the terminator; returns the count written
    // with the terminator, or 0 (nothing written) when it does not fit. nLength is not used.
    [[nodiscard]] int AsciiToWChar(wchar_t* pszOut, const char* pszText, int nLength);
    // Stores the host's listener; it is never called.
    void Register(CMN::IEvent* pListener);
    // Opens the storage card's first partition; false when no store is the card.
    [[nodiscard]] bool OpenStorageCardPartition(platform::StoragePartition& oPartition);
    // Dismounts and mounts the card again; with bFormat it is then dismounted, formatted and
    // mounted. Returns 0, or 4 when a step of the format fails.
    [[nodiscard]] int RemountStorageCard(bool bFormat);
    [[nodiscard]] int FormatStorageCard();
    // Installs the upload file at pszPath through the loader (keys disabled for good). Returns 1
    // success (beep 4), 0 failure (beep 2; no beep when the file cannot be opened).
    [[nodiscard]] int UploadFromFile(const char* pszPath);
    // Record nKind (0 to 3) of the version table. Returns 0, 2 for an unknown kind, or the
    // flash code (3) with the output untouched.
    [[nodiscard]] int GetImageVersion(int nKind, FwVersionT& oVersion);
    // Rewrites record nKind, keeping the others. Returns 0, 2 for an unknown kind, or the flash
    // code (3 read or erase refused, 0x7507 write not verified).
    [[nodiscard]] int SetImageVersion(int nKind, const FwVersionT& oVersion);
    [[nodiscard]] int GetFwVersion(FwVersionT& oVersion);
    [[nodiscard]] int GetEBootVersion(FwVersionT& oVersion);
    [[nodiscard]] int GetFirstBootVersion(FwVersionT& oVersion);
    // Leave the output untouched; 0.
    [[nodiscard]] int GetSappVersion(FwVersionT& oVersion);
    [[nodiscard]] int GetVornVersion(FwVersionT& oVersion);
    // Writes the boot control block and checks its boot marker by reading it again; at most
    // three attempts, each from the block as given. Returns 0, or the last attempt's code (3 or
    // 0x7507) after printing a line.
    [[nodiscard]] int WriteBootBlock(BootControlBlockT oBlock);

    // The standard CRC-32 of nLength bytes (0 for nLength 0).
    static void Crc32(const uint8_t* pBuffer, uint32_t nLength, uint32_t* pulCrc);
    [[nodiscard]] static bool CheckCrc32(uint32_t ulExpected, const uint8_t* pBuffer, uint32_t nLength);

    // Collaborators from modules built on top of this one; each may be null.
    void SetWorkModeSource(WorkModeSourceC* pSource) { m_pWorkModeSource = pSource; }
    void SetKeyLock(KeyLockC* pKeyLock) { m_pKeyLock.store(pKeyLock); }

private:
    SystemUtilityC() = default;

    static SystemUtilityC* s_pInstance;
    uint16_t m_ausSensorProperties[SENSOR_PROPERTY_COUNT] = {};
    CMN::IEvent* m_pEventListener = nullptr;
    std::atomic<uint8_t> m_ucLastBatteryPercent{0};
    std::atomic<bool> m_bOnExternalPower{false};
    WorkModeSourceC* m_pWorkModeSource = nullptr;
    std::atomic<KeyLockC*> m_pKeyLock{nullptr};  // set on the host's thread, read by an upload
};
