/*
 * Provides device services to the rest of the program: time zone, status LEDs, temperature, sensor
 * properties, storage card, upload start, and the version table and boot block in data flash.
 * Records kept outside memory are handled as little-endian bytes through the small Get and Put
 * helpers, independent of structure layout. Init sets the zone and fills the sensor property table
 * that HasProperty later answers from. The power LED method remembers what it last showed, so its
 * repeated calls act on changes. The firmware loaders use the version and boot-block methods here,
 * which go through the flash device.
 */
#include "SystemUtility/SystemUtilityC.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "Loader/LDR/FlashDeviceC.h"
#include "Loader/LDR/LoaderInterfaceC.h"
#include "Loader/LDR/UploadManagerC.h"
#include "SystemUtility/KeyLockC.h"
#include "SystemUtility/WorkModeSourceC.h"
#include "common/Crc32.h"
#include "common/CriticalSectionC.h"
#include "common/ResultCodes.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TemperatureDevice.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "system/BuzzerMgr.h"
#include "system/DataFlashMgr.h"
#include "system/DisplayMgr.h"
#include "system/StorageCardSpace.h"

SystemUtilityC* SystemUtilityC::s_pInstance = nullptr;

namespace {

// 1 while the power LEDs show external power; written only by UpdatePowerLeds.
std::atomic<int16_t> s_nExtPowerLatch{0};

constexpr uint32_t kSensorMagic = 0x81726354;
constexpr uint32_t kSensorBlockOffset = 4096;  // in the factory area
constexpr uint32_t kSensorDigits = 60;         // 20 properties of three digits
// The magic takes bytes 2040 to 2043 and the checksum 2044 to 2047, well behind the 60 digit
// characters.
constexpr uint32_t kSensorMagicOffset = 2040;
constexpr uint32_t kSensorCrcOffset = 2044;
// Seven 16-bit fields; DecodeVersion and EncodeVersion must keep to this size.
constexpr uint32_t kVersionRecordSize = 14;
constexpr int kImageKinds = 4;
constexpr size_t kTextMax = 261;           // the conversions' buffers, with the terminator
constexpr size_t kZoneNameBuffer = 50;     // wide characters read for each zone name
// With its terminator a name then fits the 32 wide characters that Windows keeps for a zone name.
constexpr size_t kZoneNameMax = 31;
// Three 32-bit biases (12 bytes) followed by two dates of 16 bytes each.
constexpr uint32_t kZoneRecordSize = 44;
constexpr int kBootBlockAttempts = 3;
constexpr uint32_t kUploadPauseMs = 1000;
constexpr uint32_t kWorkModeLedPauseMs = 50;
// The low byte of this value is 0x80, which is -128 again once it is narrowed to int8_t.
constexpr uint32_t kTemperatureNone = static_cast<uint32_t>(-128);

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would not
// fit a signed int. The bytes 54 63 72 81 (hex) give 0x81726354.
uint32_t GetLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The field order and offsets are the stored format; a change here must be made in EncodeVersion
// too, and would make records already in flash read differently.
void DecodeVersion(const uint8_t* p, FwVersionT& o) {
    o.usMajor = GetLe16(p);
    o.usMinor = GetLe16(p + 2);
    o.usVersionHi = GetLe16(p + 4);
    o.usVersionLo = GetLe16(p + 6);
    o.usInfoA = GetLe16(p + 8);
    o.usInfoB = GetLe16(p + 10);
    o.usInfoC = GetLe16(p + 12);
}

void EncodeVersion(const FwVersionT& o, uint8_t* p) {
    PutLe16(p, o.usMajor);
    PutLe16(p + 2, o.usMinor);
    PutLe16(p + 4, o.usVersionHi);
    PutLe16(p + 6, o.usVersionLo);
    PutLe16(p + 8, o.usInfoA);
    PutLe16(p + 10, o.usInfoB);
    PutLe16(p + 12, o.usInfoC);
}

// The zone record's calendar date: eight little-endian 16-bit words.
platform::SystemTimeT DecodeZoneDate(const uint8_t* p) {
    platform::SystemTimeT st;
    st.nYear = GetLe16(p);
    st.nMonth = GetLe16(p + 2);
    st.nDayOfWeek = GetLe16(p + 4);
    st.nDay = GetLe16(p + 6);
    st.nHour = GetLe16(p + 8);
    st.nMinute = GetLe16(p + 10);
    st.nSecond = GetLe16(p + 12);
    st.nMilliseconds = GetLe16(p + 14);
    return st;
}

// Longer names are cut to 31 characters, not refused.
std::wstring ZoneName(const wchar_t* psz) {
    std::wstring s(psz, std::wcslen(psz));
    if (s.size() > kZoneNameMax) {
        s.resize(kZoneNameMax);
    }
    return s;
}

}  // namespace

