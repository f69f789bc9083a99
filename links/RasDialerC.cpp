/*
 * Brings up a dial-up IP connection through a named phone-book entry. Connect keeps a connection
 * that is already under way; otherwise it hangs up, writes the entry and its device configuration,
 * and dials with the same parameters. The handle in m_hConnection links the steps: GetStatus and
 * HangUp work on it, Dial stores it, and 0 means there is no connection. Only the result of
 * dialling decides what Connect returns after a redial, since the results of the steps before it
 * are not used.
 */
#include "links/RasDialerC.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

constexpr std::wstring_view kLocationsKey = L"ControlPanel\\Dial\\Locations";
constexpr size_t kLocationBytes = 512;
constexpr std::wstring_view kRasBook = L"Comm\\RasBook\\";
constexpr uint32_t kHangUpPauseMs = 100;

// The entry's settings: options, device type, net protocols (IP) and framing (PPP).
constexpr uint32_t kEntryOptions = 0x400208;
constexpr std::wstring_view kDeviceTypeModem = L"modem";
constexpr uint32_t kNetProtocolIp = 4;
constexpr uint32_t kFramingPpp = 1;
// Text limits of the entry and its dial parameters.
constexpr size_t kMaxEntryName = 20;
constexpr size_t kMaxDeviceName = 128;
constexpr size_t kMaxPhoneNumber = 128;
constexpr size_t kMaxUserName = 256;
constexpr size_t kMaxPassword = 256;

// The device configuration's fields.
constexpr size_t kDialModifierOffset = 22;
// 128 characters of 2 bytes from offset 22 end at 22 + 256 = 278, so kDevConfigBytes must be at
// least that for the longest modifier and its terminator.
constexpr size_t kDialModifierChars = 128;  // the modifier's buffer, terminator included

// Stores the low 16 bits, low byte first, and ignores the upper ones, which PutLe32 relies on. The
// caller has to make sure that nAt + 1 lies inside the block.
void PutLe16(std::vector<uint8_t>& v, size_t nAt, uint32_t n) {
    v[nAt] = static_cast<uint8_t>(n);
    v[nAt + 1] = static_cast<uint8_t>(n >> 8);
}

void PutLe32(std::vector<uint8_t>& v, size_t nAt, uint32_t n) {
    // 115200 is 0x0001C200, so its four bytes become 00 C2 01 00.
    PutLe16(v, nAt, n);
    PutLe16(v, nAt + 2, n >> 16);
}

// Longer text is cut without a message; shorter text is returned whole.
std::wstring Limited(std::wstring_view s, size_t nMax) { return std::wstring(s.substr(0, nMax)); }

}  // namespace

// The result is not used: an object whose location could not be written can still dial.
RasDialerC::RasDialerC() { (void)SetupDialLocation(); }

bool RasDialerC::Connect(const RasEntryParamsT& stParams) {
    uint32_t nState = 0;
    uint32_t nError = 0;
    GetStatus(nState, nError);
    platform::DebugPrintf("^^^^^^^^^dial status:%d\r\n", static_cast<int>(nState));
    // A connection still being set up counts as present too, and it is kept without applying
    // stParams. While m_bFirstDial is set, this shortcut is skipped, so that call goes through the
    // full set-up.
    if (!m_bFirstDial.load() && nState != platform::kDialStateDisconnected && nState != platform::kDialStateOpenPort) {
        m_bConnected.store(true);
        return true;
    }
    m_bFirstDial.store(false);
    m_bConnected.store(false);
    (void)HangUp();
    // The entry is written before the device configuration, because WriteDevConfig opens the
    // registry key that carries the entry's name.
    CreatePhoneBookEntry(stParams);
    (void)WriteDevConfig(stParams.sEntryName, stParams.sApn);
    return Dial(stParams);
}

void RasDialerC::HangUpAndWait(platform::DialConnection hConnection) {
    (void)platform::HangUpDial(hConnection);
    platform::DialStatusT stStatus;
    int nPolls = 0;
    // Hanging up finishes in the background; the connection has ended only once its handle is
    // reported as invalid. Until then the hang-up is repeated every 100 ms, and the limit keeps a
    // stuck connection from blocking the caller forever.
    while (platform::GetDialStatus(hConnection, stStatus) != platform::kDialErrorInvalidHandle) {
        if (++nPolls > kMaxHangUpPolls) {
            platform::DebugPrintf("RasDialerC::HangUp, the connection did not end after %d hang-ups, given up\n",
                                  kMaxHangUpPolls);
            return;
        }
        (void)platform::HangUpDial(hConnection);
        platform::Sleep(kHangUpPauseMs);
    }
}

