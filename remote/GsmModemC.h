#pragma once
// The GSM modem as the identity query reaches it: started (powered and registered), then asked
// for its serial number (IMEI) and firmware revision. Until the modem's dialer binds itself, the
// start fails and both texts are empty.
//
// Called on a command consumer thread.

#include <atomic>
#include <string>

class GsmModemC {
public:
    GsmModemC() = default;
    GsmModemC(const GsmModemC&) = delete;
    GsmModemC& operator=(const GsmModemC&) = delete;
    virtual ~GsmModemC() = default;

    // Starts the modem; true when it answers.
    [[nodiscard]] virtual bool Start() { return false; }
    [[nodiscard]] virtual std::string GetCGSN() { return {}; }
    [[nodiscard]] virtual std::string GetCGMR() { return {}; }

    // The modem bound now; this class's, which has none, until one is bound.
    [[nodiscard]] static GsmModemC& Bound() {
        GsmModemC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pModem; null restores the one that has none. The object must outlive its binding.
    static void Bind(GsmModemC* pModem) { bound().store(pModem); }

private:
    static std::atomic<GsmModemC*>& bound() {
        static std::atomic<GsmModemC*> s_pBound{nullptr};
        return s_pBound;
    }
    static GsmModemC& none() {
        static GsmModemC s_oNone;
        return s_oNone;
    }
};
