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

SerialPortC::~SerialPortC() {
    if (m_hComm != nullptr) {
        CloseDevice();
    }
}

int SerialPortC::Open() {
    m_hComm = platform::SerialPort::Open(platform::WideToUtf8(m_sDeviceName));
    if (m_hComm == nullptr) {
        (void)Close();
        return 0;
    }
    m_hComm->SetEventMask(platform::kSerialEventRxChar | platform::kSerialEventCarrier);
    m_hComm->Purge(kPurgeAll);
    m_hComm->SetTimeouts(m_stTimeouts);
    platform::SerialLineT stLine = m_hComm->Line();
    stLine.nBaudRate = m_stSettings.nBaudRate;
    stLine.nByteSize = m_stSettings.nByteSize;
    stLine.nParity = m_stSettings.nParity;
    if (!m_hComm->SetLine(stLine)) {
        (void)Close();
        return 0;
    }
    (void)m_hComm->SetDtr(true);
    m_bOpen = 1;
    return 1;
}

int SerialPortC::Close() {
    if (m_hComm == nullptr) {
        return 0;
    }
    CloseDevice();
    return 1;
}

void SerialPortC::CloseDevice() {
    m_bOpen = 0;
    (void)m_hComm->SetDtr(false);
    m_hComm->Purge(kPurgeAll);
    m_hComm.reset();
}

int SerialPortC::IsOpen() { return static_cast<int>(m_bOpen); }

int SerialPortC::SetBaudRate(uint32_t nBaudRate) {
    if (m_hComm == nullptr) {
        return 0;
    }
    platform::SerialLineT stLine = m_hComm->Line();
    stLine.nBaudRate = nBaudRate;
    m_nBaudRate = nBaudRate;
    return m_hComm->SetLine(stLine) ? 1 : 0;
}

int SerialPortC::SetLineSettings(const SerialSettingsT& stSettings) {
    if (m_hComm == nullptr) {
        return 0;
    }
    m_stSettings = stSettings;
    platform::SerialLineT stLine = m_hComm->Line();
    stLine.nBaudRate = stSettings.nBaudRate;
    stLine.nByteSize = stSettings.nByteSize;
    stLine.nParity = stSettings.nParity;
    return m_hComm->SetLine(stLine) ? 1 : 0;
}

int SerialPortC::Read(void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
    if (m_hComm == nullptr) {
        if (pnRead != nullptr) {
            *pnRead = 0;
        }
        return 0;
    }
    if (m_bOpen == 0) {
        platform::Sleep(kNotOpenPauseMs);
        return 0;
    }
    if (nSize == 0) {
        return 0;
    }
    size_t nRead = 0;
    const bool bOk = m_hComm->Read(pBuffer, nSize, nRead);
    if (pnRead != nullptr) {
        *pnRead = static_cast<uint32_t>(nRead);
    }
    if (nRead != 0 && gbDumpSerialRead.load() == 1) {
        platform::DebugPrintf("<<<Len:%d %.*s>>>\r\n", static_cast<int>(nRead), static_cast<int>(nRead),
                              static_cast<const char*>(pBuffer));
    }
    return bOk ? 1 : 0;
}

int SerialPortC::Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) {
    if (m_hComm == nullptr) {
        if (pnWritten != nullptr) {
            *pnWritten = 0;
        }
        return 0;
    }
    if (m_bOpen == 0 || pData == nullptr || nLength == 0) {
        platform::Sleep(kNotOpenPauseMs);
        return 0;
    }
    size_t nWritten = 0;
    const bool bOk = m_hComm->Write(pData, nLength, nWritten);
    if (nWritten < nLength) {
        platform::DebugPrintf("## WriteFile abnormal! %d--- %d,%d\r\nRetry!\r\n", bOk ? 1 : 0,
                              static_cast<int>(nLength), static_cast<int>(nWritten));
        const size_t nRest = nLength - nWritten;
        size_t nRetry = 0;
        (void)m_hComm->Write(static_cast<const uint8_t*>(pData) + nWritten, nRest, nRetry);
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
    if (m_hComm == nullptr) {
        return 0;
    }
    return m_hComm->Purge(platform::kPurgeTxClear | platform::kPurgeRxClear) ? 1 : 0;
}

platform::SerialPort* SerialPortC::GetHandle() { return m_hComm.get(); }
