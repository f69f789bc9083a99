/*
 * Looks up the simulated drivers by name and passes control requests to them, keeping one shared
 * driver object per upper-cased name until the process ends. OpenDevice hands that object out as
 * the handle, so two opens of a name share its state. DeviceControl sends a request through
 * DeviceDriver::Control and leaves the outcome in a per-thread error slot for LastDeviceError. The
 * other functions find the same object by name to inject failures, refuse opens or read the
 * recorded calls.
 */
#include "platform/Device.h"

#include <atomic>

#include "DeviceDriver.h"
#include "platform/Clock.h"

namespace platform {

namespace {
// Overwritten by each OpenDevice and DeviceControl on this thread, success included, so it must be
// read before the next call.
thread_local uint32_t tl_nLastDeviceError = kDeviceErrorNone;
// Set by a test that reads the calls; a running device keeps no record.
std::atomic<bool> g_bRecordCalls{false};

struct DriverEntryT {
    const char* pszName;
    std::shared_ptr<DeviceDriver> (*pfnMake)();
};

// Names must be upper case, since FindDriver compares them with UpperName's result. The colon
// counts: "led1:" finds a driver, "LED1" does not.
constexpr DriverEntryT kDrivers[] = {
    {"DFP1:", MakeDataFlashDriver}, {"WMC1:", MakeModulePowerDriver}, {"LED1:", MakeLedDriver},
    {"BUZ1:", MakeBuzzerDriver},    {"TMP1:", MakeTemperatureDriver}, {"KBD1:", MakeKeypadDriver},
    {"BTM1:", MakeBtModuleDriver},  {"DSK1:", MakeNandDriver},
};

std::string UpperName(std::string_view sName) {
    std::string s(sName);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

std::vector<uint8_t> Bytes(const void* p, uint32_t n) {
    if (p == nullptr || n == 0) {
        return {};
    }
    const auto* pb = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(pb, pb + n);
}
}  // namespace

// The log lock and the request lock are taken one after the other, never together, so reading the
// calls does not wait for a slow request.
bool DeviceDriver::Control(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                           uint32_t& nReturned, uint32_t& nError) {
    nReturned = 0;
    nError = kDeviceErrorNone;
    bool bInjected = false;
    {
        std::lock_guard<std::mutex> lk(m_mtxLog);
        auto it = m_mapFailures.find(nCode);
        // With nSkip 1 and nTimes 2, the first request is carried out, the next two are refused
        // and later ones run again. A count of kAlwaysFail is not decremented.
        if (it != m_mapFailures.end() && it->second.nSkip > 0) {
            --it->second.nSkip;
        } else if (it != m_mapFailures.end() && it->second.nTimes != 0) {
            bInjected = true;
            if (it->second.nTimes != kAlwaysFail) {
                --it->second.nTimes;
            }
        }
    }
    bool bOk = false;
    if (bInjected) {
        nError = kDeviceErrorRefused;
    } else {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        bOk = OnControl(nCode, pIn, nInSize, pOut, nOutSize, nReturned, nError);
        // A driver may return false without naming an error; the caller still gets one.
        if (!bOk && nError == kDeviceErrorNone) {
            nError = kDeviceErrorRefused;
        }
    }
    // Injected failures are recorded too. The output is copied at its full nOutSize, whatever
    // nReturned says.
    if (g_bRecordCalls.load(std::memory_order_relaxed)) {
        DeviceCallT oCall;
        oCall.nCode = nCode;
        oCall.vInput = Bytes(pIn, nInSize);
        oCall.vOutput = Bytes(pOut, nOutSize);
        oCall.bOk = bOk;
        oCall.nTimeMs = NowMs();
        std::lock_guard<std::mutex> lk(m_mtxLog);
        m_vCalls.push_back(std::move(oCall));
    }
    // Called with neither lock held, so a listener may send this driver another request without
    // deadlock.
    AfterControl(nCode, pIn, nInSize, bOk);
    return bOk;
}

bool DeviceDriver::OpenAllowed() const {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    return !m_bRefuseOpen;
}

std::vector<DeviceCallT> DeviceDriver::Calls() const {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    return m_vCalls;
}

void DeviceDriver::ClearCalls() {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    m_vCalls.clear();
}

void DeviceDriver::FailCode(uint32_t nCode, uint32_t nTimes, uint32_t nSkip) {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    // Replaces an earlier setting for the code, with any skips it had left.
    m_mapFailures[nCode] = FailureT{nSkip, nTimes};
}

void DeviceDriver::ClearFailures() {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    m_mapFailures.clear();
}

void DeviceDriver::RefuseOpen(bool bRefuse) {
    std::lock_guard<std::mutex> lk(m_mtxLog);
    m_bRefuseOpen = bRefuse;
}

std::shared_ptr<DeviceDriver> FindDriver(std::string_view sName) {
    static std::mutex s_mtx;
    static auto* s_pDrivers = new std::map<std::string, std::shared_ptr<DeviceDriver>>();  // lives to the end
    const std::string sKey = UpperName(sName);
    // Held while the factory runs, so two threads that use a name first get the same driver. A
    // factory must not call FindDriver itself.
    std::lock_guard<std::mutex> lk(s_mtx);
    auto it = s_pDrivers->find(sKey);
    if (it != s_pDrivers->end()) {
        return it->second;
    }
    for (const DriverEntryT& e : kDrivers) {
        if (sKey == e.pszName) {
            std::shared_ptr<DeviceDriver> p = e.pfnMake();
            (*s_pDrivers)[sKey] = p;
            return p;
        }
    }
    return nullptr;
}

DeviceHandle OpenDevice(std::string_view sName) {
    std::shared_ptr<DeviceDriver> p = FindDriver(sName);
    if (p == nullptr) {
        tl_nLastDeviceError = kDeviceErrorNoDevice;
        return nullptr;
    }
    // Tested at opening only; handles already given out keep working.
    if (!p->OpenAllowed()) {
        tl_nLastDeviceError = kDeviceErrorRefused;
        return nullptr;
    }
    tl_nLastDeviceError = kDeviceErrorNone;
    return p;
}

bool DeviceControl(const DeviceHandle& hDevice, uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut,
                   uint32_t nOutSize, uint32_t* pnReturned) {
    uint32_t nReturned = 0;
    // Stays the result for a null handle, where Control is not reached; Control resets it
    // otherwise.
    uint32_t nError = kDeviceErrorBadHandle;
    const bool bOk = hDevice != nullptr && hDevice->Control(nCode, pIn, nInSize, pOut, nOutSize, nReturned, nError);
    if (pnReturned != nullptr) {
        *pnReturned = nReturned;
    }
    tl_nLastDeviceError = nError;
    return bOk;
}

uint32_t LastDeviceError() { return tl_nLastDeviceError; }

std::vector<DeviceCallT> DeviceCalls(std::string_view sName) {
    auto p = FindDriver(sName);
    return p != nullptr ? p->Calls() : std::vector<DeviceCallT>{};
}

// Switching the recording off keeps the calls already recorded.
void RecordDeviceCalls(bool bRecord) { g_bRecordCalls.store(bRecord, std::memory_order_relaxed); }

void ClearDeviceCalls(std::string_view sName) {
    if (auto p = FindDriver(sName)) {
        p->ClearCalls();
    }
}

// The lookup creates the driver if needed, so a failure can be set before the device is first
// opened.
void FailDeviceCode(std::string_view sName, uint32_t nCode, uint32_t nTimes, uint32_t nSkip) {
    if (auto p = FindDriver(sName)) {
        p->FailCode(nCode, nTimes, nSkip);
    }
}

void ClearDeviceFailures(std::string_view sName) {
    if (auto p = FindDriver(sName)) {
        p->ClearFailures();
    }
}

void RefuseDeviceOpen(std::string_view sName, bool bRefuse) {
    if (auto p = FindDriver(sName)) {
        p->RefuseOpen(bRefuse);
    }
}

}  // namespace platform
