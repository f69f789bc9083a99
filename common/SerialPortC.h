#pragma once
// The serial port of every link: a device ("TTY2:", "COM8:") opened exclusively by name through
// the platform's port map, raw, without flow control, with DTR raised while it is open. Each open
// applies the time-outs and line settings given to the constructor (or the last SetLineSettings).
// Created by the Init of its link, owned by the link and deleted with it. No thread: the link's
// reader thread reads, any thread may write, and Open and Close may run meanwhile. The device
// handle is swapped under the handle lock; every operation works on its own copy, so a reader
// still inside a read when the port closes keeps the closed device alive until it returns.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/CommPortC.h"
#include "common/CriticalSectionC.h"
#include "common/SerialSettingsT.h"
#include "platform/SerialPort.h"

// 1 while every block read from a port is printed to the debug output ("<<<Len:%d %s>>>\r\n");
// set by the board firmware upgrade, 0 otherwise.
extern std::atomic<uint8_t> gbDumpSerialRead;

class SerialPortC : public CommPortC {
public:
    // Stores the name, settings and time-outs; opens nothing.
    SerialPortC(std::wstring_view sDeviceName, const SerialSettingsT& stSettings,
                const platform::SerialTimeoutsT& stTimeouts);
    // Closes the port when it is open.
    ~SerialPortC() override;

    // 1 when the device opened and took the settings, else 0 (the port stays closed).
    [[nodiscard]] int Open() override;
    // 0 when there is no device; else lowers DTR, drops and aborts both directions, closes the
    // device and returns 1.
    [[nodiscard]] int Close() override;
    // The open flag: 1 from a successful Open until Close.
    [[nodiscard]] int IsOpen() override;
    // Changes only the rate of the open device; the stored settings stay, so the next Open brings
    // back their rate. 0 without a device, else 1 when the device took the rate.
    [[nodiscard]] int SetBaudRate(uint32_t nBaudRate) override;
    // Stores the settings for every later Open and applies rate, data bits and parity now. 0
    // without a device (nothing stored), else 1 when the device took them.
    [[nodiscard]] int SetLineSettings(const SerialSettingsT& stSettings);
    // Without a device: *pnRead 0 and 0 at once. Not marked open: pauses 10000 ms and returns 0.
    // nSize 0: 0 without reading. Else reads within the time-outs (maybe fewer bytes than asked,
    // or none) and returns 1, or 0 when the read was aborted.
    [[nodiscard]] int Read(void* pBuffer, uint32_t nSize, uint32_t* pnRead) override;
    // Without a device: *pnWritten 0 and 0 at once. Not marked open, no data or nLength 0:
    // pauses 10000 ms and returns 0. A short write is retried once for the rest (printed); 1 when
    // every byte went out (*pnWritten = nLength), else 0.
    [[nodiscard]] int Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) override;
    // Drops the bytes waiting in both directions (no abort). 0 without a device, else 1.
    [[nodiscard]] int Purge() override;
    // The open device, or null while closed.
    [[nodiscard]] std::shared_ptr<platform::SerialPort> GetHandle() override;

private:
    // Lowers DTR on the device, drops and aborts both directions (a blocked read returns).
    static void ReleaseDevice(platform::SerialPort& oDevice);

    std::shared_ptr<platform::SerialPort> m_hComm;  // the open device; null while closed
    CriticalSectionC m_csHandle;                    // guards m_hComm (the pointer, not the device)
    uint32_t m_nBaudRate = 0;                       // the rate last given to SetBaudRate
    platform::SerialTimeoutsT m_stTimeouts;
    std::atomic<uint32_t> m_bOpen{0};
    std::wstring m_sDeviceName;
    SerialSettingsT m_stSettings;
};
