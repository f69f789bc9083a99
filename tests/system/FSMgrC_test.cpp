/*
 * The tests call FSMgrC with device paths and check three things: the short result code, the files
 * left on the host and the printed debug text. A device path such as "\Internal Memory\a.dat"
 * stands for the same names below the temporary root, so trees are built and inspected with
 * std::filesystem and not with the methods under test. 0 means success; 2, 4 and 26 are refusals
 * whose meaning depends on the method. Failures that a host file system would not give by itself
 * are set through FailRemovalOf.
 */
#include "system/FSMgrC.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "platform/Debug.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a new root with an "Internal Memory" folder in it, while the FSMgrC instance is
// shared by the whole process.
class FSMgrTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Host("Internal Memory")); }
    std::string Host(const std::string& sRel) const { return m_oRoot.Path() + "/" + sRel; }
    // The parent folders come first because a stream does not create them. The unnamed stream
    // closes at the end of its statement, so the content is on disk when the helper returns.
    void MakeFile(const std::string& sRel, const std::string& sContent = "data") const {
        fs::create_directories(fs::path(Host(sRel)).parent_path());
        std::ofstream(Host(sRel)) << sContent;
    }
    // Takes away every write permission. POSIX decides about removal by the folder's permissions,
    // not the file's, so the refusals the tests expect for such a file are the device's rule and
    // not the host's.
    void MakeReadOnly(const std::string& sRel) const { ::chmod(Host(sRel).c_str(), 0444); }
    bool Exists(const std::string& sRel) const { return fs::exists(Host(sRel)); }

    druvtest::TempDeviceRoot m_oRoot;
    FSMgrC* m_pFs = FSMgrC::getInstance();
};

TEST_F(FSMgrTest, FixedPathsAreNamesOnly) {
    struct RowT {
        const wchar_t* pszGot;
        const wchar_t* pszWant;
    } aRows[] = {
        {m_pFs->getRootPath(), L"\\"},
        {m_pFs->getInternalMemoryPath(), L"\\Internal Memory"},
        {m_pFs->getRemovableMemoryPath(), L"\\Hard Disk"},
        {m_pFs->getRamDiskPath(), L"\\Internal Memory\\Temp"},
        {m_pFs->getWorkingPath(), L"\\Working"},
        {m_pFs->getSystemPath(), L"\\Internal Memory\\System"},
        {m_pFs->getDbgPath(), L"\\Internal Memory\\System"},
        {m_pFs->getLanguagePath(), L"\\Internal Memory\\System"},
        {m_pFs->getFormatsFilePath(), L"\\Internal Memory\\Formats"},
        {m_pFs->getDatabasePath(), L"\\Internal Memory\\DB"},
        {m_pFs->getApplDataPath(), L"\\Application Data"},
        {m_pFs->getBitmapPath(), L"\\Application Data"},
        {m_pFs->getWindowsPath(), L"\\Application Data"},
    };
    for (const RowT& r : aRows) {
        EXPECT_STREQ(r.pszGot, r.pszWant);
    }
    wchar_t awcOther[] = L"\\Elsewhere";
    // The working path stays the same after a set and a reset, and makeDirStructure creates no
    // folder, as the checks below show.
    m_pFs->setWorkingPath(awcOther);
    m_pFs->resetPath();
    m_pFs->makeDirStructure(L"\\Internal Memory\\Made");
    EXPECT_STREQ(m_pFs->getWorkingPath(), L"\\Working");
    // The RAM disk path was asked for above, yet its folder does not exist: the getters create
    // nothing.
    EXPECT_FALSE(Exists("Internal Memory/Temp"));
    EXPECT_FALSE(Exists("Internal Memory/Made"));
}

