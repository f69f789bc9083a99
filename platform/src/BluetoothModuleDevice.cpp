// The driver of "BTM1:", the Bluetooth module's power switch.

#include "DeviceDriver.h"
#include "platform/BluetoothModuleDevice.h"

namespace platform {

namespace {

// Keeps the module's power state as one flag, off at first: a control request sets it, and
// BtModulePowered finds the driver by name and reads it back.
class BtModuleDriver final : public DeviceDriver {
public:
    BtModuleDriver() : DeviceDriver("BTM1:") {}
    bool Powered() const {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        return m_bPowered;
    }

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize, uint32_t&,
                   uint32_t& nError) override {
        // A single non-null pointer or nonzero size is enough to refuse the request, leaving the
        // flag unchanged.
        const bool bNoRecords = pIn == nullptr && nInSize == 0 && pOut == nullptr && nOutSize == 0;
        if ((nCode != kBtModulePowerOn && nCode != kBtModulePowerOff) || !bNoRecords) {
            nError = kDeviceErrorBadParameter;
            return false;
        }
        // Only the two power codes get here, so not-on means off; repeating a code succeeds.
        m_bPowered = nCode == kBtModulePowerOn;
        return true;
    }

private:
    bool m_bPowered = false;  // guarded by m_mtxRequest
};

}  // namespace

std::shared_ptr<DeviceDriver> MakeBtModuleDriver() { return std::make_shared<BtModuleDriver>(); }

bool BtModulePowered() {
    // The cast is unchecked: this name must belong to a BtModuleDriver.
    auto p = std::static_pointer_cast<BtModuleDriver>(FindDriver("BTM1:"));
    return p->Powered();
}

}  // namespace platform
