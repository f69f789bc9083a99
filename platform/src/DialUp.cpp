/*
 * Dials phone-book entries through the modems of registered simulators and tracks each resulting
 * connection by handle. Entries live in the registry under the current user, while dial
 * parameters, modem factories and connections live in one process-wide state behind a single
 * mutex. A simulator must be registered and bound to the modem port before Dial can succeed. Dial
 * then builds the command line, sends it and records the outcome, which GetDialStatus reports
 * until HangUpDial, or a later dial on the same modem, removes the record.
 */
#include "platform/DialUp.h"

#include <map>
#include <mutex>
#include <vector>

#include "AsciiLower.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"
#include "platform/Registry.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::wstring_view kRasBook = L"Comm\\RasBook\\";
constexpr size_t kDialModifierOffset = 22;  // in "DevCfg": the dial modifier's UTF-16LE text

// A connection: the simulator whose modem carries it, and how far it got.
struct ConnectionT {
    // The name is kept rather than a pointer, so each use looks the modem up again and notices
    // when it has been unregistered.
    std::string sModem;
    bool bFailed = false;     // the dial failed; nothing was ever up
    bool bHangingUp = false;  // asked to end; the modem has not ended it yet
    uint32_t nError = 0;      // the failed dial's result
};

struct DialUpT {
    std::mutex mtx;  // guards everything below and every call into a modem
    std::map<std::string, std::function<DialUpModem*()>> mapModems;
    // A failed dial is recorded too, and keeps its record until it is hung up or a new dial takes
    // over its modem.
    std::map<DialConnection, ConnectionT> mapConnections;
    std::map<std::wstring, DialParamsT> mapParams;  // by lower-case entry name
    // Incremented before use, so the first handle is 1 and 0 can stand for no connection.
    DialConnection hLast = 0;
};

DialUpT& State() {
    static auto* s_p = new DialUpT();  // never destroyed: threads may dial at exit
    return *s_p;
}

// The name is appended to kRasBook to form a key path, so a separator in it would reach a deeper
// key and an empty name would address the phone book itself.
bool ValidEntryName(std::wstring_view sName) {
    return !sName.empty() && sName.find_first_of(L"\\/") == std::wstring_view::npos;
}

std::wstring EntryKey(std::wstring_view sName) { return std::wstring(kRasBook) + std::wstring(sName); }

// A result other than kRegistryOk gives empty text, so callers cannot tell an unreadable value
// from an empty one.
std::wstring ReadText(const RegistryKey& oKey, std::wstring_view sName) {
    std::vector<wchar_t> v(512);
    return oKey.ReadString(sName, v) == kRegistryOk ? std::wstring(v.data()) : std::wstring();
}

// The read result is dropped on purpose: the array starts as zeros, and an entry without the value
// is not an error.
std::array<uint8_t, 4> ReadAddress(const RegistryKey& oKey, std::wstring_view sName) {
    std::array<uint8_t, 4> a{};
    uint32_t nSize = 0;
    (void)oKey.ReadValue(sName, a, nSize);
    return a;
}

uint32_t ReadNumber(const RegistryKey& oKey, std::wstring_view sName) {
    uint32_t n = 0;
    (void)oKey.ReadDword(sName, n);
    return n;
}

// The dial modifier of the entry's device configuration, narrowed ('?' for what is not ASCII);
// empty without one.
std::string DialModifier(const RegistryKey& oKey) {
    std::vector<uint8_t> v(4096);
    uint32_t nSize = 0;
    if (oKey.ReadValue(L"DevCfg", v, nSize) != kRegistryOk) {
        return {};
    }
    std::string s;
    // Walks two bytes at a time, low byte first. With nSize 28 it reads the pairs at 22, 24 and 26
    // and then stops; with nSize 23 or less there is no complete pair and the result is empty. An
    // odd last byte is ignored, and a zero unit ends the text early.
    for (size_t i = kDialModifierOffset; i + 1 < nSize; i += 2) {
        const uint32_t u = v[i] | (static_cast<uint32_t>(v[i + 1]) << 8);
        if (u == 0) {
            break;
        }
        s.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    }
    return s;
}

