/*
 * Checks the facade's operations against a temporary device root, mostly without initialising
 * anything behind it. Table-driven tests pin the fixed return values, the text conversions and the
 * parsing of fixed-column words, while the others look at paths, debug output and the data file on
 * the host. The fixture fetches the singleton before each test and destroys it afterwards, so no
 * facade state passes from one test to the next. The last test is the exception to the missing
 * set-up: it initialises the event manager first and then sends events through the facade.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "interface/CDruvInterface.h"
#include "interface/EventMgrC.h"
#include "interface/TSKeyEventC.h"
#include "platform/Debug.h"

namespace {

// The facade without Init: the operations that need no manager.
class CDruvInterfaceTest : public ::testing::Test {
protected:
    // Destroying the singleton here makes the next fixture's GetInstance build a new one. m_poDruv
    // dangles from this point on.
    void TearDown() override { CDruvInterface::DestroyInstance(); }
    druvtest::TempDeviceRoot m_oRoot;
    CDruvInterface* m_poDruv = CDruvInterface::GetInstance();
};

}  // namespace

TEST_F(CDruvInterfaceTest, GetInstanceReturnsTheOneFacadeUntilDestroyed) {
    ASSERT_NE(m_poDruv, nullptr);
    EXPECT_EQ(CDruvInterface::GetInstance(), m_poDruv);
    EXPECT_EQ(CDruvInterface::s_poDruv, m_poDruv);
    CDruvInterface::DestroyInstance();
    // The static pointer is read directly, because asking GetInstance would create a new facade
    // and hide the null.
    EXPECT_EQ(CDruvInterface::s_poDruv, nullptr);
    m_poDruv = CDruvInterface::GetInstance();
    // Only non-null is required: the allocator may hand out the old address again, so comparing
    // with the previous pointer would prove nothing.
    EXPECT_NE(m_poDruv, nullptr);
}

TEST_F(CDruvInterfaceTest, FixedResultOperations) {
    CDruvInterface& o = *m_poDruv;
    bool b = false;
    short s = 0;
    unsigned short u = 0;
    unsigned long ul = 0;
    void* pv = nullptr;
    char ac[8] = "";
    // One row per operation: a name for the failure message, the call, and the expected result.
    // Going through std::function<int()> converts whatever type a call returns to int, so that
    // differing return types fit one table; a bool result shows up as 0 or 1.
    struct CaseT {
        const char* pszName;
        std::function<int()> fn;
        int nResult;
    } aCases[] = {
        {"SignalRestart", [] { return CDruvInterface::SignalRestart(); }, 0},
        {"SignalStop", [] { return CDruvInterface::SignalStop(true); }, 0},
        {"SignalReset", [&] { return o.SignalReset(); }, 0},
        {"SetSignalActivity", [&] { return o.SetSignalActivity(); }, 0},
        {"notifyVornEventProcessed", [&] { return o.notifyVornEventProcessed(); }, 0},
        {"ForcePowerOff", [&] { return o.ForcePowerOff(); }, 0},
        {"wait", [&] { return o.wait(100000); }, 0},
        {"mainParser", [&] { return o.mainParser(ac); }, 0},
        {"SwitchKeyLongPressed", [&] { return o.SwitchKeyLongPressed(true, 3); }, 0},
        {"SwitchKeyRepeat", [&] { return o.SwitchKeyRepeat(true, 3); }, 0},
        {"findFirstFile", [&] { return o.findFirstFile("*", pv, nullptr); }, 0},
        {"findNextFile", [&] { return o.findNextFile(pv, nullptr); }, 0},
        {"findClose", [&] { return o.findClose(pv); }, 0},
        {"renameFile", [&] { return o.renameFile(L"\\a", L"\\b", true); }, 0},
        {"copyFile", [&] { return o.copyFile(L"\\a", L"\\b", true); }, 0},
        {"parseFilePath", [&] { return o.parseFilePath("a", "b", "c", ac, ac, ac); }, 0},
        {"GetFreeFlashFileSystemStorage", [&] { return o.GetFreeFlashFileSystemStorage(ul); }, 0},
        {"IsFfsFormatedFreshly", [&] { return o.IsFfsFormatedFreshly(b); }, 0},
        {"FormatFlashFileSystem", [&] { return o.FormatFlashFileSystem(); }, 0},
        {"FormatUsbStick", [&] { return o.FormatUsbStick(true); }, 0},
        {"MountUsbStick", [&] { return o.MountUsbStick(); }, 0},
        {"DismountUsbStick", [&] { return o.DismountUsbStick(); }, 0},
        {"ReduceRamDisk", [&] { return o.ReduceRamDisk(); }, 0},
        {"IsVantrelStickAttached", [&] { return o.IsVantrelStickAttached(b); }, 0},
        {"sendRS232Message (no link yet)", [&] { return o.sendRS232Message("x"); }, 6},
        {"sendMessage (no link yet)", [&] { return o.sendMessage("x"); }, 6},
        {"BTCommConnectedInf", [&] { return o.BTCommConnectedInf(); }, 0},
        {"RestoreBlueToothCommInf", [&] { return o.RestoreBlueToothCommInf(); }, 1},
        {"GetEfiSwVersion", [&] { return o.GetEfiSwVersion(s, s, s); }, 0},
        {"IsFirmwareOk", [&] { return o.IsFirmwareOk(b, b, b, b, b, b, b, b, b); }, 0},
        {"GetInstAccuracy", [&] { return o.GetInstAccuracy(u); }, 0},
        {"GetEDMMode", [&] { return o.GetEDMMode(u); }, 0},
        {"GetOption", [&] { return o.GetOption(static_cast<CSV_OPTION>(1), u); }, 0},
        {"edmPing", [&] { return o.edmPing(); }, 0},
        {"ImportConfig", [&] { return o.ImportConfig("x"); }, 0},
        {"isUploadInProgress", [&] { return o.isUploadInProgress(); }, 1},
        {"isRestartRequired", [&] { return o.isRestartRequired(); }, 1},
        {"validFileType", [&] { return o.validFileType(999); }, 1},
        {"WriteDisplay", [&] { return o.WriteDisplay(1, 2, "x"); }, 0},
        {"StartVarBeep", [&] { return o.StartVarBeep(5); }, 0},
        {"GetVarBeepIntens", [&] { return o.GetVarBeepIntens(s); }, 0},
        {"DbgLogWrite", [&] { return o.DbgLogWrite("m", 1, "t", 2); }, 0},
        {"DbgLogPrintf", [&] { return o.DbgLogPrintf("m", "a", "b", ac); }, 0},
        {"DbgIsFlagSet", [&] { return o.DbgIsFlagSet(1); }, 0},
        {"IsAscii", [&] { return o.IsAscii(L"\u00e9"); }, 1},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(c.fn(), c.nResult) << c.pszName;
    }
    // Outputs that the fixed operations leave alone, or set.
    s = 77;
    // The value 77 marks outputs that must stay untouched. The flag b starts as true so that the
    // first stick query has to clear it, and the second query then has to set it again; swapping
    // the two would make both checks pass without any write.
    u = 77;
    b = true;
    EXPECT_EQ(o.GetKbdSwVersion(s, s, s), 0);
    EXPECT_EQ(s, 77);
    EXPECT_FALSE(o.GetEDMType(u));
    EXPECT_EQ(u, 77);
    EXPECT_EQ(o.IsNoneOrvaleStickAttached(b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(o.IsOrvaleStickAttached(b), 0);
    EXPECT_TRUE(b);
    const wchar_t* pszText = L"text";
    // Both sides are wchar_t pointers, so this compares addresses: the caller gets its own string
    // back, although a length of 2 was asked for a text of four characters.
    EXPECT_EQ(o.ModifyStringLen(pszText, 2, true), pszText);
    EXPECT_TRUE(o.Run());
}

TEST_F(CDruvInterfaceTest, PathsAreFixed) {
    CDruvInterface& o = *m_poDruv;
    EXPECT_STREQ(o.getRootPath(), L"\\");
    EXPECT_STREQ(o.getInternalMemoryPath(), L"\\Internal Memory");
    EXPECT_STREQ(o.getRemovableMemoryPath(), L"\\Hard Disk");
    EXPECT_STREQ(o.getRamDiskPath(), L"\\Internal Memory\\Temp");
    EXPECT_STREQ(o.getSystemPath(), L"\\Internal Memory\\System");
    EXPECT_STREQ(o.getDbgPath(), L"\\Internal Memory\\System");
    EXPECT_STREQ(o.getLanguagePath(), L"\\Internal Memory\\System");
    EXPECT_STREQ(o.getFormatsFilePath(), L"\\Internal Memory\\Formats");
    EXPECT_STREQ(o.getDatabasePath(), L"\\Internal Memory\\DB");
    EXPECT_STREQ(o.getApplDataPath(), L"\\Application Data");
    EXPECT_STREQ(o.getBitmapPath(), L"\\Application Data");
    EXPECT_STREQ(o.getWindowsPath(), L"\\Application Data");
    wchar_t awOther[] = L"\\Other";
    o.setWorkingPath(awOther);
    o.resetPath();
    o.makeDirStructure(L"\\Other");
    // The working path is still the fixed one after a set, a reset and a folder request that named
    // another path.
    EXPECT_STREQ(o.getWorkingPath(), L"\\Working");
}

TEST_F(CDruvInterfaceTest, DebugLinesOfTheUnimplementedFileOperations) {
    // The capture has to exist before the calls whose lines it collects. The whole text is
    // compared, so an extra debug line would fail the test, and the two messages end differently:
    // one with a carriage return and line feed, the other with a line feed alone.
    platform::DebugCapture oDebug;
    char acText[] = "x";
    EXPECT_EQ(m_poDruv->printDefinedFormat(acText), 26);
    EXPECT_EQ(m_poDruv->hasExtMemFolder(), 0);
    EXPECT_EQ(oDebug.Text(), "printDefinedFormat\r\nFSMgrC::hasExtMemFolder need implementation!\n");
}

TEST_F(CDruvInterfaceTest, PrintFormatAppendsToTheDataFile) {
    char acFirst[] = "first,";
    char acSecond[] = "second";
    EXPECT_EQ(m_poDruv->printFormat(acFirst), 26);  // no "Hard Disk" volume yet
    // Creating the host folder is what makes the volume appear to the facade; the same call that
    // gave 26 now succeeds.
    std::filesystem::create_directories(std::filesystem::path(m_oRoot.Path()) / "Hard Disk");
    EXPECT_EQ(m_poDruv->printFormat(acFirst), 0);
    EXPECT_EQ(m_poDruv->printFormat(acSecond), 0);
    // The exact content shows three things: the refused first call left nothing behind, the second
    // write did not replace the first, and no separator is added between them.
    EXPECT_EQ(druvtest::ReadHostFile(m_oRoot.Path() + "/Hard Disk/data.tmp"), "first,second");
}

TEST_F(CDruvInterfaceTest, FreeCardBytesAreZeroWithoutACard) {
    // Starts at 99 so that the zero below can only come from a write by the call.
    uint64_t u64Bytes = 99;
    EXPECT_EQ(m_poDruv->GetFreeUsbStickStorage(u64Bytes), 0);
    EXPECT_EQ(u64Bytes, 0u);
}

TEST_F(CDruvInterfaceTest, WCharToAsciiHonoursTheCallersSize) {
    const std::wstring s260(260, L'w');
    const std::wstring s261(261, L'w');
    struct CaseT {
        std::wstring sText;
        unsigned short u16Size;
        bool bResult;
    } aCases[] = {
        {L"abc", 0, false},   {L"abc", 3, false}, {L"abc", 4, true},   {L"", 0, false},
        {L"", 1, true},       {s260, 261, true},  {s260, 500, true},   {s260, 260, false},
        {s261, 500, false},   {L"\u00e9", 2, false}, {L"\u00e9", 3, true},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE("length " + std::to_string(c.sText.size()) + " size " + std::to_string(c.u16Size));
        // The buffer is longer than the largest size passed, 500, and filled with a marker. A
        // write past the terminator shows up without leaving the buffer, and a refused call has to
        // leave the 600 markers intact, with not even a terminator written.
        std::string sOut(600, '#');
        EXPECT_EQ(m_poDruv->WCharToAscii(c.sText.c_str(), sOut.data(), c.u16Size), c.bResult);
        if (c.bResult) {
            const size_t nLen = std::strlen(sOut.c_str());
            EXPECT_EQ(sOut[nLen + 1], '#');  // nothing beyond the terminator
            EXPECT_EQ(nLen + 1 <= c.u16Size, true);
        } else {
            EXPECT_EQ(sOut, std::string(600, '#'));
        }
    }
    char acOut[8];
    // The mixed text takes one byte for the letter, two for the accented character and one for the
    // terminator, 4 of the 8 available.
    ASSERT_TRUE(m_poDruv->WCharToAscii(L"A\u00e9", acOut, sizeof acOut));
    EXPECT_STREQ(acOut, "A\xc3\xa9");
}

// No result of the call is checked here, so the buffer alone tells whether it wrote. The size
// counts wide characters including the terminator: 260 characters need 261. As in the other
// direction, 261 characters are refused although 600 would hold them.
TEST_F(CDruvInterfaceTest, AsciiToWCharHonoursTheCallersSize) {
    const std::string s260(260, 'a');
    struct CaseT {
        std::string sText;
        unsigned short u16Size;
        bool bWritten;
    } aCases[] = {
        {"abc", 0, false}, {"abc", 3, false}, {"abc", 4, true}, {"", 1, true},
        {s260, 261, true}, {s260, 260, false}, {std::string(261, 'a'), 600, false},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE("length " + std::to_string(c.sText.size()) + " size " + std::to_string(c.u16Size));
        std::wstring sOut(600, L'#');
        m_poDruv->AsciiToWChar(sOut.data(), c.sText.c_str(), c.u16Size);
        if (c.bWritten) {
            // Widening the source char by char gives the right expectation because the inputs are
            // plain ASCII. Building the actual string from c_str() stops at the terminator, and
            // the next line checks the place just after it.
            EXPECT_EQ(std::wstring(sOut.c_str()), std::wstring(c.sText.begin(), c.sText.end()));
            EXPECT_EQ(sOut[c.sText.size() + 1], L'#');
        } else {
            EXPECT_EQ(sOut, std::wstring(600, L'#'));
        }
    }
}

// The first three characters give the index, the sixth picks the scale, and the 17 after it (sign
// and 16 digits) are the value text. For the digits 12345678, scale 0 divides by 1000 (12345.678),
// 6 by 10000 (1234.5678) and 8 by 100000 (123.45678), while 3 leaves the number untouched. Index
// 11 copies the text but sets the number to 0. Characters after the value, such as "xyz", are
// ignored, and a word as short as "07" gives its index and an empty text.
TEST_F(CDruvInterfaceTest, KDWWordToSystemSplitsTheFixedColumns) {
    struct CaseT {
        const char* pszWord;
        unsigned short u16Index;
        const char* pszValueText;
        double dValue;  // 99 means untouched
    } aCases[] = {
        {"012..0+0000000012345678", 12, "+0000000012345678", 12345.678},
        {"012..6+0000000012345678", 12, "+0000000012345678", 1234.5678},
        {"012..8+0000000012345678", 12, "+0000000012345678", 123.45678},
        {"012..3+0000000012345678", 12, "+0000000012345678", 99},
        {"011..0+0000000012345678", 11, "+0000000012345678", 0},
        {"102..0-0000000000001500xyz", 102, "-0000000000001500", -1.5},
        {"07", 7, "", 99},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszWord);
        unsigned short u16Index = 0;
        // Exactly the 17 characters of the value column plus the terminator.
        char acValue[18];
        double dValue = 99;
        // Starts at a value other than 0 so that the check below proves the unit is written in
        // each case, even for the word that is too short to have a value.
        SPL_UNIT eUnit = static_cast<SPL_UNIT>(5);
        EXPECT_EQ(m_poDruv->KDWWordToSystem(c.pszWord, u16Index, acValue, dValue, eUnit), 0);
        EXPECT_EQ(u16Index, c.u16Index);
        EXPECT_STREQ(acValue, c.pszValueText);
        EXPECT_DOUBLE_EQ(dValue, c.dValue);
        EXPECT_EQ(eUnit, 0);
    }
}

TEST_F(CDruvInterfaceTest, EventOperationsReachTheEventManager) {
    // The fixture does not initialise the manager, so the test does this on the singleton itself
    // before sending anything through the facade.
    ASSERT_TRUE(EventMgrC::getInstance()->Init());
    TSKeyEventC oKey(9);
    EXPECT_EQ(m_poDruv->SendEvent(oKey), 1);
    short sKey = 0, sTouch = 0, sRs232 = 0, sSpare = 0, sPool = 0, sVorn = 0, sSignal = 0, sTimer = 0;
    // Waiting reports a pending event without taking it: the key is still there for the GetKey
    // that follows, which gets code 9 with a time-out of 0.
    EXPECT_EQ(m_poDruv->WaitOnEvent(0, true, sKey, sTouch, sRs232, sSpare, sPool, sVorn, sSignal, sTimer), 0);
    EXPECT_EQ(sKey, 0);
    EXPECT_EQ(sSignal, 0);
    unsigned short u16Key = 0;
    EXPECT_EQ(m_poDruv->GetKey(0, u16Key), 0);
    EXPECT_EQ(u16Key, 9);
    m_poDruv->AddEvent(TT_AngleMeas, 0, 0, 0);
    EVENT_TYPE eMsg{};
    EXPECT_EQ(m_poDruv->GetVornMsg(eMsg), 0);
    EXPECT_EQ(eMsg, 6);
    char cId = 0;
    // A period of 0 is refused, so no timer is running in the two calls below: 11 lies outside the
    // ten timer slots and gives 5, and asking for a fired timer gives 20 because none is pending.
    EXPECT_EQ(m_poDruv->SetEventTimer(0, true, cId), 2);
    EXPECT_EQ(m_poDruv->ResetEventTimer(11), 5);
    EXPECT_EQ(m_poDruv->GetEventTimer(cId), 20);
    // Ends what Init began in this test; TearDown destroys the facade and makes no call to the
    // manager.
    EXPECT_TRUE(m_poDruv->Cleanup());
}
