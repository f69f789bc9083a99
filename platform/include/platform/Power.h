#pragma once
// The power source (AC line and battery) as the device reports it, and the power-off and reset
// requests, which the platform records (druv-host reports them and ends or restarts the library).
// The source starts as AC line on with a full battery; the simulator or a test changes it.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Wait.h"

namespace platform {

constexpr uint8_t kAcLineOffline = 0;
constexpr uint8_t kAcLineOnline = 1;
constexpr uint8_t kBatteryPercentUnknown = 255;

// Battery flag bits.
constexpr uint8_t kBatteryHigh = 0x01;      // 67 % or more
constexpr uint8_t kBatteryLow = 0x02;       // below 33 %
constexpr uint8_t kBatteryCritical = 0x04;  // below 5 %
constexpr uint8_t kBatteryCharging = 0x08;  // on the AC line with the battery not full

struct PowerStatusT {
    uint8_t nAcLineStatus = kAcLineOnline;
    uint8_t nBatteryFlag = kBatteryHigh;
    uint8_t nBatteryLifePercent = 100;  // 0 to 100, or kBatteryPercentUnknown
};

// Fills oStatus; false (oStatus untouched) while a failure is injected.
[[nodiscard]] bool GetPowerStatus(PowerStatusT& oStatus);
// Simulator action: the AC line state and the battery's percent (0 to 100 or unknown).
void SetPowerSource(bool bAcLine, uint8_t nBatteryPercent);
// Test door: while set, GetPowerStatus fails.
void FailPowerStatus(bool bFail);

enum class PowerRequest { kPowerOff, kReset };
// The device switches off / restarts: recorded, in order.
void RequestPowerOff();
void RequestReset();
[[nodiscard]] std::vector<PowerRequest> PowerRequests();
// The device begins a factory reset, which programs the radio's factory settings and clears the
// settings before it ends in RequestReset: logged ("power request: factory reset") and told to
// the listener at once, in the caller's thread (a host shows it on its console). An empty
// function removes the listener.
void AnnounceFactoryReset();
using FactoryResetListener = std::function<void()>;
void SetFactoryResetListener(FactoryResetListener fnListener);
// Forgets the recorded requests and resets the request event.
void ClearPowerRequests();
// Manual-reset event, set by the first request after a clear: what the host waits on to act.
[[nodiscard]] Waitable& PowerRequestEvent();

}  // namespace platform
