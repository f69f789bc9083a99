#pragma once
// The GSM modem simulator: the peer on the far side of the modem's serial line ("COM2:") and the
// modem end of the platform's dial-up (platform/DialUp.h).
//
// On the line it speaks the AT commands of 3GPP TS 27.007 that the dialler sends. A command line
// starts at "AT" (what comes before it, such as the LF behind a CR, is dropped) and ends at CR;
// it is echoed as it arrives, up to its CR (GSM_ECHO::ECHO_CR) or with LF added behind the CR
// (GSM_ECHO::ECHO_CR_LF). Answers are "\r\n<info>\r\n" lines and "\r\nOK\r\n" or "\r\nERROR\r\n"
// behind the echo; with ECHO_CR_LF the answer's first CR LF is left out, as some modems do:
//
//     "AT+CREG?\r"  ->  "\r\n+CREG: 0,2\r\n\r\nOK\r\n"       (ECHO_CR)
//     "AT+CGMR\r"   ->  "\nREV1.2\r\n\r\nOK\r\n"             (ECHO_CR_LF, revision without prefix)
//
// Commands (several extended ones may share a line, separated by ';'):
//     +CREG=<n>    registration reports (only n is kept)        +CREG?  "+CREG: <n>,<stat>"
//     +CSQ         "+CSQ: <rssi>,<ber>"                          +CGSN   the IMEI
//     +CGMR        the revision, "+CGMR: REV" or "REV"           +CGDCONT=<cid>,"<type>","<apn>"
//     +CGDCONT?    "+CGDCONT: <cid>,"<type>","<apn>"" per context
//     D<number>    a data call ("*99#" or "*99***<cid>#"): only through the dial-up channel; on
//                  the line it is answered ERROR
// Anything else is ERROR; a line longer than 255 characters is dropped and answered ERROR.
//
// Registration: each "AT+CREG?" since power-on answers the next status of the settings'
// registration script (the last one repeats): {2, 2, 1} searches for two polls, then is
// registered at home. A data call is accepted while the status is 1 (home) or 5 (roaming).
//
// Power: unless told otherwise it follows the GSM power of "WMC1:": switched off it is silent,
// drops what arrives, loses its call, its contexts and its place in the registration script.
//
// One modem thread owns the line; it waits on the process clock. The other calls are safe from
// any thread. Attach the line (or a link) before Start.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DialUp.h"
#include "platform/Event.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "sim/BoardLinkC.h"
#include "sim/ModulePowerFollowerC.h"

namespace sim {

enum class GSM_ECHO { ECHO_CR, ECHO_CR_LF };

struct GsmSettingsT {
    bool bFollowModulePower = true;  // false: powered from Start on, whatever "WMC1:" says
    GSM_ECHO eEcho = GSM_ECHO::ECHO_CR;
    std::string sImei = "356938035643809";
    std::string sRevision = "REV1.2";
    bool bRevisionPrefixed = true;     // "+CGMR: REV1.2"; false: "REV1.2"
    std::vector<int> vRegistration = {1};  // the status of each "AT+CREG?" since power-on
    int nRssi = 21;
    int nBer = 0;
};

// Faults to set at any time.
struct GsmFaultsT {
    bool bSilent = false;                // drops everything, answers nothing (also on the channel)
    bool bRefuseDial = false;            // a data call is answered "NO CARRIER"
    bool bHangUpNeverCompletes = false;  // the call, up or not, is never ended by a hang-up
};

// A packet-data context defined with +CGDCONT.
struct GsmContextT {
    int nCid = 0;
    std::string sType;
    std::string sApn;
    bool operator==(const GsmContextT&) const = default;
};

struct GsmStateT {
    bool bPowered = false;
    int nRegistrationReports = 0;  // n of +CREG
    int nRegistrationPolls = 0;    // "AT+CREG?" answered since power-on
    int nStatus = 0;               // the status the next poll answers
    std::vector<GsmContextT> vContexts;
    bool bCallUp = false;
    int nCalls = 0;        // data calls accepted since Start
    int nHangUps = 0;      // hang-up requests since Start, completed or not
};

class GsmModemSimC final : public platform::SimSerialPeer, public platform::DialUpModem {
public:
    explicit GsmModemSimC(GsmSettingsT stSettings = {});
    ~GsmModemSimC() override;  // stops the modem and withdraws its dial-up channel
    GsmModemSimC(const GsmModemSimC&) = delete;
    GsmModemSimC& operator=(const GsmModemSimC&) = delete;

