#pragma once
// The UHF radio modem simulator: the peer on the far side of the radio's serial line ("TTY9:").
// In data mode whatever arrives goes out over the air and what the radio hears over the air
// (HearOverAir) reaches the line. "+++" between two guard times of silence enters command mode
// ("\r\nNO CARRIER\r\nOK\r\n"). In command mode every character is echoed and a line ends at CR,
// LF or CR LF (echoed as CR LF); it takes "AT", "ATA" (back to data mode), "ATSn=v" (S-register
// n to v), "AT&W" (store the registers and the channel table) and "ATP0=", which opens the
// channel-programming dialogue: the access code (not echoed, nothing after it), then per channel
// its number, frequency, bandwidth and direction, each answered with the next prompt, until ESC.
//
// The radio's line runs at 115200 baud while S102 is 1 and at 9600 while it is 0; a write of S102
// moves the line right after its "OK\r\n". It understands only its own rate: while the library's
// end of an in-process line runs another, what arrives is dropped and nothing reaches it. On the
// line of another kind (a pty) the far end's rate cannot be seen and is taken as understood.
//
// Power: unless told otherwise it follows the UHF power of "WMC1:": switched off it is silent and
// drops what arrives; switched on it starts in data mode with the stored registers and channels.
//
// One radio thread owns the exchange; it waits on the process clock, so a virtual clock drives
// it. The other calls are safe from any thread. Attach the line before Start.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "sim/BoardLinkC.h"
#include "sim/ModulePowerFollowerC.h"

namespace sim {

enum class RADIO_MODE {
    MODE_DATA,
    MODE_COMMAND,
    MODE_ACCESS_CODE,  // after "ATP0=": waiting for the access code
    MODE_CHANNEL,      // the dialogue's four questions
    MODE_FREQUENCY,
    MODE_BANDWIDTH,
    MODE_DIRECTION,
};

// One entry of the channel table: frequency in Hz, bandwidth code (0 6.25 kHz, 1 12.5 kHz,
// 2 25 kHz) and direction code (0 receive, 1 transmit, 2 both).
struct RadioChannelT {
    uint32_t nFrequencyHz = 0;
    uint32_t nBandwidth = 0;
    uint32_t nDirection = 0;
    bool operator==(const RadioChannelT&) const = default;
};

struct RadioSettingsT {
    uint32_t nBaudRate = 115200;  // the stored rate at start: 115200 (S102 = 1) or 9600 (S102 = 0)
    std::string sAccessCode = "mqit%uv";  // the code that opens the channel table
    bool bFollowModulePower = true;       // false: powered from Start on, whatever "WMC1:" says
    uint32_t nGuardMs = 1000;             // the silence before and after "+++"
};

// Faults to set at any time.
struct RadioFaultsT {
    bool bSilent = false;             // drops everything, sends nothing
    bool bRefuseProgramming = false;  // "ATP0=" is answered with "ERROR"
    int nNoFrequencyPromptAt = -1;    // after this channel number the frequency prompt is missing
    int nRefusedRegister = -1;        // writes of this S-register are answered with "ERROR"
};

enum class RADIO_DIRECTION { FROM_LIBRARY, TO_LIBRARY };

// A run of bytes in one direction at one rate, as the radio saw it: the library's rate for bytes
// from it (understood when the radio was powered, not silent and at the same rate), the radio's
// own for bytes it sent (always delivered).
struct RadioExchangeT {
    RADIO_DIRECTION eDirection = RADIO_DIRECTION::FROM_LIBRARY;
    uint32_t nBaudRate = 0;
    bool bUnderstood = true;
    std::string sBytes;
    bool operator==(const RadioExchangeT&) const = default;
};

struct RadioStateT {
    bool bPowered = false;
    RADIO_MODE eMode = RADIO_MODE::MODE_DATA;
    uint32_t nBaudRate = 0;                 // the radio's line
    std::map<int, uint32_t> mapRegisters;   // the working S-registers that were written
    std::map<int, uint32_t> mapStoredRegisters;
    std::map<int, RadioChannelT> mapChannels;  // the working channel table
    std::map<int, RadioChannelT> mapStoredChannels;
};

class UhfRadioSimC final : public platform::SimSerialPeer {
public:
    explicit UhfRadioSimC(RadioSettingsT stSettings = {});
    ~UhfRadioSimC() override;  // stops the radio thread
    UhfRadioSimC(const UhfRadioSimC&) = delete;
    UhfRadioSimC& operator=(const UhfRadioSimC&) = delete;