// The lock keeps two first callers from each making an instance. Init is not called from here, so
// the owner has to call it.
SystemUtilityC* SystemUtilityC::getInstance() {
    ScopedLockC lock(&InstanceLock<SystemUtilityC>());
    if (s_pInstance == nullptr) {
        s_pInstance = new SystemUtilityC();
    }
    return s_pInstance;
}

// Pointers obtained earlier are invalid after this; the next getInstance call makes a new object.
void SystemUtilityC::Destroy() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

// Succeeds even when the zone or the sensor properties could not be loaded. Starting the
// remembered percentage at 0 makes the first battery reading above 0 count as a change, so the
// LEDs get set.
bool SystemUtilityC::Init() {
    m_ucLastBatteryPercent = 0;
    m_bOnExternalPower = false;
    m_pEventListener = nullptr;
    (void)SetTimeZone();
    (void)LoadSensorProperties();
    return true;
}

// Reads the zone from the registry and hands it to the system. The TZI record holds the bias at
// byte 0, the standard bias at 4, the daylight bias at 8, the standard date at 12 and the daylight
// date at 28. Nothing is set unless the standard name and the record are both good.
bool SystemUtilityC::SetTimeZone() {
    platform::RegistryKey oKey;
    if (!oKey.Open(platform::RegistryRoot::kLocalMachine, L"Time Zones\\China Standard Time")) {
        return false;
    }
    uint8_t aucRecord[kZoneRecordSize] = {};
    wchar_t awcDaylight[kZoneNameBuffer] = {};
    wchar_t awcStandard[kZoneNameBuffer] = {};
    uint32_t nRecordSize = 0;
    const int nRecord = oKey.ReadValue(L"TZI", aucRecord, nRecordSize);
    // The daylight name is optional: when it cannot be read it becomes empty and the zone is still
    // set.
    if (oKey.ReadString(L"Dlt", awcDaylight) != platform::kRegistryOk) {
        awcDaylight[0] = L'\0';
    }
    const int nStandard = oKey.ReadString(L"Std", awcStandard);
    // Closed before the results are judged, so the failure return below needs no clean-up of its
    // own.
    oKey.Close();
    if (nStandard != platform::kRegistryOk || nRecord != platform::kRegistryOk || nRecordSize != kZoneRecordSize) {
        return false;
    }
    platform::TimeZoneInfoT oZone;
    // Biases are signed minutes with UTC = local time + bias, so a zone eight hours ahead holds
    // -480, stored as 0xFFFFFE20; the cast restores the sign.
    oZone.nBias = static_cast<int32_t>(GetLe32(aucRecord));
    oZone.sStandardName = ZoneName(awcStandard);
    oZone.stStandardDate = DecodeZoneDate(aucRecord + 12);
    // Bytes 4 to 7 of the record, its own standard bias, are not used.
    oZone.nStandardBias = 0;
    oZone.sDaylightName = ZoneName(awcDaylight);
    oZone.stDaylightDate = DecodeZoneDate(aucRecord + 28);
    oZone.nDaylightBias = static_cast<int32_t>(GetLe32(aucRecord + 8));
    return platform::SetTimeZoneInfo(oZone);
}

int SystemUtilityC::GetVornTime(uint8_t& ucHour, uint8_t& ucMinute, uint8_t& ucSecond) {
    const platform::SystemTimeT st = platform::LocalSystemTime();
    ucHour = static_cast<uint8_t>(st.nHour);
    ucMinute = static_cast<uint8_t>(st.nMinute);
    ucSecond = static_cast<uint8_t>(st.nSecond);
    return RESULT_SUCCESS;
}

// Only the year is tested, with 0 taken as no valid time. The result code repeats the answer, so
// an invalid clock also comes back as a failed call.
int SystemUtilityC::IsSystemTimeValid(bool& bValid) {
    bValid = platform::LocalSystemTime().nYear != 0;
    return bValid ? RESULT_SUCCESS : RESULT_STORAGE_FAILED;
}