TEST_F(FSMgrTest, ResultTable) {
    // The rows below share these files and run in order. "ro.dat" must be refused without force
    // before the forced delete removes it, and "Sub" must be refused by deleteFile before
    // removeDirectory takes it away.
    MakeFile("Internal Memory/a.dat", std::string(1234, 'x'));
    MakeFile("Internal Memory/ro.dat");
    MakeReadOnly("Internal Memory/ro.dat");
    MakeFile("Internal Memory/Sub/b.txt");
    struct RowT {
        const char* pszWhat;
        // Holds the call and does not run it, so each call happens in the loop, after the rows
        // before it have had their effect.
        std::function<short()> fnCall;
        // The code tells what was missing. For fileExist 26 is a missing name and 2 an unusable
        // directory; for a forced delete 2 is a missing file and 4 a missing folder, while without
        // force a missing file gives 26.
        short nWant;
    } aRows[] = {
        {"makeDir new", [&] { return m_pFs->makeDir(L"\\Internal Memory\\New"); }, 0},
        {"makeDir existing", [&] { return m_pFs->makeDir(L"\\Internal Memory"); }, 0},
        {"makeDir parent missing", [&] { return m_pFs->makeDir(L"\\Internal Memory\\No\\Deeper"); }, 26},
        {"fileExist found", [&] { return m_pFs->fileExist(L"\\Internal Memory", L"a.dat"); }, 0},
        {"fileExist other case", [&] { return m_pFs->fileExist(L"\\internal memory", L"A.DAT"); }, 0},
        {"fileExist wildcard", [&] { return m_pFs->fileExist(L"\\Internal Memory", L"*.dat"); }, 0},
        {"fileExist missing name", [&] { return m_pFs->fileExist(L"\\Internal Memory", L"none.dat"); }, 26},
        {"fileExist dir is a file", [&] { return m_pFs->fileExist(L"\\Internal Memory\\a.dat", L"x"); }, 2},
        {"fileExist dir missing", [&] { return m_pFs->fileExist(L"\\Missing", L"a.dat"); }, 2},
        {"deleteFile read-only without force", [&] { return m_pFs->deleteFile(L"\\Internal Memory\\ro.dat", false); }, 26},
        {"deleteFile missing without force", [&] { return m_pFs->deleteFile(L"\\Internal Memory\\none", false); }, 26},
        {"deleteFile missing with force", [&] { return m_pFs->deleteFile(L"\\Internal Memory\\none", true); }, 2},
        {"deleteFile folder missing with force", [&] { return m_pFs->deleteFile(L"\\Nowhere\\x.dat", true); }, 4},
        {"deleteFile a folder", [&] { return m_pFs->deleteFile(L"\\Internal Memory\\Sub", false); }, 26},
        {"deleteFile read-only with force", [&] { return m_pFs->deleteFile(L"\\Internal Memory\\ro.dat", true); }, 0},
        {"removeDirectory missing", [&] { return m_pFs->removeDirectory(L"\\Missing", false); }, 2},
        {"removeDirectory tree", [&] { return m_pFs->removeDirectory(L"\\Internal Memory\\Sub", false); }, 0},
        {"hasExtMemFolder", [&] { return m_pFs->hasExtMemFolder(); }, 0},
    };
    for (const RowT& r : aRows) {
        EXPECT_EQ(r.fnCall(), r.nWant) << r.pszWhat;
    }
    EXPECT_TRUE(Exists("Internal Memory/New"));
    EXPECT_FALSE(Exists("Internal Memory/ro.dat"));
    EXPECT_FALSE(Exists("Internal Memory/Sub"));
}

TEST_F(FSMgrTest, FileSizeGivesLowBitsOrZero) {
    MakeFile("Internal Memory/a.dat", std::string(1234, 'x'));
    long nSize = -1;
    EXPECT_EQ(m_pFs->fileSize(L"\\Internal Memory\\a.dat", &nSize), 0);
    EXPECT_EQ(nSize, 1234);
    // Set back to -1 so that the 0 below is seen to be written by the failing call.
    nSize = -1;
    EXPECT_EQ(m_pFs->fileSize(L"\\Internal Memory\\none.dat", &nSize), 2);
    EXPECT_EQ(nSize, 0);
}

TEST_F(FSMgrTest, LengthLimits) {
    // fileExist: the directory must be shorter than 259 characters, the name shorter than 256.
    const std::wstring sDir258 = L"\\Internal Memory\\" + std::wstring(258 - 17, L'd');
    // The prefix "\Internal Memory\" has 17 characters, so 241 more make 258, the longest
    // directory accepted; this one has 259.
    const std::wstring sDir259 = sDir258 + L"e";
    fs::create_directories(Host("Internal Memory/" + std::string(241, 'd')));
    // 26 means that the directory was accepted and searched and only the name was missing. A
    // refused length would give 2.
    EXPECT_EQ(m_pFs->fileExist(sDir258.c_str(), L"x"), 26);
    EXPECT_EQ(m_pFs->fileExist(sDir259.c_str(), L"x"), 2);
    // The folder exists in both calls, so the change from 26 to 2 between 255 and 256 characters
    // comes from the name's length alone.
    EXPECT_EQ(m_pFs->fileExist(L"\\Internal Memory", std::wstring(255, L'n').c_str()), 26);
    EXPECT_EQ(m_pFs->fileExist(L"\\Internal Memory", std::wstring(256, L'n').c_str()), 2);

    // removeDirectory refuses a path above 258 characters, also for a nested folder, and the
    // nested refusal is what the walk returns.
    EXPECT_EQ(m_pFs->removeDirectory((sDir258 + L"x").c_str(), true), 2);
    fs::create_directories(Host("Internal Memory/" + std::string(241, 'd') + "/child"));
    // The path itself has 258 characters and passes, but "\child" makes the nested one 264, which
    // is refused. The child therefore stays.
    EXPECT_EQ(m_pFs->removeDirectory(sDir258.c_str(), true), 2);
    EXPECT_TRUE(Exists("Internal Memory/" + std::string(241, 'd') + "/child"));
}

TEST_F(FSMgrTest, DeleteMessageCarriesLongPathWhole) {
    const std::string sName(240, 'f');
    MakeFile("Internal Memory/" + sName);
    const std::wstring sPath = L"\\Internal Memory\\" + std::wstring(sName.begin(), sName.end());
    // Guards the point of the test: 17 + 240 = 257 characters, so a message cut at 256 would lose
    // the end of the path.
    ASSERT_GT(sPath.size(), 256u);
    platform::DebugCapture oCapture;
    EXPECT_EQ(m_pFs->deleteFile(sPath.c_str(), false), 0);
    EXPECT_EQ(oCapture.Text(), "file: \\Internal Memory\\" + sName + " has been deleted.\n");
}