bool RasDialerC::HangUp() {
    uint32_t nState = 0;
    uint32_t nError = 0;
    GetStatus(nState, nError);
    const platform::DialConnection hConnection = m_hConnection.load();
    if (hConnection != 0) {
        // A dial that is still opening its port is left alone: the handle is kept and the caller
        // gets false.
        if (nState == platform::kDialStateOpenPort) {
            return false;
        }
        HangUpAndWait(hConnection);
    }
    // Cleared even when HangUpAndWait gave up, so the old handle is not used again.
    m_hConnection.store(0);
    m_bConnected.store(false);
    GetStatus(nState, nError);
    return true;
}

void RasDialerC::GetStatus(uint32_t& nState, uint32_t& nError) {
    nError = 0;
    nState = platform::kDialStateDisconnected;
    // Read once into a local, so that the test for 0 and the query use the same handle even if
    // another thread changes the member.
    const platform::DialConnection hConnection = m_hConnection.load();
    if (hConnection == 0) {
        return;
    }
    platform::DialStatusT stStatus;
    // An ended connection looks the same to the caller as none: disconnected, with error 0.
    if (platform::GetDialStatus(hConnection, stStatus) == platform::kDialErrorInvalidHandle) {
        return;
    }
    nState = stStatus.nState;
    nError = stStatus.nError;
}

bool RasDialerC::SetupDialLocation() {
    platform::RegistryKey oKey;
    if (!oKey.Open(platform::RegistryRoot::kCurrentUser, kLocationsKey)) {
        return false;
    }
    // The location's name, the local, long-distance and international patterns ("G": the
    // number unchanged), then the location's codes.
    constexpr std::wstring_view aLocation[] = {L"WirelessWork", L"G", L"G", L"G", L"0", L" ", L"86", L"0"};
    return oKey.WriteMultiString(L"0", aLocation, kLocationBytes);
}

void RasDialerC::CreatePhoneBookEntry(const RasEntryParamsT& stParams) {
    platform::DialEntryT stEntry;
    // The entry read here is the base for the new one: fields not assigned below keep the values
    // read. If it cannot be read, nothing is written.
    if (platform::GetDialEntry(L"", stEntry) != platform::kDialOk) {
        return;
    }
    stEntry.nOptions = kEntryOptions;
    stEntry.sDeviceType = kDeviceTypeModem;
    stEntry.sDeviceName = Limited(stParams.sDeviceName, kMaxDeviceName);
    stEntry.sLocalPhoneNumber = Limited(stParams.sPhoneNumber, kMaxPhoneNumber);
    stEntry.nNetProtocols = kNetProtocolIp;
    stEntry.nFramingProtocol = kFramingPpp;
    (void)ParseIPv4(stParams.sIpAddress, stEntry.aIpAddress);
    (void)ParseIPv4(stParams.sDnsAddress, stEntry.aDnsAddress);
    (void)ParseIPv4(stParams.sDnsAltAddress, stEntry.aDnsAltAddress);
    // Cut to the same 20 characters as in Dial, so that both name the same entry.
    const std::wstring sEntryName = Limited(stParams.sEntryName, kMaxEntryName);
    // The dial parameters belong to an entry, so they are written only after the entry itself was
    // accepted.
    if (platform::SetDialEntry(sEntryName, stEntry) != platform::kDialOk) {
        return;
    }
    platform::DialParamsT stDial;
    stDial.sEntryName = sEntryName;
    stDial.sPhoneNumber = Limited(stParams.sPhoneNumber, kMaxPhoneNumber);
    stDial.sUserName = Limited(stParams.sUserName, kMaxUserName);
    stDial.sPassword = Limited(stParams.sPassword, kMaxPassword);
    (void)platform::SetDialParams(stDial, false);
}