int SystemUtilityC::IsAbnormalShutdown(bool& bAbnormal) {
    bAbnormal = false;
    return RESULT_SUCCESS;
}

int SystemUtilityC::GetPowerStatus(platform::PowerStatusT& oStatus) {
    if (!platform::GetPowerStatus(oStatus)) {
        platform::DebugWrite("GetSystemPowerStatusEx failed!\r\n");
        return RESULT_FILE_FAILED;
    }
    return RESULT_SUCCESS;
}

// Shows the power source and charge. On external power the LEDs are set once and the latch then
// suppresses repeats; on battery they are set again when the percentage changed or external power
// has just gone. A failed status query leaves the LEDs and the remembered state as they were.
void SystemUtilityC::UpdatePowerLeds() {
    DisplayMgr* pDisplay = DisplayMgr::getInstance();
    platform::PowerStatusT oStatus;
    if (!platform::GetPowerStatus(oStatus)) {
        platform::DebugWrite("GetSystemPowerStatusEx failed!\r\n");
        return;
    }
    if (oStatus.nAcLineStatus == platform::kAcLineOnline) {
        if (s_nExtPowerLatch != 1) {
            pDisplay->SetState(DISPLAY_LED_EXTPOWER, 0);
            pDisplay->SetState(DISPLAY_LED_POWER, 0);
        }
        s_nExtPowerLatch = 1;
        m_bOnExternalPower = true;
        return;
    }
    m_bOnExternalPower = false;
    const uint8_t ucPercent = oStatus.nBatteryLifePercent;
    // The latch is tested as well because the percentage may be the same before and after the
    // external supply is removed, and the LEDs must still switch over.
    if (ucPercent == m_ucLastBatteryPercent && s_nExtPowerLatch != 1) {
        return;
    }
    // The mode follows the charge: 25 percent gives 1, 12 percent gives 2 and 3 percent keeps the
    // preset 3.
    uint32_t nMode = 3;
    if (ucPercent >= 20) {
        nMode = 1;
    } else if (ucPercent >= 5) {
        nMode = 2;
    } else if (ucPercent == 1) {
        platform::RequestPowerOff();
        nMode = 0;
    }
    m_ucLastBatteryPercent = ucPercent;
    pDisplay->SetState(DISPLAY_LED_POWER, nMode);
    pDisplay->SetState(DISPLAY_LED_EXTPOWER, 1);
    s_nExtPowerLatch = 0;
}

void SystemUtilityC::UpdateSdCardLed(int nActivity) {
    // Preset to 0, so a query that fails without setting it shows the same mode 4 as a card with
    // no free space.
    uint64_t nFree = 0;
    (void)GetStorageCardTotalFree(nFree);
    uint32_t nMode = 4;
    if (nFree != 0) {
        nMode = nActivity == 1 ? 2 : 1;
    }
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, nMode);
}

// Lights either the base or the rover LED from the current work mode: 1 is base, 0 is rover.
// Without a source the mode is -1, and like other values it leaves both LEDs unchanged. The LED
// going out is switched first, with a short pause before the other is lit.
void SystemUtilityC::UpdateWorkModeLeds() {
    const int nMode = m_pWorkModeSource != nullptr ? m_pWorkModeSource->getWorkMode() : -1;
    platform::DebugPrintf("base/rover mode:%d\r\n", nMode);
    DisplayMgr* pDisplay = DisplayMgr::getInstance();
    if (nMode == 1) {
        pDisplay->SetState(DISPLAY_LED_ROVER, 0);
        platform::DebugWrite("*display rover 0\r\n");
        platform::Sleep(kWorkModeLedPauseMs);
        pDisplay->SetState(DISPLAY_LED_BASE, 5);
        platform::DebugWrite("*display base 3\r\n");
    } else if (nMode == 0) {
        pDisplay->SetState(DISPLAY_LED_BASE, 0);
        platform::DebugWrite("display base 0\r\n");
        platform::Sleep(kWorkModeLedPauseMs);
        pDisplay->SetState(DISPLAY_LED_ROVER, 5);
        platform::DebugWrite("display rover 3\r\n");
    }
}

