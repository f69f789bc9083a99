// What the dial-up writes to the registry, byte for byte: the dialing location (a multi-string)
// when the manager is made, the phone-book entry and the modem's device configuration with the
// APN when it dials.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "links/RasDialerC.h"
#include "links/RasDialerMgr.h"
#include "platform/Clock.h"
#include "platform/DialUp.h"
#include "platform/Registry.h"
#include "platform/SimSerial.h"
#include "sim/GsmModemSimC.h"
#include "system/SwitchC.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;

// Widens each char to two bytes, low byte first and the high byte zero, which is right for the
// ASCII text used here: "0" gives 0x30, 0x00. No terminator is added, while zeros inside s are
// kept, so a caller must write every terminator it expects.
std::vector<uint8_t> Utf16(const std::string& s) {
    std::vector<uint8_t> v;
    for (const char c : s) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(0);
    }
    return v;
}

// What a read found. nResult stays -1 when the key itself could not be opened; otherwise it is
// what ReadValue returned. The tests use this to tell a missing key from a missing value.
struct ValueT {
    int nResult = -1;
    RegistryType eType = RegistryType::kString;
    std::vector<uint8_t> vData;
};

ValueT Read(const std::wstring& sKey, const std::wstring& sName) {
    ValueT st;
    RegistryKey oKey;
    if (!oKey.Open(RegistryRoot::kCurrentUser, sKey)) {
        return st;
    }
    // The buffer is larger than the values read here and is then cut to the reported size, so
    // comparing vData checks the length as well as the bytes.
    std::vector<uint8_t> v(4096);
    uint32_t nSize = 0;
    st.nResult = oKey.ReadValue(sName, v, nSize, &st.eType);
    v.resize(nSize);
    st.vData = v;
    return st;
}

// The block "DevCfg" holds for sApn.
std::vector<uint8_t> DevConfig(const std::string& sApn) {
    // A fixed head of 22 bytes, followed directly by the dial modifier. For "cmnet" the modifier
    // has 24 characters, 48 bytes, so 70 bytes are in use before the padding.
    std::vector<uint8_t> v = {0x30, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0xC2, 1, 0, 0, 0, 8, 0, 0, 0};
    const std::vector<uint8_t> vModifier = Utf16("+CGDCONT=1,\"IP\",\"" + sApn + "\";");
    v.insert(v.end(), vModifier.begin(), vModifier.end());
    // The block has one fixed size whatever the APN, and the zero tail is compared too: bytes left
    // over from a longer APN would fail the test.
    v.resize(RasDialerC::kDevConfigBytes, 0);
    return v;
}

TEST(DialUpRegistry, LocationEntryAndDeviceConfiguration) {
    // The manager is one object per process and writes the location when it is made, so the test
    // needs a process where Instance() has not run yet.
    druvtest::InFreshProcess([] {
        platform::VirtualClock oClock;
        druvtest::TempDeviceRoot oRoot;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // map is complete before anything reads it.
        std::ofstream(oRoot.Path() + "/ports.conf") << "COM2: sim:testgsm\n";

        // The seeded key exists without values until the manager is made.
        EXPECT_EQ(Read(L"ControlPanel\\Dial\\Locations", L"0").nResult, platform::kRegistryNotFound);
        // This call is the step under test, so it has to stay between the two reads of the
        // location.
        RasDialerMgr* pMgr = RasDialerMgr::Instance();
        const ValueT stLocation = Read(L"ControlPanel\\Dial\\Locations", L"0");
        ASSERT_EQ(stLocation.nResult, platform::kRegistryOk);
        EXPECT_EQ(stLocation.eType, RegistryType::kMultiString);
        // The length is given because the text holds zeros, which would end a plain C string at
        // "WirelessWork". The literal is split so that a digit after \0 is not taken into the
        // octal escape. The 29 characters are eight strings with their terminators, plus the zero
        // that ends the list.
        std::vector<uint8_t> vLocation = Utf16(std::string("WirelessWork\0G\0G\0G\0" "0\0 \0" "86\0" "0\0\0", 29));
        // The stored value is 512 bytes long: 58 bytes of text, the rest zero.
        vLocation.resize(512, 0);
        EXPECT_EQ(stLocation.vData, vLocation);

        sim::GsmModemSimC oModem;
        ASSERT_EQ(platform::RegisterSimSerialPeer("testgsm", oModem), platform::kSerialOpenOk);
        oModem.ServeDialUp("testgsm");
        ASSERT_TRUE(oModem.Start());
        const std::wstring sEntryKey = L"Comm\\RasBook\\Wireless Terminal";
        EXPECT_EQ(Read(sEntryKey, L"DevCfg").nResult, -1) << "the entry's key is made by the dial";
        bool bDialled = false;
        // The steps pause on the process clock, so they run while it is advanced. The chain stops
        // at the first step that fails, leaving bDialled false.
        ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] {
            bDialled = SwitchC::getInstance()->Init() && SwitchC::getInstance()->switchONGSM() && pMgr->Init() &&
                       pMgr->Dialer(L"cmnet");
        }));
        EXPECT_TRUE(bDialled);
        const ValueT stDevConfig = Read(sEntryKey, L"DevCfg");
        ASSERT_EQ(stDevConfig.nResult, platform::kRegistryOk);
        EXPECT_EQ(stDevConfig.eType, RegistryType::kBinary);
        EXPECT_EQ(stDevConfig.vData, DevConfig("cmnet"));
        // The value must exist with a length of zero, which is not the same as being absent:
        // kRegistryOk and the type tell the two apart.
        const ValueT stEap = Read(sEntryKey, L"EapConnData");
        EXPECT_EQ(stEap.nResult, platform::kRegistryOk);
        EXPECT_EQ(stEap.eType, RegistryType::kBinary);
        EXPECT_TRUE(stEap.vData.empty());

        platform::DialEntryT stEntry;
        ASSERT_EQ(platform::GetDialEntry(L"Wireless Terminal", stEntry), platform::kDialOk);
        // Fields not set below must still hold their defaults in the entry read back.
        platform::DialEntryT stExpected;
        stExpected.nOptions = 0x400208;
        stExpected.sDeviceType = L"modem";
        stExpected.sDeviceName = L"ZTE MF627 Modem";
        stExpected.sLocalPhoneNumber = L"*99#";
        stExpected.nNetProtocols = 4;
        stExpected.nFramingProtocol = 1;
        EXPECT_EQ(stEntry, stExpected);
        (void)pMgr->HangUp();
    });
}

