#pragma once
// The built-in GSM/GPRS modem: powers it, talks to it with AT commands on "COM2:" (9600 baud,
// 8 data bits, no parity, read time-out 200 ms) to wait for network registration and to read its
// serial number and revision, and brings the packet-data connection up through its dialer. It
// never starts a reader thread: every AT exchange runs on the caller's thread.
//
// "COM2:" is open only inside the registration wait and from Start (the INF query) to the next
// close. A second open of an open port fails as busy and closes it, so the registration wait
// opens it only when it is closed, and closes it at its end in any case.
//
// Threads: Init on the host's thread; Dialer and HangUp on the NTRIP worker and the NTRIP error
// callback; Start, GetCGSN and GetCGMR on a command consumer; GetConnectStatusText on the TCP
// receive thread. No lock: the AT exchanges of the worker and the consumer are not kept apart.
//
// AT replies are kept in bounded buffers of 128 characters (256 for the registration commands):
// bytes behind the bound are dropped, and a reply that fills the buffer without holding the
// wanted line ends is a failed exchange.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/SerialLinkC.h"
#include "links/RasDialerC.h"
#include "platform/DialUp.h"

namespace platform {
class Waitable;
}

// Connection states of the dial-up link.
constexpr uint32_t RASCS_OpenPort = platform::kDialStateOpenPort;
constexpr uint32_t RASCS_Connected = platform::kDialStateConnected;
constexpr uint32_t RASCS_Disconnected = platform::kDialStateDisconnected;

// True for an APN that may go into the modem's dial string: empty, or at most 100 characters,
// each a letter, a digit, '.' or '-'.
[[nodiscard]] bool IsSafeApn(std::string_view sApn);

class RasDialerMgr : public SerialLinkC {
public:
    // Reply buffers of the AT exchanges, with room for a terminator.
    static constexpr size_t kReplyBytes = 128;
    static constexpr size_t kRegistrationReplyBytes = 256;
    static constexpr int kRegistrationPolls = 31;

    // The singleton, created on first use without a lock (its dialer writes the dialing
    // location); it lives until the process ends.
    [[nodiscard]] static RasDialerMgr* Instance();

    ~RasDialerMgr() override;

    // Once: OnInit and the port object for "COM2:" (not opened). True.
    bool Init() override;
    // When initialised and not started: the GSM module on, 2000 ms, the port opened (started =
    // the result). Returns started (true at once when started already); false before Init.
    bool Start() override;
    // When initialised and started: clears started and closes the port. True.
    bool Stop() override;

    // Brings the packet-data connection up with sApn. Refuses (false, a debug line, nothing sent
    // to the modem) an APN that fails IsSafeApn. With the GSM module off: switches it on, pauses
    // 10000 ms and waits for registration, false when it does not power on or register. Then
    // connects through the dialer. When pStop is given, its signal ends the pauses (false).
    [[nodiscard]] bool Dialer(const std::wstring& sApn, platform::Waitable* pStop = nullptr);
    bool HangUp();
    // The connection's state and error (RasDialerC::GetStatus); returns them as a text,
    // "state 0x2000, error 0".
    std::string GetConnectStatusText(uint32_t& nState, uint32_t& nError);
    // The modem's serial number (IMEI) and firmware revision: the first word of the answer.
    // False (sOut untouched) when the exchange fails or the answer lacks the command's echo.
    [[nodiscard]] bool GetCGSN(std::string& sOut);
    [[nodiscard]] bool GetCGMR(std::string& sOut);

    // One AT exchange: writes sCommand, then up to 10 times pauses 20 ms and reads, until the
    // reply holds nWantCrLf CR LF pairs. At most nCapacity - 1 characters are kept. True with
    // the reply in sReply; false when the write failed (sReply untouched), a read returned
    // nothing (sReply holds what came), or the reply was cut or incomplete after 10 reads
    // (sReply untouched).
    [[nodiscard]] bool SendATCommand(std::string_view sCommand, int nWantCrLf, std::string& sReply, size_t nCapacity);
    // "AT+CREG=0\r\n" up to 3 times until the reply is exactly "AT+CREG=0\r\r\nOK\r\n".
    bool DisableRegistrationReports();
    // Opens "COM2:" unless it is open, switches registration reports off, polls the registration
    // up to 31 times 5000 ms apart until the modem is registered (home or roaming), logs the
    // signal quality and closes the port. True when it registered; false also when pStop ended
    // a pause.
    [[nodiscard]] bool WaitNetworkRegistration(platform::Waitable* pStop = nullptr);
    // Non-overlapping "\r\n" in sText.
    [[nodiscard]] static int CountCRLF(std::string_view sText);

private:
    RasDialerMgr() = default;
    // Pauses nMs; false when pStop was signalled first.
    static bool Pause(uint32_t nMs, platform::Waitable* pStop);

    RasDialerC m_oDialer;
    std::atomic<bool> m_bInitialised{false};
    std::atomic<bool> m_bStarted{false};
};