// Reads two temperatures from the device driver. Both outputs start at -128, which means no
// reading, and each is replaced only when its own valid flag is set; so success can still come
// with one or both at -128.
int SystemUtilityC::GetTemperature(int8_t& cFirst, int8_t& cSecond) {
    cFirst = -128;
    cSecond = -128;
    platform::DeviceHandle hDevice = platform::OpenDevice("TMP1:");
    if (hDevice == nullptr) {
        platform::DebugWrite("++CreateFile[TMP1:] Device  Failed!++\r\n");
        return RESULT_FILE_FAILED;
    }
    platform::TemperatureReadingT oReading{0, static_cast<int32_t>(kTemperatureNone), 0,
                                           static_cast<int32_t>(kTemperatureNone)};
    if (!platform::DeviceControl(hDevice, platform::kTemperatureQuery, nullptr, 0, &oReading, sizeof(oReading),
                                 nullptr)) {
        platform::DebugWriteWide(L"Query the temperature failed\r\n");
        return RESULT_FILE_FAILED;
    }
    if (oReading.nValid1 != 0) {
        // The low byte is taken as a signed number: 0xF6 becomes -10.
        cFirst = static_cast<int8_t>(oReading.nReading1 & 0xFF);
    }
    if (oReading.nValid2 != 0) {
        cSecond = static_cast<int8_t>(oReading.nReading2 & 0xFF);
    }
    return RESULT_SUCCESS;
}

// Codes inside the table are answered from the loaded digits, and only the value 1 counts as
// present. Codes outside it have a fixed answer from the list below; negative and unlisted ones
// are absent.
bool SystemUtilityC::HasProperty(int32_t nCode) const {
    if (nCode >= 0 && nCode < SENSOR_PROPERTY_COUNT) {
        return m_ausSensorProperties[nCode] == 1;
    }
    switch (nCode) {
        case 22:
        case 23:
        case 203:
        case 302:
        case 304:
        case 305:
        case 306: return true;
        default: return false;
    }
}

// Fills the property table from the factory area or, when that block carries no magic, from a
// configuration file whose digits are then stored in the factory area for later starts. A block
// that has the magic but a wrong checksum is an error and does not fall back to the file.
int SystemUtilityC::LoadSensorProperties() {
    uint8_t aucBlock[SENSOR_BLOCK_SIZE];
    if (ReadSensorBlock(aucBlock, SENSOR_BLOCK_SIZE) != RESULT_SUCCESS) {
        return RESULT_STORAGE_FAILED;
    }
    if (GetLe32(aucBlock + kSensorMagicOffset) == kSensorMagic) {
        // Cleared before the checksum test, so a damaged block leaves all properties absent and no
        // earlier values in force.
        std::memset(m_ausSensorProperties, 0, sizeof(m_ausSensorProperties));
        if (!CheckCrc32(GetLe32(aucBlock + kSensorCrcOffset), aucBlock, kSensorDigits)) {
            return RESULT_STORAGE_FAILED;
        }
    } else {
        platform::File oFile;
        if (!oFile.Open(L"\\Windows\\SENSORPROPERTY.conf", platform::File::Mode::kRead)) {
            return RESULT_STORAGE_FAILED;
        }
        size_t nTotal = 0;
        size_t nRead = 0;
        // One read may deliver fewer bytes than asked for, so reading goes on until 60 are there;
        // a count of 0 is the end of the file and prevents an endless loop. A shorter file is
        // refused below.
        while (nTotal < kSensorDigits &&
               oFile.Read(std::span<uint8_t>(aucBlock + nTotal, kSensorDigits - nTotal), nRead) && nRead != 0) {
            nTotal += nRead;
        }
        oFile.Close();
        if (nTotal != kSensorDigits) {
            return RESULT_STORAGE_FAILED;
        }
        (void)WriteSensorBlock(aucBlock, kSensorDigits);
        // The file branch clears the table only after a full read, so a missing or short file
        // leaves it as it was.
        std::memset(m_ausSensorProperties, 0, sizeof(m_ausSensorProperties));
    }
    for (int i = 0; i < SENSOR_PROPERTY_COUNT; ++i) {
        // Property i takes characters 3i to 3i + 2, so property 2 comes from bytes 6 to 8, and
        // \"001\" becomes 1. The added terminator is needed by atoi, which gives 0 for text that
        // does not start with a number.
        char acDigits[4] = {static_cast<char>(aucBlock[3 * i]), static_cast<char>(aucBlock[3 * i + 1]),
                            static_cast<char>(aucBlock[3 * i + 2]), '\0'};
        m_ausSensorProperties[i] = static_cast<uint16_t>(std::atoi(acDigits));
    }
    return RESULT_SUCCESS;
}

