#pragma once
// The dial-up part of the GSM modem's manager: the dialing location, the phone-book entry, the
// modem's device configuration that carries the APN, the dial itself, the connection's status
// and its hang-up, all through the platform's dial-up networking.
//
// Threads: Connect and HangUp on the NTRIP worker or the NTRIP error callback, GetStatus also on
// the TCP receive thread once a second. No lock: the connection handle and the flags are atomic,
// and the dial-up calls are the platform's, safe from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DialUp.h"

// The texts handed to Connect.
struct RasEntryParamsT {
    std::wstring sDeviceName;
    std::wstring sEntryName;
    std::wstring sPhoneNumber;
    std::wstring sUserName;
    std::wstring sPassword;
    std::wstring sIpAddress;
    std::wstring sDnsAddress;
    std::wstring sDnsAltAddress;
    std::wstring sApn;
};

class RasDialerC {
public:
    // The size of the modem's device configuration block ("DevCfg").
    static constexpr size_t kDevConfigBytes = 684;
    // The most hang-ups of one connection before it is given up on (one each 100 ms).
    static constexpr int kMaxHangUpPolls = 50;

    // Writes the dialing location; the first Connect dials anew.
    RasDialerC();
    RasDialerC(const RasDialerC&) = delete;
    RasDialerC& operator=(const RasDialerC&) = delete;
    ~RasDialerC() = default;

    // Keeps a live connection after the first call ("^^^^^^^^^dial status:%d\r\n" printed);
    // otherwise hangs up, re-creates the entry and the device configuration and dials. True
    // when a connection is up.
    [[nodiscard]] bool Connect(const RasEntryParamsT& stParams);
    // Ends the connection (bounded, see kMaxHangUpPolls). False, leaving it alone, for one whose
    // port is still being opened; else true.
    bool HangUp();
    // The connection's state (RASCS_Disconnected without one or once it is gone) and error.
    void GetStatus(uint32_t& nState, uint32_t& nError);
    // Sets the value "0" of "ControlPanel\Dial\Locations" (current user), which must exist, to
    // the location "WirelessWork" dialling numbers unchanged. False when the key or the value
    // cannot be written.
    bool SetupDialLocation();
    // The entry from the platform's defaults with the modem and the params' number and
    // addresses, and its dial parameters. Failures are not reported: the dial then fails or
    // uses what the platform holds.
    void CreatePhoneBookEntry(const RasEntryParamsT& stParams);
    // Writes the device configuration with the dial modifier "+CGDCONT=1,"IP","<APN>";" as the
    // value "DevCfg" (and an empty "EapConnData") of "Comm\RasBook\<entry>" (current user), which
    // must exist. False when the key cannot be opened, a value not written, or the dial modifier
    // does not fit its 128 characters (an APN over 108 characters).
    bool WriteDevConfig(std::wstring_view sEntryName, std::wstring_view sApn);
    // Dials ("return code of RasDial:%d\r\n" printed). True when the connection is up; a failed
    // dial's connection is hung up (bounded) and dropped.
    bool Dial(const RasEntryParamsT& stParams);
    // "a.b.c.d" with four decimal parts of 0 to 255 into aAddress (first part first); false,
    // aAddress unchanged, for anything else.
    static bool ParseIPv4(std::wstring_view sText, std::array<uint8_t, 4>& aAddress);

private:
    // RasHangUp, then again every 100 ms until the connection is gone, at most kMaxHangUpPolls
    // times (a modem whose hang-up never completes would hold the caller for ever).
    static void HangUpAndWait(platform::DialConnection hConnection);

    std::atomic<platform::DialConnection> m_hConnection{0};
    platform::DialParamsT m_stDialParams;  // the last dial's; used on the dialling thread only
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bFirstDial{true};
};
