/*
 * Runs one serial device behind a shared handle that can be swapped while other threads read and
 * write. Open sets up a new device completely before publishing it in m_hComm and raising the open
 * flag; Close takes it out again and aborts what is still running on it. The other operations
 * fetch their own reference through GetHandle first, so the handle lock is held only for the copy
 * and not during device input or output.
 */
#include "common/SerialPortC.h"

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Text.h"

std::atomic<uint8_t> gbDumpSerialRead{0};

namespace {
constexpr uint32_t kNotOpenPauseMs = 10000;
constexpr uint32_t kPurgeAll =
    platform::kPurgeTxAbort | platform::kPurgeRxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;
}  // namespace

SerialPortC::SerialPortC(std::wstring_view sDeviceName, const SerialSettingsT& stSettings,
                         const platform::SerialTimeoutsT& stTimeouts)
    : m_stTimeouts(stTimeouts), m_sDeviceName(sDeviceName), m_stSettings(stSettings) {}

SerialPortC::~SerialPortC() { (void)Close(); }

int SerialPortC::Open() {
    std::shared_ptr<platform::SerialPort> hDevice = platform::SerialPort::Open(platform::WideToUtf8(m_sDeviceName));
    // A failed Open also closes a device left from an earlier Open, so the port ends up closed
    // either way.
    if (hDevice == nullptr) {
        (void)Close();
        return 0;
    }
    hDevice->SetEventMask(platform::kSerialEventRxChar | platform::kSerialEventCarrier);
    hDevice->Purge(kPurgeAll);
    hDevice->SetTimeouts(m_stTimeouts);
    // Starts from the device's current line so that the fields not assigned here keep their
    // values.
    platform::SerialLineT stLine = hDevice->Line();
    stLine.nBaudRate = m_stSettings.nBaudRate;
    stLine.nByteSize = m_stSettings.nByteSize;
    stLine.nParity = m_stSettings.nParity;
    if (!hDevice->SetLine(stLine)) {
        // The new device is not in m_hComm yet, so Close cannot reach it and it has to be released
        // separately.
        ReleaseDevice(*hDevice);
        (void)Close();
        return 0;
    }
    (void)hDevice->SetDtr(true);
    {
        // Published only now, so no reader or writer can get a device that is still being set up.
        ScopedLockC lock(&m_csHandle);
        m_hComm = std::move(hDevice);
    }
    m_bOpen.store(1);
    return 1;
}

int SerialPortC::Close() {
    std::shared_ptr<platform::SerialPort> hDevice;
    {
        ScopedLockC lock(&m_csHandle);
        // The pointer leaves m_hComm before the open flag drops, so a call arriving in between
        // finds null and returns at once instead of entering the long pause.
        hDevice.swap(m_hComm);
    }
    if (hDevice == nullptr) {
        return 0;
    }
    m_bOpen.store(0);
    // Outside the lock. The purge makes a blocked read return; the device itself goes away with
    // the last reference, which may be the reader's.
    ReleaseDevice(*hDevice);
    return 1;
}

void SerialPortC::ReleaseDevice(platform::SerialPort& oDevice) {
    (void)oDevice.SetDtr(false);
    oDevice.Purge(kPurgeAll);
}

std::shared_ptr<platform::SerialPort> SerialPortC::GetHandle() {
    ScopedLockC lock(&m_csHandle);
    return m_hComm;
}

int SerialPortC::IsOpen() { return static_cast<int>(m_bOpen.load()); }

int SerialPortC::SetBaudRate(uint32_t nBaudRate) {
    const std::shared_ptr<platform::SerialPort> hDevice = GetHandle();
    if (hDevice == nullptr) {
        return 0;
    }
    platform::SerialLineT stLine = hDevice->Line();
    stLine.nBaudRate = nBaudRate;
    m_nBaudRate = nBaudRate;
    return hDevice->SetLine(stLine) ? 1 : 0;
}

int SerialPortC::SetLineSettings(const SerialSettingsT& stSettings) {
    const std::shared_ptr<platform::SerialPort> hDevice = GetHandle();
    if (hDevice == nullptr) {
        return 0;
    }
    // Stored before the device is asked, so the next Open uses these settings even when the device
    // refuses them now.
    m_stSettings = stSettings;
    platform::SerialLineT stLine = hDevice->Line();
    stLine.nBaudRate = stSettings.nBaudRate;
    stLine.nByteSize = stSettings.nByteSize;
    stLine.nParity = stSettings.nParity;
    return hDevice->SetLine(stLine) ? 1 : 0;
}

int SerialPortC::Read(void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
    const std::shared_ptr<platform::SerialPort> hDevice = GetHandle();
    if (hDevice == nullptr) {
        if (pnRead != nullptr) {
            *pnRead = 0;
        }
        return 0;
    }
    if (m_bOpen.load() == 0) {
        platform::Sleep(kNotOpenPauseMs);
        return 0;
    }
    // Like the pause above, this return leaves *pnRead untouched.
    if (nSize == 0) {
        return 0;
    }
    size_t nRead = 0;
    // The count is passed on even when the read fails, so bytes that arrived before an abort are
    // still reported.
    const bool bOk = hDevice->Read(pBuffer, nSize, nRead);
    if (pnRead != nullptr) {
        *pnRead = static_cast<uint32_t>(nRead);
    }
    if (nRead != 0 && gbDumpSerialRead.load() == 1) {
        // The precision bounds the print because the received bytes carry no terminating zero.
        platform::DebugPrintf("<<<Len:%d %.*s>>>\r\n", static_cast<int>(nRead), static_cast<int>(nRead),
                              static_cast<const char*>(pBuffer));
    }
    return bOk ? 1 : 0;
}

int SerialPortC::Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) {
    const std::shared_ptr<platform::SerialPort> hDevice = GetHandle();
    if (hDevice == nullptr) {
        if (pnWritten != nullptr) {
            *pnWritten = 0;
        }
        return 0;
    }
    if (m_bOpen.load() == 0 || pData == nullptr || nLength == 0) {
        platform::Sleep(kNotOpenPauseMs);
        return 0;
    }
    size_t nWritten = 0;
    const bool bOk = hDevice->Write(pData, nLength, nWritten);
    // The byte count decides, not bOk. If 60 of 100 bytes went out, the retry sends 40 from offset
    // 60 and must move all 40.
    if (nWritten < nLength) {
        platform::DebugPrintf("## WriteFile abnormal! %d--- %d,%d\r\nRetry!\r\n", bOk ? 1 : 0,
                              static_cast<int>(nLength), static_cast<int>(nWritten));
        const size_t nRest = nLength - nWritten;
        size_t nRetry = 0;
        (void)hDevice->Write(static_cast<const uint8_t*>(pData) + nWritten, nRest, nRetry);
        if (nRetry != nRest) {
            platform::DebugPrintf("Retry failed!\r\n");
            return 0;
        }
        platform::DebugPrintf("Retry succeed!\r\n");
    }
    if (pnWritten != nullptr) {
        *pnWritten = nLength;
    }
    return 1;
}

int SerialPortC::Purge() {
    const std::shared_ptr<platform::SerialPort> hDevice = GetHandle();
    if (hDevice == nullptr) {
        return 0;
    }
    // Without the abort flags a read or write in progress carries on, unlike the purge in Open and
    // ReleaseDevice.
    return hDevice->Purge(platform::kPurgeTxClear | platform::kPurgeRxClear) ? 1 : 0;
}
