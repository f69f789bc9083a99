#pragma once
// Devices reached by name ("DFP1:", "DSK1:", "WMC1:", "LED1:", "BUZ1:", "TMP1:", "KBD1:"): simulated
// drivers behind one control call in the shape of a device control request. Requests and
// replies are the typed records of each driver's header (LedDevice.h, DataFlashDevice.h, ...),
// passed by address and size; a driver checks the size against its record. Several opens of one
// device are allowed and share the one driver. Every driver serialises its requests, records each
// call while a test asks for it and can be told to fail a control code.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DeviceDriver;
// An open device; null when the open failed. Closing is dropping the handle.
using DeviceHandle = std::shared_ptr<DeviceDriver>;

// Codes left by OpenDevice and DeviceControl for LastDeviceError.
constexpr uint32_t kDeviceErrorNone = 0;
constexpr uint32_t kDeviceErrorNoDevice = 2;        // no driver of that name
constexpr uint32_t kDeviceErrorBadHandle = 6;       // the handle is null
constexpr uint32_t kDeviceErrorRefused = 31;        // the driver refused the request or the open
constexpr uint32_t kDeviceErrorBadParameter = 87;   // unknown code, wrong record size, bad address

// Opens the device of that name (case-insensitive, with the colon). Returns null when there is no
// such device or the driver was told to refuse opens.
[[nodiscard]] DeviceHandle OpenDevice(std::string_view sName);

// One control request. pIn/nInSize: the input record (or null, 0); pOut/nOutSize: the output
// record (or null, 0); *pnReturned (may be null) receives the byte count the driver reports.
// Returns true when the driver carried the request out.
[[nodiscard]] bool DeviceControl(const DeviceHandle& hDevice, uint32_t nCode, const void* pIn, uint32_t nInSize,
                                 void* pOut, uint32_t nOutSize, uint32_t* pnReturned);

// The code left by the calling thread's last OpenDevice or DeviceControl.
[[nodiscard]] uint32_t LastDeviceError();

// One recorded request: its code, the input record's bytes, the output record's bytes as the
// driver left them, the result, and the process clock's time of the call.
struct DeviceCallT {
    uint32_t nCode = 0;
    std::vector<uint8_t> vInput;
    std::vector<uint8_t> vOutput;
    bool bOk = false;
    uint64_t nTimeMs = 0;
};

// Test doors. While bRecord is set (a test sets it; it starts clear), every driver records each
// call; the record of a driver is read and cleared by device name.
void RecordDeviceCalls(bool bRecord);
[[nodiscard]] std::vector<DeviceCallT> DeviceCalls(std::string_view sName);
void ClearDeviceCalls(std::string_view sName);
// After nSkip more requests with nCode have been carried out, the next nTimes fail (kAlwaysFail:
// every one until cleared).
constexpr uint32_t kAlwaysFail = 0xFFFFFFFFu;
void FailDeviceCode(std::string_view sName, uint32_t nCode, uint32_t nTimes = kAlwaysFail, uint32_t nSkip = 0);
void ClearDeviceFailures(std::string_view sName);
// While set, opens of the device fail; handles already open keep working.
void RefuseDeviceOpen(std::string_view sName, bool bRefuse);

}  // namespace platform
