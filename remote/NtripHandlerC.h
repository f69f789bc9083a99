#pragma once
// The NTRIP connection worker as the settings handlers, the work-mode configurator, the key
// actions and the self test reach it: a reconnect job started after a work-mode switch or from
// the function key, the connection closed when a link that used the caster is released, and the
// GSM packet link dialled for a test. Until the worker binds itself these calls do nothing and
// report that nothing is configured, connected or dialled.
//
// Start and Close are called on the command consumer thread that handles a setting or on the key
// thread; Dial on a command consumer.

#include <atomic>

// The jobs of the worker.
enum NTRIP_MODE {
    NM_None = 0,
    NM_SourceTable = 1,
    NM_Authorized = 2,
    NM_Reconnect = 3,
};

class NtripHandlerC {
public:
    NtripHandlerC() = default;
    NtripHandlerC(const NtripHandlerC&) = delete;
    NtripHandlerC& operator=(const NtripHandlerC&) = delete;
    virtual ~NtripHandlerC() = default;

    // Starts a job; bReply: the client that asked gets the job's answer.
    virtual void Start(NTRIP_MODE /*eMode*/, bool /*bReply*/) {}
    // Ends a running job and closes the connection; bSwitchGsmOff also powers the GSM module
    // off. True when done.
    virtual bool Close(bool /*bSwitchGsmOff*/) { return true; }
    // The running job; NM_None while none runs.
    [[nodiscard]] virtual NTRIP_MODE GetMode() { return NM_None; }
    // True when the NTRIP client of that work mode (1 rover) is configured; bAutoConnect is set
    // when it reconnects by itself.
    [[nodiscard]] virtual bool IsNtripConfigured(int /*nWorkMode*/, bool& bAutoConnect) {
        bAutoConnect = false;
        return false;
    }
    // True while a connection to the caster is up.
    [[nodiscard]] virtual bool IsConnected() { return false; }
    // Dials the GSM packet link; true when it is up.
    [[nodiscard]] virtual bool Dial() { return false; }

    // The worker bound now; this class's, which does nothing, until one is bound.
    [[nodiscard]] static NtripHandlerC& Bound() {
        NtripHandlerC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pHandler; null restores the one that does nothing. The object must outlive its binding.
    static void Bind(NtripHandlerC* pHandler) { bound().store(pHandler); }

private:
    static std::atomic<NtripHandlerC*>& bound() {
        static std::atomic<NtripHandlerC*> s_pBound{nullptr};
        return s_pBound;
    }
    static NtripHandlerC& none() {
        static NtripHandlerC s_oNone;
        return s_oNone;
    }
};
