#include "platform/ModulePowerDevice.h"

#include "DeviceDriver.h"

namespace platform {

namespace {

class ModulePowerDriver final : public DeviceDriver {
public:
    ModulePowerDriver() : DeviceDriver("WMC1:") {}

    void SetListener(ModulePowerListener fn) {
        std::lock_guard<std::mutex> lk(m_mtxListener);
        m_fnListener = std::move(fn);
    }
    ModulePowerStateT State() const {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        return m_oState;
    }

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void*, uint32_t, uint32_t&,
                   uint32_t& nError) override {
        switch (nCode) {
            case kModuleSetSwitchMode: {
                const auto* pMode = InputRecord<uint32_t>(pIn, nInSize);
                if (pMode == nullptr) {
                    nError = kDeviceErrorBadParameter;
                    return false;
                }
                m_oState.nSwitchMode = *pMode;
                return true;
            }
            case kModuleUhfOn: m_oState.bUhfOn = true; return true;
            case kModuleUhfOff: m_oState.bUhfOn = false; return true;
            case kModuleGsmOn: m_oState.bGsmOn = true; return true;
            case kModuleGsmOff: m_oState.bGsmOn = false; return true;
            case kModuleResetBoard: ++m_oState.nBoardResets; return true;
            default: nError = kDeviceErrorBadParameter; return false;
        }
    }

    void AfterControl(uint32_t nCode, const void*, uint32_t, bool bOk) override {
        if (!bOk) {
            return;
        }
        ModulePowerEvent eEvent = ModulePowerEvent::kSwitchMode;
        switch (nCode) {
            case kModuleUhfOn: eEvent = ModulePowerEvent::kUhfOn; break;
            case kModuleUhfOff: eEvent = ModulePowerEvent::kUhfOff; break;
            case kModuleGsmOn: eEvent = ModulePowerEvent::kGsmOn; break;
            case kModuleGsmOff: eEvent = ModulePowerEvent::kGsmOff; break;
            case kModuleResetBoard: eEvent = ModulePowerEvent::kBoardReset; break;
            default: break;
        }
        ModulePowerListener fn;
        {
            std::lock_guard<std::mutex> lk(m_mtxListener);
            fn = m_fnListener;
        }
        if (fn) {
            fn(eEvent, State().nSwitchMode);
        }
    }

private:
    ModulePowerStateT m_oState;        // guarded by m_mtxRequest
    mutable std::mutex m_mtxListener;  // guards m_fnListener
    ModulePowerListener m_fnListener;
};

std::shared_ptr<ModulePowerDriver> Driver() {
    return std::static_pointer_cast<ModulePowerDriver>(FindDriver("WMC1:"));
}

}  // namespace

std::shared_ptr<DeviceDriver> MakeModulePowerDriver() { return std::make_shared<ModulePowerDriver>(); }

void SetModulePowerListener(ModulePowerListener fnListener) { Driver()->SetListener(std::move(fnListener)); }

ModulePowerStateT ModulePowerState() { return Driver()->State(); }

}  // namespace platform