// The modem bound to the modem port, or null with a debug line saying why; lock held.
DialUpModem* FindModemLocked(DialUpT& st, std::string& sModem) {
    std::vector<PortBindingT> vBindings;
    std::string sError;
    if (ReadPortMap(vBindings, sError) != kSerialOpenOk) {
        DebugPrintf("platform::Dial: no modem to dial: the port map cannot be read (%s)\n", sError.c_str());
        return nullptr;
    }
    const PortBindingT* pBinding = FindPortBinding(vBindings, kDialUpModemPort);
    if (pBinding == nullptr) {
        DebugPrintf("platform::Dial: no modem to dial: the port map does not bind COM2:\n");
        return nullptr;
    }
    if (pBinding->eBackEnd != PORT_BACKEND::PORT_SIM) {
        DebugPrintf("platform::Dial: no modem to dial: COM2: is bound to %s:%s, which has no dial-up channel\n",
                    pBinding->eBackEnd == PORT_BACKEND::PORT_TTY ? "tty" : "pty", pBinding->sTarget.c_str());
        return nullptr;
    }
    auto it = st.mapModems.find(pBinding->sTarget);
    // The factory runs with the state's mutex held. That mutex is not recursive, so a factory that
    // calls back into a dial function here would deadlock.
    DialUpModem* pModem = it == st.mapModems.end() ? nullptr : it->second();
    if (pModem == nullptr) {
        DebugPrintf("platform::Dial: no modem to dial: no dial-up channel for sim:%s of COM2: (libdruv-sim.so not loaded?)\n",
                    pBinding->sTarget.c_str());
        return nullptr;
    }
    sModem = pBinding->sTarget;
    return pModem;
}

// The modem of a registered simulator, or null; lock held.
DialUpModem* ModemLocked(DialUpT& st, const std::string& sModem) {
    auto it = st.mapModems.find(sModem);
    return it == st.mapModems.end() ? nullptr : it->second();
}

}  // namespace

DialEntryT::DialEntryT() = default;
DialEntryT::DialEntryT(const DialEntryT&) = default;
DialEntryT::DialEntryT(DialEntryT&&) noexcept = default;
DialEntryT& DialEntryT::operator=(const DialEntryT&) = default;
DialEntryT& DialEntryT::operator=(DialEntryT&&) noexcept = default;
DialEntryT::~DialEntryT() = default;

DialParamsT::DialParamsT() = default;
DialParamsT::DialParamsT(const DialParamsT&) = default;
DialParamsT::DialParamsT(DialParamsT&&) noexcept = default;
DialParamsT& DialParamsT::operator=(const DialParamsT&) = default;
DialParamsT& DialParamsT::operator=(DialParamsT&&) noexcept = default;
DialParamsT::~DialParamsT() = default;

// An empty name is not an error here, unlike in the other functions: it hands back a default entry
// without opening the registry. For a real name the key must exist, but single values that cannot
// be read do not make the call fail.
int GetDialEntry(std::wstring_view sEntryName, DialEntryT& stEntry) {
    if (sEntryName.empty()) {
        stEntry = DialEntryT{};
        return kDialOk;
    }
    RegistryKey oKey;
    if (!ValidEntryName(sEntryName) || !oKey.Open(RegistryRoot::kCurrentUser, EntryKey(sEntryName))) {
        return kDialErrorNoEntry;
    }
    stEntry.nOptions = ReadNumber(oKey, L"Options");
    stEntry.sDeviceType = ReadText(oKey, L"DeviceType");
    stEntry.sDeviceName = ReadText(oKey, L"DeviceName");
    stEntry.sLocalPhoneNumber = ReadText(oKey, L"LocalPhoneNumber");
    stEntry.nNetProtocols = ReadNumber(oKey, L"NetProtocols");
    stEntry.nFramingProtocol = ReadNumber(oKey, L"FramingProtocol");
    stEntry.aIpAddress = ReadAddress(oKey, L"IpAddress");
    stEntry.aDnsAddress = ReadAddress(oKey, L"DnsAddress");
    stEntry.aDnsAltAddress = ReadAddress(oKey, L"DnsAltAddress");
    return kDialOk;
}

