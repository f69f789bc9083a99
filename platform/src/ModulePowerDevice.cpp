/*
 * Keeps the switch mode, the UHF and GSM flags and the board reset count behind "WMC1:", and tells
 * listeners about requests that succeeded. OnControl changes the state, then AfterControl calls
 * the listeners. m_mtxRequest guards the state and m_mtxListener the list with its counters.
 * Listeners run with m_mtxListener released, so a slow one does not block others from being added.
 */
#include "platform/ModulePowerDevice.h"

#include <algorithm>
#include <condition_variable>

#include "DeviceDriver.h"

namespace platform {

namespace {

class ModulePowerDriver final : public DeviceDriver {
public:
    ModulePowerDriver() : DeviceDriver("WMC1:") {}

    uint64_t AddListener(ModulePowerListener fn) {
        // Tokens start at 1, which leaves 0 to mean that nothing was added.
        if (!fn) {
            return 0;
        }
        std::lock_guard<std::mutex> lk(m_mtxListener);
        const uint64_t nToken = ++m_nLastToken;
        m_vListeners.push_back(std::make_shared<const ListenerT>(ListenerT{nToken, std::move(fn)}));
        return nToken;
    }
    void RemoveListener(uint64_t nToken) {
        std::unique_lock<std::mutex> lk(m_mtxListener);
        // Once the wait below ends, the listener is not running and will not run again, so its
        // owner may free what it uses. Must not be called from inside a listener: the count
        // includes that very call and could not drop to 0.
        std::erase_if(m_vListeners, [nToken](const auto& p) { return p->nToken == nToken; });
        // A call that took its copy of the list before the removal may still run the listener.
        m_cvIdle.wait(lk, [this] { return m_nCalling == 0; });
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
        // Stands for a code without a case below; of the codes OnControl accepts, that is
        // kModuleSetSwitchMode alone.
        ModulePowerEvent eEvent = ModulePowerEvent::kSwitchMode;
        switch (nCode) {
            case kModuleUhfOn: eEvent = ModulePowerEvent::kUhfOn; break;
            case kModuleUhfOff: eEvent = ModulePowerEvent::kUhfOff; break;
            case kModuleGsmOn: eEvent = ModulePowerEvent::kGsmOn; break;
            case kModuleGsmOff: eEvent = ModulePowerEvent::kGsmOff; break;
            case kModuleResetBoard: eEvent = ModulePowerEvent::kBoardReset; break;
            default: break;
        }
        std::vector<std::shared_ptr<const ListenerT>> vListeners;
        {
            std::lock_guard<std::mutex> lk(m_mtxListener);
            vListeners = m_vListeners;
            // Counted under the same lock as the copy. Otherwise a removal between the two would
            // see 0 and return while this copy could still call the removed listener.
            ++m_nCalling;
        }
        // State() takes m_mtxRequest, so this method must run with that lock released. With
        // several threads the mode may therefore already be newer than the request that caused the
        // event.
        const uint32_t nMode = State().nSwitchMode;
        for (const auto& p : vListeners) {
            p->fn(eEvent, nMode);
        }
        std::lock_guard<std::mutex> lk(m_mtxListener);
        if (--m_nCalling == 0) {
            m_cvIdle.notify_all();
        }
    }

private:
    struct ListenerT {
        uint64_t nToken;
        ModulePowerListener fn;
    };

    ModulePowerStateT m_oState;        // guarded by m_mtxRequest
    mutable std::mutex m_mtxListener;  // guards the three below
    std::vector<std::shared_ptr<const ListenerT>> m_vListeners;  // in the order they were added
    uint64_t m_nLastToken = 0;
    uint32_t m_nCalling = 0;           // requests running their listeners
    std::condition_variable m_cvIdle;  // notified when m_nCalling drops to 0
};

// The cast is not checked at run time: it relies on "WMC1:" being registered with the object from
// MakeModulePowerDriver.
std::shared_ptr<ModulePowerDriver> Driver() {
    return std::static_pointer_cast<ModulePowerDriver>(FindDriver("WMC1:"));
}

}  // namespace

std::shared_ptr<DeviceDriver> MakeModulePowerDriver() { return std::make_shared<ModulePowerDriver>(); }

uint64_t AddModulePowerListener(ModulePowerListener fnListener) { return Driver()->AddListener(std::move(fnListener)); }

void RemoveModulePowerListener(uint64_t nToken) {
    if (nToken != 0) {
        Driver()->RemoveListener(nToken);
    }
}

ModulePowerStateT ModulePowerState() { return Driver()->State(); }

}  // namespace platform