    // "TTY9:" becomes the radio's line; other names are printed and left alone.
    void AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) override;
    // The radio's line on any link. False while the radio runs or when it has a line already.
    [[nodiscard]] bool AttachLink(std::unique_ptr<BoardLinkC> pLink);

    // Starts the radio thread (and follows "WMC1:" from now on); false when it runs already, has
    // no line or cannot start.
    [[nodiscard]] bool Start();
    void Stop();

    void SetFaults(const RadioFaultsT& stFaults);
    // Bytes the radio receives over the air; they reach the line when it is powered and in data
    // mode, else they are lost.
    void HearOverAir(std::string_view sBytes);

    [[nodiscard]] RadioStateT State() const;
    // What crossed the line since Start or the last ClearTranscript.
    [[nodiscard]] std::vector<RadioExchangeT> Transcript() const;
    void ClearTranscript();

private:
    void Run();
    // The members below run with m_mtx held.
    void Service();
    void PowerChanged(bool bOn);
    void HandleInput(std::string_view sBytes);
    void DataByte(char c, uint64_t nNowMs);
    // Echoes a typed byte and adds it to the line (up to its bound); at CR or LF it echoes CR LF,
    // hands the line over in sLine (bOverflow when some of it was lost) and returns true.
    bool LineByte(char c, std::string& sLine, bool& bOverflow);
    void CommandByte(char c);
    void CommandLine(const std::string& sLine);
    void CodeByte(char c);
    void DialogueByte(char c);
    void DialogueEntry(const std::string& sEntry);
    void Prompt(RADIO_MODE eMode);
    void Flush();
    void ApplyRate();
    void Record(RADIO_DIRECTION eDirection, uint32_t nBaudRate, bool bUnderstood, std::string_view sBytes);
    [[nodiscard]] uint32_t LibraryRate() const;

    const RadioSettingsT m_stSettings;
    platform::Event m_oStop{true, false};
    platform::Event m_oWake{false, false};  // air bytes to deliver
    platform::Thread m_oThread;
    ModulePowerFollowerC m_oPower{&platform::ModulePowerStateT::bUhfOn, platform::ModulePowerEvent::kUhfOn,
                                  platform::ModulePowerEvent::kUhfOff};

    mutable std::mutex m_mtx;  // guards everything below
    std::unique_ptr<BoardLinkC> m_pLink;
    std::shared_ptr<platform::SimSerialLine> m_pLine;  // the in-process line, for the library's rate
    RadioFaultsT m_stFaults;
    std::vector<RadioExchangeT> m_vTranscript;
    std::string m_sAir;  // heard over the air, not yet delivered
    bool m_bPowered = false;
    RADIO_MODE m_eMode = RADIO_MODE::MODE_DATA;
    std::map<int, uint32_t> m_mapRegisters, m_mapStoredRegisters;
    std::map<int, RadioChannelT> m_mapChannels, m_mapStoredChannels;
    std::string m_sOut;      // replies of the bytes being handled
    std::string m_sLine;     // the command line or dialogue entry being typed
    bool m_bLineOverflow = false;
    bool m_bLastCr = false;  // the last byte ended a line with CR: a LF right after it belongs to it
    std::string m_sCode;     // access code bytes so far
    int m_nChannel = 0;      // the channel being entered
    RadioChannelT m_stEntry;
    uint64_t m_nLastRxMs = 0;
    int m_nPlus = 0;                        // '+' of an escape so far
    uint64_t m_nEscapeDueMs = UINT64_MAX;   // when the escape completes
};

}  // namespace sim