TEST(DialUpRegistry, KeysThatAreOpenedWithoutBeingMade) {
    druvtest::TempDeviceRoot oRoot;
    RasDialerC oDialer;
    EXPECT_TRUE(oDialer.SetupDialLocation());
    // With the key gone the same call fails instead of making it again, so the device root has to
    // provide it.
    ASSERT_TRUE(platform::DeleteRegistryKey(RegistryRoot::kCurrentUser, L"ControlPanel\\Dial\\Locations"));
    EXPECT_FALSE(oDialer.SetupDialLocation());

    // The device configuration needs the entry's key, and an APN that fits the dial modifier's
    // 128 characters: at most 108.
    EXPECT_FALSE(oDialer.WriteDevConfig(L"Other", L"web"));
    // A default entry is enough here, since storing it makes the key that WriteDevConfig opens.
    ASSERT_EQ(platform::SetDialEntry(L"Other", platform::DialEntryT{}), platform::kDialOk);
    // The text around the APN takes 19 characters, so 108 gives 127 and leaves one of the 128 for
    // a closing zero.
    EXPECT_TRUE(oDialer.WriteDevConfig(L"Other", std::wstring(108, L'a')));
    EXPECT_EQ(Read(L"Comm\\RasBook\\Other", L"DevCfg").vData, DevConfig(std::string(108, 'a')));
    EXPECT_FALSE(oDialer.WriteDevConfig(L"Other", std::wstring(109, L'a')));
    // The refused APN must leave the earlier block as it was, so the length has to be checked
    // before anything is written.
    EXPECT_EQ(Read(L"Comm\\RasBook\\Other", L"DevCfg").vData, DevConfig(std::string(108, 'a')));
}

TEST(DialUpRegistry, EntriesAndParameters) {
    druvtest::TempDeviceRoot oRoot;
    platform::DialEntryT stEntry;
    stEntry.nOptions = 7;
    stEntry.sDeviceType = L"modem";
    stEntry.aDnsAddress = {8, 8, 4, 4};
    // An entry's name becomes a key below Comm\RasBook, so an empty name and one with the key
    // separator in it are refused.
    EXPECT_EQ(platform::SetDialEntry(L"", stEntry), platform::kDialErrorNoEntry);
    EXPECT_EQ(platform::SetDialEntry(L"a\\b", stEntry), platform::kDialErrorNoEntry);
    ASSERT_EQ(platform::SetDialEntry(L"Home", stEntry), platform::kDialOk);
    platform::DialEntryT stRead;
    // Stored as "Home" and found as "home": the lookup ignores case.
    ASSERT_EQ(platform::GetDialEntry(L"home", stRead), platform::kDialOk);
    EXPECT_EQ(stRead, stEntry);
    // The empty name is refused for storing but can be read, and gives the defaults. stRead still
    // holds the "Home" entry, so the comparison also shows that it is overwritten.
    ASSERT_EQ(platform::GetDialEntry(L"", stRead), platform::kDialOk);
    EXPECT_EQ(stRead, platform::DialEntryT{});
    EXPECT_EQ(platform::GetDialEntry(L"Missing", stRead), platform::kDialErrorNoEntry);
    platform::DialParamsT stParams;
    stParams.sEntryName = L"Missing";
    stParams.sPhoneNumber = L"*99#";
    EXPECT_EQ(platform::SetDialParams(stParams, false), platform::kDialErrorNoEntry);
    // Starts at a non-zero value so that the check below proves a failed Dial clears the handle.
    platform::DialConnection h = 1;
    EXPECT_EQ(platform::Dial(stParams, h), platform::kDialErrorNoEntry);
    EXPECT_EQ(h, 0u);
    stParams.sEntryName = L"Home";
    EXPECT_EQ(platform::SetDialParams(stParams, false), platform::kDialOk);
    platform::DialStatusT stStatus;
    EXPECT_EQ(platform::GetDialStatus(12345, stStatus), platform::kDialErrorInvalidHandle);
    EXPECT_EQ(platform::HangUpDial(12345), platform::kDialErrorInvalidHandle);
}

}  // namespace
