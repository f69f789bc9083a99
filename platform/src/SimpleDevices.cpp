// The drivers with no state beyond a few words: "LED1:", "BUZ1:", "TMP1:" and "KBD1:".

#include <array>
#include <mutex>
#include <utility>

#include "DeviceDriver.h"
#include "platform/BuzzerDevice.h"
#include "platform/KeypadDevice.h"
#include "platform/LedDevice.h"
#include "platform/TemperatureDevice.h"

namespace platform {

namespace {

// Lives apart from the driver, so a listener can be set without looking the driver up.
struct LedListenerT {
    std::mutex mtx;
    LedListenerFn fn;  // guarded by mtx
};

LedListenerT& LedListener() {
    static auto* s_p = new LedListenerT();  // never destroyed: threads may set LEDs at exit
    return *s_p;
}

// Keeps the last mode set for each LED and passes each change on to the listener. OnControl takes
// no request lock itself, so its caller must hold m_mtxRequest, which Mode takes for its read.
class LedDriver final : public DeviceDriver {
public:
    LedDriver() : DeviceDriver("LED1:") {}
    uint32_t Mode(uint32_t nLed) const {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        // An LED out of range reads as 0, the same as one that was never set.
        return nLed < kLedCount ? m_anModes[nLed] : 0;
    }

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void*, uint32_t, uint32_t&,
                   uint32_t& nError) override {
        const auto* pReq = InputRecord<LedRequestT>(pIn, nInSize);
        // One error covers a wrong code, a missing record and an LED number out of range. The
        // range test must come before the write, as nLed indexes the array.
        if (nCode != kLedSetMode || pReq == nullptr || pReq->nLed >= kLedCount) {
            nError = kDeviceErrorBadParameter;
            return false;
        }
        m_anModes[pReq->nLed] = pReq->nMode;
        LedListenerT& oListener = LedListener();
        // Held during the call, so SetLedListener cannot swap the function while it runs. A
        // listener must therefore not call SetLedListener, which would lock the same mutex again.
        std::lock_guard<std::mutex> lkListener(oListener.mtx);
        if (oListener.fn) {
            oListener.fn(pReq->nLed, pReq->nMode);
        }
        return true;
    }

private:
    std::array<uint32_t, kLedCount> m_anModes{};  // guarded by m_mtxRequest
};

// Checks beep requests and keeps no state; a valid one simply succeeds.
class BuzzerDriver final : public DeviceDriver {
public:
    BuzzerDriver() : DeviceDriver("BUZ1:") {}

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void*, uint32_t, uint32_t&,
                   uint32_t& nError) override {
        const auto* pReq = InputRecord<BeepRequestT>(pIn, nInSize);
        // Accepts counts from 1 to 16, so 0 and 17 are both refused.
        if (nCode != kBuzzerBeep || pReq == nullptr || pReq->nCount == 0 || pReq->nCount > 16) {
            nError = kDeviceErrorBadParameter;
            return false;
        }
        return true;
    }
};

// Answers queries with the readings last given to Set, or with 35 and 40 before the first Set.
class TemperatureDriver final : public DeviceDriver {
public:
    TemperatureDriver() : DeviceDriver("TMP1:") {
        m_oReadings.nReading1 = 35;
        m_oReadings.nReading2 = 40;
    }
    void Set(const TemperatureReadingT& o) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        m_oReadings = o;
    }

protected:
    bool OnControl(uint32_t nCode, const void*, uint32_t, void* pOut, uint32_t nOutSize, uint32_t& nReturned,
                   uint32_t& nError) override {
        auto* pRec = OutputRecord<TemperatureReadingT>(pOut, nOutSize);
        // On failure neither the output record nor nReturned is touched.
        if (nCode != kTemperatureQuery || pRec == nullptr) {
            nError = kDeviceErrorBadParameter;
            return false;
        }
        *pRec = m_oReadings;
        nReturned = sizeof(TemperatureReadingT);
        return true;
    }

private:
    TemperatureReadingT m_oReadings;  // guarded by m_mtxRequest
};

class KeypadDriver final : public DeviceDriver {
public:
    KeypadDriver() : DeviceDriver("KBD1:") {}
    // Replaces the whole word, so keys left out of nBits are no longer reported as set.
    void Set(uint32_t nBits) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        m_nKeyBits = nBits;
    }

protected:
    // Returns the stored bits without changing them, so repeated reads give the same answer until
    // the next Set.
    bool OnControl(uint32_t nCode, const void*, uint32_t, void* pOut, uint32_t nOutSize, uint32_t& nReturned,
                   uint32_t& nError) override {
        auto* pBits = OutputRecord<uint32_t>(pOut, nOutSize);
        if (nCode != kKeypadRead || pBits == nullptr) {
            nError = kDeviceErrorBadParameter;
            return false;
        }
        *pBits = m_nKeyBits;
        nReturned = sizeof(uint32_t);
        return true;
    }

private:
    uint32_t m_nKeyBits = 0;  // guarded by m_mtxRequest
};

}  // namespace

// The cast helpers below depend on these types: the driver found under a name must be the one made
// here for it.
std::shared_ptr<DeviceDriver> MakeLedDriver() { return std::make_shared<LedDriver>(); }
std::shared_ptr<DeviceDriver> MakeBuzzerDriver() { return std::make_shared<BuzzerDriver>(); }
std::shared_ptr<DeviceDriver> MakeTemperatureDriver() { return std::make_shared<TemperatureDriver>(); }
std::shared_ptr<DeviceDriver> MakeKeypadDriver() { return std::make_shared<KeypadDriver>(); }

uint32_t LedMode(uint32_t nLed) {
    // The cast is unchecked, so "LED1:" must already be registered with a LedDriver.
    auto p = std::static_pointer_cast<LedDriver>(FindDriver("LED1:"));
    return p->Mode(nLed);
}

void SetLedListener(LedListenerFn fnListener) {
    LedListenerT& oListener = LedListener();
    // Waits for a listener call in progress, so the old function is no longer running once this
    // returns. An empty function turns the calls off.
    std::lock_guard<std::mutex> lk(oListener.mtx);
    oListener.fn = std::move(fnListener);
}

void SetTemperatureReadings(const TemperatureReadingT& oReadings) {
    // Shares the driver's request lock through Set, so a query sees both readings from one call
    // and not a mix.
    std::static_pointer_cast<TemperatureDriver>(FindDriver("TMP1:"))->Set(oReadings);
}

void SetKeypadState(uint32_t nKeyBits) { std::static_pointer_cast<KeypadDriver>(FindDriver("KBD1:"))->Set(nKeyBits); }

}  // namespace platform