// Reads the whole block into a local buffer and copies out at most one block's worth. A longer
// request leaves the rest of the caller's buffer untouched, and a null buffer only tests whether
// the block can be read.
int SystemUtilityC::ReadSensorBlock(uint8_t* pBuffer, uint32_t nLength) {
    uint8_t aucBlock[SENSOR_BLOCK_SIZE] = {};
    if (!DataFlashMgr::getInstance()->ReadFactoryData(aucBlock, SENSOR_BLOCK_SIZE, kSensorBlockOffset)) {
        return RESULT_STORAGE_FAILED;
    }
    if (pBuffer != nullptr) {
        std::memcpy(pBuffer, aucBlock, nLength < SENSOR_BLOCK_SIZE ? nLength : SENSOR_BLOCK_SIZE);
    }
    return RESULT_SUCCESS;
}

// Builds a full block of data, zero filling, magic and checksum, and writes it in one go. The
// checksum covers just the nLength bytes given, while LoadSensorProperties checks 60, so a block
// meant for it must be written with that length. A null pointer is accepted only together with
// length 0.
int SystemUtilityC::WriteSensorBlock(const uint8_t* pData, uint32_t nLength) {
    if (nLength > SENSOR_DATA_MAX || (pData == nullptr && nLength != 0)) {
        return RESULT_STORAGE_FAILED;
    }
    uint8_t aucBlock[SENSOR_BLOCK_SIZE] = {};
    if (nLength != 0) {
        std::memcpy(aucBlock, pData, nLength);
    }
    PutLe32(aucBlock + kSensorMagicOffset, kSensorMagic);
    uint32_t ulCrc = 0;
    Crc32(pData, nLength, &ulCrc);
    PutLe32(aucBlock + kSensorCrcOffset, ulCrc);
    if (!DataFlashMgr::getInstance()->SetFactoryData(aucBlock, SENSOR_BLOCK_SIZE, kSensorBlockOffset)) {
        platform::DebugPrintf("Fail:%s, %d DataFlashMgr::getInstance()->SetFactoryData Error= %d!\n",
                              ".\\SystemUtility\\SystemUtility", __LINE__, static_cast<int>(platform::LastDeviceError()));
        return RESULT_STORAGE_FAILED;
    }
    return RESULT_SUCCESS;
}

// The output is UTF-8, so a non-ASCII character takes several bytes. The caller's buffer must have
// room for 261 bytes, as no size is passed; longer text is refused whole, not cut, and the buffer
// is then left unwritten.
bool SystemUtilityC::WCharToAscii(const wchar_t* pszWide, char* pszOut) {
    if (pszWide == nullptr || pszOut == nullptr) {
        return false;
    }
    const std::string s = platform::WideToUtf8(pszWide);
    if (s.size() + 1 > kTextMax) {
        return false;
    }
    std::memcpy(pszOut, s.c_str(), s.size() + 1);
    return true;
}

// Takes UTF-8 and returns the number of wide characters written, terminator included. Empty text
// therefore gives 1, and 0 always means failure. The length argument is ignored: the buffer must
// have room for 261 wide characters.
int SystemUtilityC::AsciiToWChar(wchar_t* pszOut, const char* pszText, int /*nLength*/) {
    if (pszOut == nullptr || pszText == nullptr) {
        return 0;
    }
    const std::wstring s = platform::Utf8ToWide(pszText);
    if (s.size() + 1 > kTextMax) {
        return 0;
    }
    std::wmemcpy(pszOut, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size() + 1);
}

// Keeps a single listener; a later call replaces it.
void SystemUtilityC::Register(CMN::IEvent* pListener) { m_pEventListener = pListener; }