int SetDialEntry(std::wstring_view sEntryName, const DialEntryT& stEntry) {
    RegistryKey oKey;
    if (!ValidEntryName(sEntryName)) {
        return kDialErrorNoEntry;
    }
    // The chain stops at the first write that fails. Values written before it stay in the
    // registry, since nothing is rolled back.
    const bool bSaved = oKey.Create(RegistryRoot::kCurrentUser, EntryKey(sEntryName)) &&
                        oKey.WriteDword(L"Options", stEntry.nOptions) &&
                        oKey.WriteString(L"DeviceType", stEntry.sDeviceType) &&
                        oKey.WriteString(L"DeviceName", stEntry.sDeviceName) &&
                        oKey.WriteString(L"LocalPhoneNumber", stEntry.sLocalPhoneNumber) &&
                        oKey.WriteDword(L"NetProtocols", stEntry.nNetProtocols) &&
                        oKey.WriteDword(L"FramingProtocol", stEntry.nFramingProtocol) &&
                        oKey.WriteBinary(L"IpAddress", stEntry.aIpAddress) &&
                        oKey.WriteBinary(L"DnsAddress", stEntry.aDnsAddress) &&
                        oKey.WriteBinary(L"DnsAltAddress", stEntry.aDnsAltAddress);
    return bSaved ? kDialOk : kDialErrorCannotSave;
}

// Accepts parameters only for an entry that already exists in the registry, but keeps them in
// memory alone, so they last as long as the process. A second call for the same entry replaces the
// whole earlier set.
int SetDialParams(const DialParamsT& stParams, bool bRemovePassword) {
    RegistryKey oKey;
    if (!ValidEntryName(stParams.sEntryName) || !oKey.Open(RegistryRoot::kCurrentUser, EntryKey(stParams.sEntryName))) {
        return kDialErrorNoEntry;
    }
    DialUpT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    DialParamsT& stKept = st.mapParams[detail::AsciiLower(stParams.sEntryName)];
    stKept = stParams;
    // Only the kept copy loses its password; the caller's structure is const and stays as it was.
    if (bRemovePassword) {
        stKept.sPassword.clear();
    }
    return kDialOk;
}

