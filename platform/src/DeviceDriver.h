#pragma once
// The base of the simulated drivers behind OpenDevice/DeviceControl: the public Control call
// checks the injected failures, serialises the requests, runs the driver's hook and records the
// call; each driver implements OnControl for its codes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Device.h"

namespace platform {

class DeviceDriver {
public:
    explicit DeviceDriver(std::string sName) : m_sName(std::move(sName)) {}
    virtual ~DeviceDriver() = default;
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;

    // Returns true when the request was carried out; sets nError otherwise.
    bool Control(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                 uint32_t& nReturned, uint32_t& nError);
    [[nodiscard]] bool OpenAllowed() const;

    [[nodiscard]] std::vector<DeviceCallT> Calls() const;
    void ClearCalls();
    void FailCode(uint32_t nCode, uint32_t nTimes, uint32_t nSkip);
    void ClearFailures();
    void RefuseOpen(bool bRefuse);
    [[nodiscard]] const std::string& Name() const { return m_sName; }

protected:
    // Runs with the driver's request lock held. Returns false with nError set for a refused request.
    virtual bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                           uint32_t& nReturned, uint32_t& nError) = 0;
    // Runs after the request lock was released, for drivers that tell a listener about a request.
    virtual void AfterControl(uint32_t /*nCode*/, const void* /*pIn*/, uint32_t /*nInSize*/, bool /*bOk*/) {}

    // Guards the driver's own state; held during OnControl.
    mutable std::mutex m_mtxRequest;

private:
    const std::string m_sName;
    mutable std::mutex m_mtxLog;                 // guards the three below
    std::vector<DeviceCallT> m_vCalls;
    struct FailureT {
        uint32_t nSkip = 0;   // requests still carried out before the failures begin
        uint32_t nTimes = 0;  // failures left
    };
    std::map<uint32_t, FailureT> m_mapFailures;  // by code
    bool m_bRefuseOpen = false;
};

// The driver of that name, created on first use; null for an unknown name.
[[nodiscard]] std::shared_ptr<DeviceDriver> FindDriver(std::string_view sName);

// Typed access to a request record: non-null only when the size is exactly that of T.
template <typename T>
const T* InputRecord(const void* pIn, uint32_t nInSize) {
    return (pIn != nullptr && nInSize == sizeof(T)) ? static_cast<const T*>(pIn) : nullptr;
}
template <typename T>
T* OutputRecord(void* pOut, uint32_t nOutSize) {
    return (pOut != nullptr && nOutSize == sizeof(T)) ? static_cast<T*>(pOut) : nullptr;
}

// Factories of the drivers, one per device.
std::shared_ptr<DeviceDriver> MakeDataFlashDriver();
std::shared_ptr<DeviceDriver> MakeModulePowerDriver();
std::shared_ptr<DeviceDriver> MakeLedDriver();
std::shared_ptr<DeviceDriver> MakeBuzzerDriver();
std::shared_ptr<DeviceDriver> MakeTemperatureDriver();
std::shared_ptr<DeviceDriver> MakeKeypadDriver();
std::shared_ptr<DeviceDriver> MakeBtModuleDriver();
std::shared_ptr<DeviceDriver> MakeNandDriver();

}  // namespace platform
