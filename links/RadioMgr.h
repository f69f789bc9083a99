#pragma once
// The internal UHF radio modem on "TTY9:" (115200 baud, 8 data bits, no parity, read time-out
// 200 ms), configured through its Hayes-style command mode: the command-mode probe, S-register
// writes, the channel-table dialogue, the factory registers, the factory reset and the self test.
// A reader thread counts the correction bytes the radio delivers in data mode, while the named
// manual-reset event "radio_event" is set; entering command mode resets it, leaving command mode
// sets it again.
//
// Threads: Init, Start and Stop on the host's thread; the configuration calls on the command
// consumer (self test, work-mode set-up), the key thread (factory reset) or the system thread;
// the reader on its own. The command lock keeps the reader from reading during the command-mode
// probe; the other exchanges rely on "radio_event" being reset, and two callers on different
// threads are not kept apart.
//
// The channel table's access code comes from the registry (value "ChannelAccessCode" of
// "Comm\UHFRadio" under the local machine: 1 to 64 bytes of binary); without a usable value the
// modem's factory code is sent. It is written as it is, with nothing after it, and never printed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"
#include "common/SerialLinkC.h"
#include "platform/Event.h"

class RadioMgr : public SerialLinkC {
public:
    // The singleton, created on first use (no lock); it lives until the process ends.
    [[nodiscard]] static RadioMgr* GetInstance();

    // Stops the reader first.
    ~RadioMgr() override;

    // Once: OnInit, the port object for "TTY9:" (not opened yet) and "radio_event", set. True.
    bool Init() override;
    // When initialised and not started, opens the port (started = the result); then starts the
    // reader thread unless one runs, printing "RadioMgr::m_hThread=%d\n". Returns started.
    bool Start() override;
    // Ends the reader (its stop event wakes it wherever it waits) and closes the port. True.
    bool Stop() override;

    // Resets "radio_event", then probes with "at\r\n" ("at\r\nOK\r\n": already in command mode)
    // and, failing that, sends "+++" between guard times ("\r\nNO CARRIER\r\nOK\r\n"). True when
    // the modem is in command mode; "radio_event" stays reset either way.
    [[nodiscard]] bool EnterCommandMode();
    // "ATA\r\n" expecting "ATA\r\nOK\r\n", then sets "radio_event" whatever the result.
    [[nodiscard]] bool ExitCommandMode();
    // Register writes "ATSn=v\r\n", each expecting its echo and "OK\r\n"; S131, S132 and S186 are
    // then stored with "AT&W\r\n" and are true only when both exchanges succeeded.
    [[nodiscard]] bool SetS102(int nValue);
    [[nodiscard]] bool SetS108(int nValue);
    [[nodiscard]] bool SetS186(int nValue);
    [[nodiscard]] bool SetTxFrequency(int nChannel);  // S131
    [[nodiscard]] bool SetRxFrequency(int nChannel);  // S132
    // Programs the 16 channels (25 kHz, receive and transmit) through the modem's dialogue.
    // False when a prompt was missing (ESC sent, nothing stored); otherwise ends with ESC and
    // "AT&W\r\n" and returns true, also when the dialogue did not open.
    [[nodiscard]] bool ProgramChannelTable();
    // Writes the seven factory registers; stores them with "AT&W\r\n" only when all succeeded.
    [[nodiscard]] bool SetCommandsAccordingtoFactoryRequiement();
    // Power cycle, command mode (with the 9600-baud fallback, after which the port stays at 9600),
    // S186, S108, the channel table and the factory registers (their results unused), power off.
    // False only when command mode was not reached at either rate.
    [[nodiscard]] bool ResetToFactory();
    // Command mode (with the 9600-baud fallback and the port back at 115200), then "ATA\r\n":
    // its result. Sets "radio_event".
    [[nodiscard]] bool TestCommandMode();

private:
    RadioMgr() = default;
    void RadioThreadProc();
    // Purge, write, 300 ms, read exactly the expected length: true when the reply is that text.
    [[nodiscard]] bool SendAndExpect(std::string_view sCommand, std::string_view sExpected);
    // Write, 10 ms, read up to 128 bytes into sReply: true when anything arrived.
    [[nodiscard]] bool SendAndRead(std::string_view sText, std::string& sReply);
    // "ATS<n>=<v>\r\n" expecting its echo and "OK\r\n", with "AT&W\r\n" behind when bStore.
    [[nodiscard]] bool WriteRegister(int nRegister, int nValue, bool bStore);
    // The port to 9600 baud and command mode there, then S102 to 1 (the modem moves to 115200).
    // True when command mode was reached; the port stays at 9600.
    [[nodiscard]] bool FallBackTo9600();
    [[nodiscard]] bool WriteAll(std::string_view sBytes);
    [[nodiscard]] static std::string AccessCode();

    std::atomic<bool> m_bInitialised{false};
    std::atomic<bool> m_bStarted{false};
    CriticalSectionC m_csCommand;  // the command lock
    std::shared_ptr<platform::Event> m_pRadioEvent;  // "radio_event"; made by Init
    platform::Event m_oStopEvent{true, false};       // set by Stop, ends the reader's waits
};