// Opens the first partition of the SD card. Only the first two stores are looked at, and the store
// name must match exactly. False covers a missing card, a failed listing and a card without
// partitions.
bool SystemUtilityC::OpenStorageCardPartition(platform::StoragePartition& oPartition) {
    const std::vector<platform::StoreInfoT> vStores = platform::ListStores();
    const platform::StoreInfoT* pCard = nullptr;
    // The search stops at the first match; pCard points into vStores, which stays unchanged until
    // the method returns.
    for (size_t i = 0; i < vStores.size() && i < 2 && pCard == nullptr; ++i) {
        if (vStores[i].sStoreName == L"SD Memory Card") {
            pCard = &vStores[i];
        }
    }
    if (pCard == nullptr) {
        return false;
    }
    std::vector<platform::PartitionInfoT> vPartitions;
    if (!platform::ListPartitions(pCard->sDeviceName, vPartitions) || vPartitions.empty()) {
        return false;
    }
    return oPartition.Open(pCard->sDeviceName, vPartitions.front().sPartitionName);
}

// Dismounts and mounts the card's partition, opening it anew for each step, and formats it on
// request. Without formatting the result is success even when no card is found.
int SystemUtilityC::RemountStorageCard(bool bFormat) {
    platform::StoragePartition oPartition;
    if (OpenStorageCardPartition(oPartition)) {
        (void)oPartition.Dismount();
        oPartition.Close();
    }
    if (OpenStorageCardPartition(oPartition)) {
        (void)oPartition.Mount();
        oPartition.Close();
    }
    if (!bFormat) {
        return RESULT_SUCCESS;
    }
    // The short-circuit order matters: the partition is dismounted before it is formatted and
    // mounted only after the format succeeded. The first failing step ends the chain.
    if (!OpenStorageCardPartition(oPartition) || !oPartition.Dismount() || !oPartition.Format() || !oPartition.Mount()) {
        return RESULT_STORAGE_FAILED;
    }
    return RESULT_SUCCESS;
}

int SystemUtilityC::FormatStorageCard() { return RemountStorageCard(true); }

// Returns 1 for a successful upload and 0 for any failure, the reverse of the loader's code, where
// 0 is success. Blocks the caller for the whole upload and a closing pause of one second.
int SystemUtilityC::UploadFromFile(const char* pszPath) {
    // The pointer is loaded once, so the null test and the call see the same object even if
    // another thread replaces it between them.
    if (KeyLockC* pKeyLock = m_pKeyLock.load(); pKeyLock != nullptr) {
        pKeyLock->SetDisabled(true);
    }
    wchar_t awcPath[kTextMax];
    platform::File oFile;
    // Opening only proves that the path converts and the file can be read before the LED and the
    // loader are started; the loader gets the path, not this handle.
    if (AsciiToWChar(awcPath, pszPath, 0) == 0 || !oFile.Open(awcPath, platform::File::Mode::kRead)) {
        platform::Sleep(kUploadPauseMs);
        return 0;
    }
    oFile.Close();
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, 5);
    const int nCode = LDR::UploadManagerC::getInstance(true)->getLoaderInterface()->uploadFromFile(pszPath, 0, false);
    int nResult = 0;
    if (nCode == 0) {
        (void)BuzzerMgr::getInstance()->Beep(4);
        platform::DebugWrite("upload successfully!\r\n");
        nResult = 1;
    } else {
        (void)BuzzerMgr::getInstance()->Beep(2);
        platform::DebugWrite("upload failed!\r\n");
    }
    platform::Sleep(kUploadPauseMs);
    return nResult;
}

// Reads the whole version table and decodes the record of one image kind. When the kind is out of
// range or the transfer fails, oVersion is left unchanged.
int SystemUtilityC::GetImageVersion(int nKind, FwVersionT& oVersion) {
    if (nKind < 0 || nKind >= kImageKinds) {
        return RESULT_BAD_ARGUMENT;
    }
    uint8_t aucTable[DATAFLASH_VERSION_TABLE_SIZE] = {};
    const int nCode = FlashDeviceC::getInstance()->dataFlashTransfer(0, DATAFLASH_VERSION_TABLE_ADDRESS,
                                                                     DATAFLASH_VERSION_TABLE_SIZE, aucTable);
    if (nCode != 0) {
        return nCode;
    }
    // Records follow each other without gaps, so kind 2 starts at byte 28.
    DecodeVersion(aucTable + nKind * kVersionRecordSize, oVersion);
    return RESULT_SUCCESS;
}

