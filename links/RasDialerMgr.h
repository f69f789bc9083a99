#pragma once
// The GSM dial-up connection as the TCP client's receive thread watches it: the caster
// connection always runs over it, so its loss ends the stream. Until the dial-up manager binds
// itself the connection counts as up and a hang-up does nothing.
//
// Threads: the TCP receive thread reads the state and hangs up; Bind runs before any link starts.
#include <atomic>
#include <cstdint>

// Connection states of the dial-up link.
constexpr uint32_t RASCS_Connected = 0x2000;
constexpr uint32_t RASCS_Disconnected = 0x2001;

class RasDialerMgr {
public:
    RasDialerMgr() = default;
    RasDialerMgr(const RasDialerMgr&) = delete;
    RasDialerMgr& operator=(const RasDialerMgr&) = delete;
    virtual ~RasDialerMgr() = default;

    // The state of the dial-up connection; RASCS_Disconnected also when there is none.
    [[nodiscard]] virtual uint32_t GetConnectStatusText() { return RASCS_Connected; }
    // Ends the dial-up connection. True when done.
    virtual bool HangUp() { return true; }

    // The manager bound now; this class's, which reports a connection that is up, until one is.
    [[nodiscard]] static RasDialerMgr& Bound() {
        RasDialerMgr* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pMgr; null restores the default. The object must outlive its binding.
    static void Bind(RasDialerMgr* pMgr) { bound().store(pMgr); }

private:
    static std::atomic<RasDialerMgr*>& bound() {
        static std::atomic<RasDialerMgr*> s_pBound{nullptr};
        return s_pBound;
    }
    static RasDialerMgr& none() {
        static RasDialerMgr s_oNone;
        return s_oNone;
    }
};
