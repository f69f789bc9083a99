#pragma once
// Dial-up networking over the device's GSM modem: phone-book entries, dial parameters, dialling,
// the connection's status and hang-up.
//
// A phone-book entry lives in the registry under the current user's key "Comm\RasBook\<entry>",
// which setting its properties creates; the modem's device configuration, value "DevCfg" of that
// key (written by the library), carries the dial modifier as UTF-16LE text from byte 22 on. A
// dial sends the modem one command line: "AT", the dial modifier, "D" and the phone number, then
// CR ("AT+CGDCONT=1,"IP","web";D*99#\r").
//
// The modem is the one on "COM2:". Its dialler does not open that port: it reaches the modem on
// a channel of its own, which the simulator bound to "COM2:" (sim:NAME in the port map)
// registers under NAME. Without such a channel ("COM2:" on a tty or a pty, or no simulator
// loaded) a dial fails at once, with a debug line saying why.
//
// Every call is safe from any thread; the connection calls never wait.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Connection states.
constexpr uint32_t kDialStateOpenPort = 0;
constexpr uint32_t kDialStateConnected = 0x2000;
constexpr uint32_t kDialStateDisconnected = 0x2001;

// Results of the calls below.
constexpr int kDialOk = 0;
constexpr int kDialErrorInvalidHandle = 6;   // no such connection (also once one is fully gone)
constexpr int kDialErrorPortOpen = 602;      // the modem carries another connection
constexpr int kDialErrorNoEntry = 623;       // no phone-book entry of that name
constexpr int kDialErrorCannotSave = 624;    // the entry could not be written
constexpr int kDialErrorDisconnected = 628;  // the modem dropped the call
constexpr int kDialErrorNoModem = 633;       // no modem channel to dial on
constexpr int kDialErrorModemError = 651;    // the modem answered the dial with ERROR
constexpr int kDialErrorNoAnswer = 678;      // the modem did not answer the dial
constexpr int kDialErrorNoCarrier = 679;     // the modem refused the call (NO CARRIER)

// The modem port whose dialler this layer runs.
constexpr std::string_view kDialUpModemPort = "COM2:";

// A connection; 0 stands for none.
using DialConnection = uint32_t;

// The properties of a phone-book entry that this layer keeps. The records' special members are
// the platform's own (defined in it), so that no library using them holds a copy of platform code.
struct DialEntryT {
    DialEntryT();
    DialEntryT(const DialEntryT&);
    DialEntryT(DialEntryT&&) noexcept;
    DialEntryT& operator=(const DialEntryT&);
    DialEntryT& operator=(DialEntryT&&) noexcept;
    ~DialEntryT();

    uint32_t nOptions = 0;
    std::wstring sDeviceType;  // "modem"
    std::wstring sDeviceName;
    std::wstring sLocalPhoneNumber;
    uint32_t nNetProtocols = 0;
    uint32_t nFramingProtocol = 0;
    std::array<uint8_t, 4> aIpAddress{};  // first byte first: 10.0.0.1 is {10, 0, 0, 1}
    std::array<uint8_t, 4> aDnsAddress{};
    std::array<uint8_t, 4> aDnsAltAddress{};
    bool operator==(const DialEntryT&) const = default;
};

// The parameters of one dial: the entry, and the number and account that override its own.
struct DialParamsT {
    DialParamsT();
    DialParamsT(const DialParamsT&);
    DialParamsT(DialParamsT&&) noexcept;
    DialParamsT& operator=(const DialParamsT&);
    DialParamsT& operator=(DialParamsT&&) noexcept;
    ~DialParamsT();

    std::wstring sEntryName;
    std::wstring sPhoneNumber;  // empty: the number kept for the entry, else its local number
    std::wstring sUserName;
    std::wstring sPassword;
};

struct DialStatusT {
    uint32_t nState = kDialStateDisconnected;
    uint32_t nError = 0;  // why a connection went down (kDialErrorDisconnected), else 0
};

// The entry's properties; an empty name gives the defaults a new entry starts from (all zero).
// kDialOk or kDialErrorNoEntry.
[[nodiscard]] int GetDialEntry(std::wstring_view sEntryName, DialEntryT& stEntry);
// Stores the properties, creating the entry's key. kDialOk, kDialErrorNoEntry for an empty name
// or one holding a backslash, kDialErrorCannotSave.
[[nodiscard]] int SetDialEntry(std::wstring_view sEntryName, const DialEntryT& stEntry);
// Keeps the dial parameters of an entry for this process (never written to the registry); with
// bRemovePassword the password kept before is dropped instead. kDialOk or kDialErrorNoEntry.
[[nodiscard]] int SetDialParams(const DialParamsT& stParams, bool bRemovePassword);
// Dials and returns when the call is up or has failed. kDialOk with the connection in hConnection;
// a failure of the modem also hands out a connection (state disconnected), which the caller
// hangs up; a failure before the modem is reached (no entry, no modem channel, the modem
// carries another connection) hands out 0. A connection whose hang-up has not completed is
// asked to end once more and, when it does, gives the modem over to the new call.
[[nodiscard]] int Dial(const DialParamsT& stParams, DialConnection& hConnection);
// kDialOk with the state, or kDialErrorInvalidHandle.
[[nodiscard]] int GetDialStatus(DialConnection hConnection, DialStatusT& stStatus);
// Asks the modem to end the call. The connection is gone (kDialErrorInvalidHandle from then on)
// once the modem has ended it; until then it stays, disconnected. kDialOk or
// kDialErrorInvalidHandle.
[[nodiscard]] int HangUpDial(DialConnection hConnection);

// The far side of the dialler: a modem's call control.
class DialUpModem {
public:
    virtual ~DialUpModem() = default;
    // Runs one dial command line; returns the modem's final result ("CONNECT", "NO CARRIER",
    // "ERROR", "OK") or "" when it does not answer.
    [[nodiscard]] virtual std::string DialCommand(std::string_view sLine) = 0;
    // True while the data call is up.
    [[nodiscard]] virtual bool CallUp() const = 0;
    // Ends the data call; false while the modem has not ended it.
    [[nodiscard]] virtual bool EndCall() = 0;
};

// Registers how the simulator named sName is reached for dialling: fnModem returns its modem
// (making it on first use). An empty function removes the registration; once that returns, no
// call reaches the old modem. libdruv-sim.so registers "gsm" when it is loaded.
void RegisterDialUpModem(std::string_view sName, std::function<DialUpModem*()> fnModem);

}  // namespace platform