// Returns the dial's result, and sets a handle even when the modem was reached but the call
// failed, so that GetDialStatus can report the error. The handle stays 0 when the entry is
// missing, no modem is found or the modem is busy. The registry is read before the lock is taken.
int Dial(const DialParamsT& stParams, DialConnection& hConnection) {
    hConnection = 0;
    RegistryKey oKey;
    if (!ValidEntryName(stParams.sEntryName) || !oKey.Open(RegistryRoot::kCurrentUser, EntryKey(stParams.sEntryName))) {
        return kDialErrorNoEntry;
    }
    const std::string sModifier = DialModifier(oKey);
    const std::wstring sEntryNumber = ReadText(oKey, L"LocalPhoneNumber");

    DialUpT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    // The number: the dial's own, else the one kept for the entry, else the entry's.
    std::wstring sNumber = stParams.sPhoneNumber;
    auto itKept = st.mapParams.find(detail::AsciiLower(stParams.sEntryName));
    if (sNumber.empty() && itKept != st.mapParams.end()) {
        sNumber = itKept->second.sPhoneNumber;
    }
    if (sNumber.empty()) {
        sNumber = sEntryNumber;
    }
    // With modifier "X1" and number "5550100" the line is "ATX1D5550100" plus a carriage return;
    // without a modifier it is "ATD5550100".
    const std::string sLine = "AT" + sModifier + "D" + WideToUtf8(sNumber) + "\r";
    std::string sModem;
    DialUpModem* pModem = FindModemLocked(st, sModem);
    if (pModem == nullptr) {
        return kDialErrorNoModem;
    }
    // One modem carries one call, so earlier records on it must go first. The flags are tested
    // before EndCall, so a live call that nobody gave up is never ended here; it makes the dial
    // fail with kDialErrorPortOpen, as does a given-up call the modem has not finished ending.
    for (auto it = st.mapConnections.begin(); it != st.mapConnections.end();) {
        if (it->second.sModem != sModem) {
            ++it;
        } else if ((it->second.bHangingUp || it->second.bFailed) && pModem->EndCall()) {
            // Given up by its owner and now ended: the new call takes the modem over.
            it = st.mapConnections.erase(it);
        } else {
            return kDialErrorPortOpen;
        }
    }
    // Runs under the lock, so status queries and hang-ups from other threads wait until the modem
    // answers.
    const std::string sResult = pModem->DialCommand(sLine);
    ConnectionT stConn;
    stConn.sModem = sModem;
    int nResult = kDialOk;
    if (sResult != "CONNECT") {
        // An empty reply means no answer and "NO CARRIER" has its own code; another reply, such as
        // "BUSY", becomes kDialErrorModemError.
        nResult = sResult.empty()            ? kDialErrorNoAnswer
                  : sResult == "NO CARRIER" ? kDialErrorNoCarrier
                                            : kDialErrorModemError;
        stConn.bFailed = true;
        stConn.nError = static_cast<uint32_t>(nResult);
    }
    hConnection = ++st.hLast;
    st.mapConnections[hConnection] = stConn;
    return nResult;
}

// kDialOk only says that the handle is known; the state of the call is in stStatus. A failed dial
// reports its stored error, and a call being hung up reports the default status without an error.
// Otherwise the modem is asked, and a call that is no longer up, or whose modem is unregistered,
// reports kDialErrorDisconnected.
int GetDialStatus(DialConnection hConnection, DialStatusT& stStatus) {
    DialUpT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    auto it = st.mapConnections.find(hConnection);
    if (it == st.mapConnections.end()) {
        return kDialErrorInvalidHandle;
    }
    const ConnectionT& stConn = it->second;
    stStatus = DialStatusT{};
    if (stConn.bFailed) {
        stStatus.nError = stConn.nError;
    } else if (!stConn.bHangingUp) {
        DialUpModem* pModem = ModemLocked(st, stConn.sModem);
        if (pModem != nullptr && pModem->CallUp()) {
            stStatus.nState = kDialStateConnected;
        } else {
            stStatus.nError = static_cast<uint32_t>(kDialErrorDisconnected);
        }
    }
    return kDialOk;
}

// Ends the call and drops its record at once if the modem has finished or is gone. Otherwise the
// record stays, marked as hanging up, and the handle remains valid: a repeated call asks the modem
// again, and a later Dial on that modem can clear it. Both cases return kDialOk.
int HangUpDial(DialConnection hConnection) {
    DialUpT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    auto it = st.mapConnections.find(hConnection);
    if (it == st.mapConnections.end()) {
        return kDialErrorInvalidHandle;
    }
    DialUpModem* pModem = ModemLocked(st, it->second.sModem);
    if (pModem == nullptr || pModem->EndCall()) {
        st.mapConnections.erase(it);
    } else {
        it->second.bHangingUp = true;
    }
    return kDialOk;
}

void RegisterDialUpModem(std::string_view sName, std::function<DialUpModem*()> fnModem) {
    DialUpT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    // An empty function unregisters the name. Connections that used it keep their records, which
    // HangUpDial then removes without asking a modem.
    if (fnModem) {
        st.mapModems[std::string(sName)] = std::move(fnModem);
    } else {
        st.mapModems.erase(std::string(sName));
    }
}

}  // namespace platform