// Replaces one record by reading the table, changing 14 bytes and writing it all back. A failed
// read must end the call, since writing the zero-filled buffer would wipe the versions of the
// other kinds.
int SystemUtilityC::SetImageVersion(int nKind, const FwVersionT& oVersion) {
    if (nKind < 0 || nKind >= kImageKinds) {
        return RESULT_BAD_ARGUMENT;
    }
    uint8_t aucTable[DATAFLASH_VERSION_TABLE_SIZE] = {};
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    const int nCode = pFlash->dataFlashTransfer(0, DATAFLASH_VERSION_TABLE_ADDRESS, DATAFLASH_VERSION_TABLE_SIZE, aucTable);
    if (nCode != 0) {
        platform::DebugWrite("read image version failed!\r\n");
        return nCode;
    }
    EncodeVersion(oVersion, aucTable + nKind * kVersionRecordSize);
    return pFlash->dataFlashTransfer(1, DATAFLASH_VERSION_TABLE_ADDRESS, DATAFLASH_VERSION_TABLE_SIZE, aucTable);
}

int SystemUtilityC::GetFwVersion(FwVersionT& oVersion) { return GetImageVersion(FW_IMAGE_OS, oVersion); }

int SystemUtilityC::GetEBootVersion(FwVersionT& oVersion) { return GetImageVersion(FW_IMAGE_BOOTLOADER, oVersion); }

int SystemUtilityC::GetFirstBootVersion(FwVersionT& oVersion) { return GetImageVersion(FW_IMAGE_FIRSTBOOT, oVersion); }

int SystemUtilityC::GetSappVersion(FwVersionT& /*oVersion*/) { return RESULT_SUCCESS; }

int SystemUtilityC::GetVornVersion(FwVersionT& /*oVersion*/) { return RESULT_SUCCESS; }

// Writes the boot block and reads it back, up to three times, until the boot marker in its first
// four bytes has the expected checksum. Returns 0 at the first match, otherwise the code of the
// last attempt.
int SystemUtilityC::WriteBootBlock(BootControlBlockT oBlock) {
    uint8_t aucPristine[BOOT_BLOCK_SIZE];
    EncodeBootControlBlock(oBlock, aucPristine);
    uint32_t ulMarkerCrc = 0;
    Crc32(aucPristine, 4, &ulMarkerCrc);
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    int nCode = 0;
    for (int nAttempt = 0; nAttempt < kBootBlockAttempts; ++nAttempt) {
        uint8_t aucWrite[BOOT_BLOCK_SIZE];
        // The transfer takes a writable buffer, so each attempt gets a fresh copy and the encoded
        // original stays intact for the next one.
        std::memcpy(aucWrite, aucPristine, sizeof(aucWrite));
        nCode = pFlash->dataFlashTransfer(1, DATAFLASH_BOOT_BLOCK_ADDRESS, BOOT_BLOCK_SIZE, aucWrite);
        if (nCode != 0) {
            continue;
        }
        uint8_t aucCheck[BOOT_BLOCK_SIZE] = {};
        nCode = pFlash->dataFlashTransfer(0, DATAFLASH_BOOT_BLOCK_ADDRESS, BOOT_BLOCK_SIZE, aucCheck);
        if (nCode != 0) {
            continue;
        }
        if (CheckCrc32(ulMarkerCrc, aucCheck, 4)) {
            return RESULT_SUCCESS;
        }
        // The read just succeeded and left 0 in nCode; without this a mismatch on the last attempt
        // would be returned as success.
        nCode = FlashDeviceC::FLASH_WRITE_FAILED;
    }
    platform::DebugPrintf("SystemUtilityC::WriteBootBlock failed after %d attempts, code 0x%X\r\n", kBootBlockAttempts,
                          static_cast<unsigned>(nCode));
    return nCode;
}

// Length 0 gives checksum 0 without touching the buffer, which may then be null; a null result
// pointer makes the call do nothing.
void SystemUtilityC::Crc32(const uint8_t* pBuffer, uint32_t nLength, uint32_t* pulCrc) {
    if (pulCrc != nullptr) {
        *pulCrc = nLength == 0 ? 0 : CMN::Crc32(pBuffer, nLength);
    }
}

// An empty buffer matches only an expected value of 0.
bool SystemUtilityC::CheckCrc32(uint32_t ulExpected, const uint8_t* pBuffer, uint32_t nLength) {
    uint32_t ulCrc = 0;
    Crc32(pBuffer, nLength, &ulCrc);
    return ulCrc == ulExpected;
}