TEST_F(FSMgrTest, KeepDirEmptiesReadOnlyTreeAndDotFolders) {
    MakeFile("Internal Memory/T/a.txt");
    MakeFile("Internal Memory/T/N1/b.txt");
    MakeFile("Internal Memory/T/N1/N2/c.txt");
    MakeFile("Internal Memory/T/.hidden/d.txt");
    fs::create_directories(Host("Internal Memory/T/EmptyDir"));
    // removeDirectory has no force argument, so the walk must remove read-only files on its own.
    for (const char* p : {"Internal Memory/T/a.txt", "Internal Memory/T/N1/b.txt", "Internal Memory/T/N1/N2/c.txt",
                          "Internal Memory/T/.hidden/d.txt"}) {
        MakeReadOnly(p);
    }
    platform::DebugCapture oCapture;
    // With true only the content goes and the top folder stays. Nested folders are removed and
    // reported, including the one whose name begins with a dot.
    EXPECT_EQ(m_pFs->removeDirectory(L"\\Internal Memory\\T", true), 0);
    EXPECT_TRUE(Exists("Internal Memory/T"));
    EXPECT_TRUE(fs::is_empty(Host("Internal Memory/T")));
    EXPECT_NE(oCapture.Text().find("Dir: \\Internal Memory\\T\\N1\\N2 has been deleted.\n"), std::string::npos);
    EXPECT_EQ(oCapture.Text().find("Dir: \\Internal Memory\\T has been deleted."), std::string::npos);
}

TEST_F(FSMgrTest, NestedFailureIsReportedAndEndsTheWalk) {
    MakeFile("Internal Memory/T/N1/b.txt");
    // The failure is given for the device path and stays set, which is why both calls below meet
    // it.
    platform::FailRemovalOf(L"\\Internal Memory\\T\\N1\\b.txt");
    platform::DebugCapture oCapture;
    EXPECT_EQ(m_pFs->removeDirectory(L"\\Internal Memory\\T", true), 26);
    // Removing the top folder as well makes no difference: the walk ends at the nested file and
    // hands its 26 up through each level.
    EXPECT_EQ(m_pFs->removeDirectory(L"\\Internal Memory\\T", false), 26);
    EXPECT_TRUE(Exists("Internal Memory/T/N1/b.txt"));
    EXPECT_NE(oCapture.Text().find("FSMgrC::removeDirectory: failed with error 5: "), std::string::npos);

    // A sub-folder that cannot be removed is reported the same way.
    platform::ClearFileFailures();
    MakeFile("Internal Memory/U/N1/b.txt");
    platform::FailRemovalOf(L"\\Internal Memory\\U\\N1");
    // The file inside is deleted before its folder is tried, and it is not brought back when the
    // folder then fails.
    EXPECT_EQ(m_pFs->removeDirectory(L"\\Internal Memory\\U", true), 26);
    EXPECT_FALSE(Exists("Internal Memory/U/N1/b.txt"));
    EXPECT_TRUE(Exists("Internal Memory/U/N1"));
}

TEST_F(FSMgrTest, FailedDeletePrintsTheReason) {
    MakeFile("Internal Memory/ro.dat");
    MakeReadOnly("Internal Memory/ro.dat");
    platform::DebugCapture oCapture;
    EXPECT_EQ(m_pFs->deleteFile(L"\\Internal Memory\\ro.dat", false), 26);
    // The whole text is compared, so the failure prints this one line and no message of success.
    EXPECT_EQ(oCapture.Text(), "In FSMgrC::deleteFile,delete file error. failed with error 5: access is denied\n");
    EXPECT_TRUE(Exists("Internal Memory/ro.dat"));
}

TEST_F(FSMgrTest, UnbuiltOperationsReturnZeroAndWriteNothing) {
    platform::DebugCapture oCapture;
    void* pHandle = nullptr;
    char acDir[8] = {};
    char acName[8] = {};
    char acExt[8] = {};
    EXPECT_EQ(m_pFs->findFirstFile("*", pHandle, nullptr), 0);
    EXPECT_EQ(m_pFs->findNextFile(pHandle, nullptr), 0);
    EXPECT_EQ(m_pFs->findClose(pHandle), 0);
    EXPECT_EQ(m_pFs->renameFile(L"\\a", L"\\b", true), 0);
    EXPECT_EQ(m_pFs->copyFile(L"\\a", L"\\b", true), 0);
    EXPECT_EQ(m_pFs->parseFilePath("a", "b", "c", acDir, acName, acExt), 0);
    // Has to be checked before hasExtMemFolder, which does print. The capture keeps adding up, so
    // the last comparison covers all the calls above as well.
    EXPECT_EQ(oCapture.Text(), "");
    EXPECT_EQ(m_pFs->hasExtMemFolder(), 0);
    EXPECT_EQ(oCapture.Text(), "FSMgrC::hasExtMemFolder need implementation!\n");
}

}  // namespace