bool RasDialerC::WriteDevConfig(std::wstring_view sEntryName, std::wstring_view sApn) {
    const std::wstring sModifier = L"+CGDCONT=1,\"IP\",\"" + std::wstring(sApn) + L"\";";
    // The text around the APN takes 17 + 2 = 19 characters, so "internet" gives 27. The limit
    // leaves room for the terminator: at most 127 characters, which is an APN of 108.
    if (sModifier.size() >= kDialModifierChars) {
        platform::DebugPrintf("RasDialerC::WriteDevConfig, an APN of %d characters does not fit the dial modifier\n",
                              static_cast<int>(sApn.size()));
        return false;
    }
    platform::RegistryKey oKey;
    if (!oKey.Open(platform::RegistryRoot::kCurrentUser, std::wstring(kRasBook) + std::wstring(sEntryName))) {
        return false;
    }
    // Starts as zeros, so bytes not set below are 0 and the modifier is terminated without a
    // separate write.
    std::vector<uint8_t> vBlock(kDevConfigBytes, 0);
    PutLe16(vBlock, 0, 0x0030);  // version of the block
    PutLe16(vBlock, 2, 0);       // wait for the dial tone
    PutLe32(vBlock, 4, 5);       // call set-up fail timer, seconds
    PutLe32(vBlock, 8, 0x100);   // modem options
    PutLe32(vBlock, 12, 115200); // baud rate
    PutLe16(vBlock, 16, 0);      // further options
    vBlock[18] = 8;              // data bits
    vBlock[19] = 0;              // one stop bit
    vBlock[20] = 0;              // no parity
    // The dial modifier as 16-bit little-endian characters; the zeros behind it terminate it.
    for (size_t i = 0; i < sModifier.size(); ++i) {
        // The first character, "+", becomes 2B 00 at bytes 22 and 23. The longest modifier puts
        // its last character at 22 + 2 * 126 = 274 and leaves 276 and 277 as the terminator.
        PutLe16(vBlock, kDialModifierOffset + 2 * i, static_cast<uint32_t>(sModifier[i]));
    }
    // The registry writes through on every change: nothing is left to flush.
    return oKey.WriteBinary(L"DevCfg", vBlock) && oKey.WriteBinary(L"EapConnData", {});
}

bool RasDialerC::Dial(const RasEntryParamsT& stParams) {
    // Replaced as a whole, so that no field of an earlier dial remains.
    m_stDialParams = platform::DialParamsT{};
    m_stDialParams.sEntryName = Limited(stParams.sEntryName, kMaxEntryName);
    m_stDialParams.sPhoneNumber = Limited(stParams.sPhoneNumber, kMaxPhoneNumber);
    m_stDialParams.sUserName = Limited(stParams.sUserName, kMaxUserName);
    m_stDialParams.sPassword = Limited(stParams.sPassword, kMaxPassword);
    platform::DialConnection hConnection = 0;
    const int nResult = platform::Dial(m_stDialParams, hConnection);
    platform::DebugPrintf("return code of RasDial:%d\r\n", nResult);
    // Stored before the result is looked at, because a failed dial can still leave a handle.
    m_hConnection.store(hConnection);
    if (nResult == platform::kDialOk) {
        m_bConnected.store(true);
        return true;
    }
    // Such a handle has to be hung up before it is forgotten, or it would keep the port in use.
    if (hConnection != 0) {
        HangUpAndWait(hConnection);
        m_hConnection.store(0);
    }
    return false;
}

bool RasDialerC::ParseIPv4(std::wstring_view sText, std::array<uint8_t, 4>& aAddress) {
    std::array<uint8_t, 4> a{};
    size_t nPart = 0;
    size_t nStart = 0;
    for (size_t i = 0; i <= sText.size(); ++i) {
        if (i < sText.size() && sText[i] != L'.') {
            continue;
        }
        const std::string sPart = platform::WideToUtf8(sText.substr(nStart, i - nStart));
        unsigned int n = 0;
        const auto r = std::from_chars(sPart.data(), sPart.data() + sPart.size(), n);
        // The count is tested first, so a fifth part never writes past the array. Also refused are
        // an empty part as in "1..2.3", trailing characters as in "1a", a sign, and a value above
        // 255 or too large for the type.
        if (nPart == a.size() || sPart.empty() || r.ec != std::errc() || r.ptr != sPart.data() + sPart.size() ||
            n > 255) {
            return false;
        }
        a[nPart++] = static_cast<uint8_t>(n);
        nStart = i + 1;
    }
    // Catches text with too few parts, such as "10.0".
    if (nPart != a.size()) {
        return false;
    }
    // Assigned only after the whole text was accepted, so on failure the caller's address keeps
    // its old bytes; CreatePhoneBookEntry then writes those.
    aAddress = a;
    return true;
}