    // "COM2:" becomes the modem's line; other names are printed and left alone.
    void AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) override;
    // The modem's line on any link. False while the modem runs or when it has a line already.
    [[nodiscard]] bool AttachLink(std::unique_ptr<BoardLinkC> pLink);
    // Registers this modem as the dial-up channel of the simulator named sName (the sim: name
    // that the port map binds "COM2:" to); the destructor withdraws it.
    void ServeDialUp(const std::string& sName);

    // Starts the modem thread (and follows "WMC1:" from now on); false when it runs already, has
    // no line or cannot start.
    [[nodiscard]] bool Start();
    void Stop();

    // New settings; the registration script starts again from its first status.
    void SetSettings(const GsmSettingsT& stSettings);
    void SetFaults(const GsmFaultsT& stFaults);
    // The network ends the data call.
    void DropCall();

    [[nodiscard]] GsmStateT State() const;
    // Every command the modem ran since Start or the last ClearCommands, from the line and the
    // dial-up channel alike, as written after "AT" ("+CREG?", "+CGDCONT=1,"IP","web"", "D*99#").
    [[nodiscard]] std::vector<std::string> Commands() const;
    void ClearCommands();
    // Every byte that arrived on the line since Start or the last ClearCommands, as it came.
    [[nodiscard]] std::string LineInput() const;

    // The dial-up channel (platform::DialUpModem).
    [[nodiscard]] std::string DialCommand(std::string_view sLine) override;
    [[nodiscard]] bool CallUp() const override;
    [[nodiscard]] bool EndCall() override;

private:
    // Final result of a command line.
    enum class RESULT { RESULT_OK, RESULT_ERROR, RESULT_CONNECT, RESULT_NO_CARRIER };

    void Run();
    // The members below run with m_mtx held.
    void Service();
    void PowerChanged(bool bOn);
    void HandleInput(std::string_view sBytes);
    // Runs the text of a command line behind "AT"; info lines go to vInfo.
    RESULT Execute(std::string_view sBody, bool bDialAllowed, std::vector<std::string>& vInfo);
    RESULT ExtendedCommand(std::string_view sCommand, std::vector<std::string>& vInfo);
    RESULT DataCall(std::string_view sNumber, bool bDialAllowed);
    void Answer(RESULT eResult, const std::vector<std::string>& vInfo);
    [[nodiscard]] int StatusLocked() const;
    [[nodiscard]] bool AnswersLocked() const { return m_bPowered && !m_stFaults.bSilent; }

    platform::Event m_oStop{true, false};
    platform::Thread m_oThread;
    ModulePowerFollowerC m_oPower{&platform::ModulePowerStateT::bGsmOn, platform::ModulePowerEvent::kGsmOn,
                                  platform::ModulePowerEvent::kGsmOff};
    std::string m_sDialUpName;  // the dial-up channel registered; empty for none

    mutable std::mutex m_mtx;  // guards everything below
    GsmSettingsT m_stSettings;
    GsmFaultsT m_stFaults;
    std::unique_ptr<BoardLinkC> m_pLink;
    bool m_bPowered = false;
    bool m_bInLine = false;  // an "AT" line is being typed
    bool m_bLineOverflow = false;
    char m_cPrevious = 0;    // the byte before, to find "AT"
    std::string m_sLine;     // the command line being typed, without "AT"
    std::string m_sOut;      // echo and answers not yet sent
    std::string m_sLineInput;
    std::vector<std::string> m_vCommands;
    int m_nReports = 0;
    int m_nPolls = 0;
    std::vector<GsmContextT> m_vContexts;
    bool m_bCallUp = false;
    int m_nCalls = 0;
    int m_nHangUps = 0;
};

}  // namespace sim
