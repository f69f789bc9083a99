#include "Loader/LDR/FlashDeviceC.h"

#include <cstring>

#include "common/Crc32.h"
#include "platform/DataFlashDevice.h"

FlashDeviceC* FlashDeviceC::s_pInstance = nullptr;

namespace {
constexpr uint32_t kModeRead = 0;
constexpr uint32_t kModeWrite = 1;
constexpr uint32_t kSectorSize = 4096;
}  // namespace

FlashDeviceC* FlashDeviceC::getInstance() {
    if (s_pInstance == nullptr) {
        s_pInstance = new FlashDeviceC();
    }
    return s_pInstance;
}

FlashDeviceC::FlashDeviceC() : m_hDataFlash(platform::OpenDevice("DFP1:")) {}

int FlashDeviceC::dataFlashTransfer(uint32_t nMode, uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer) {
    if (nMode != kModeRead && nMode != kModeWrite) {
        return 0;
    }
    platform::DataFlashRequestT oReq{nAddress, nLength, pBuffer};
    if (nMode == kModeRead) {
        return platform::DeviceControl(m_hDataFlash, platform::kDataFlashRead, nullptr, 0, &oReq, sizeof(oReq), nullptr)
                   ? 0
                   : FLASH_REQUEST_FAILED;
    }
    if (pBuffer == nullptr && nLength != 0) {
        return FLASH_REQUEST_FAILED;
    }
    platform::DataFlashRequestT oErase{nAddress, kSectorSize, nullptr};
    if (!platform::DeviceControl(m_hDataFlash, platform::kDataFlashErase, &oErase, sizeof(oErase), nullptr, 0, nullptr)) {
        return FLASH_REQUEST_FAILED;
    }
    const uint32_t ulCrc = CMN::Crc32(pBuffer, nLength);
    if (!platform::DeviceControl(m_hDataFlash, platform::kDataFlashWrite, &oReq, sizeof(oReq), nullptr, 0, nullptr)) {
        return FLASH_REQUEST_FAILED;
    }
    if (nLength != 0) {
        std::memset(pBuffer, 0, nLength);
    }
    platform::DataFlashRequestT oBack{nAddress, nLength, pBuffer};
    (void)platform::DeviceControl(m_hDataFlash, platform::kDataFlashRead, nullptr, 0, &oBack, sizeof(oBack), nullptr);
    return CMN::Crc32(pBuffer, nLength) == ulCrc ? 0 : FLASH_WRITE_FAILED;
}
