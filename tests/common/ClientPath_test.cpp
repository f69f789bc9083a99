#include "common/ClientPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CaseT {
    const char* pszPath;
    // Turns on whole path components: "..x" and "y.." pass, while "a\..\b" fails although it would
    // end up inside the folder again. A leading separator or a colon fails too.
    bool bInsideFolder;
    // Needs a volume name in either case and something after it, so "Storage Card/" fails. A
    // doubled separator fails here, but the settings check accepts "internal memory//./q7.DB".
    bool bOnVolume;
    bool bSettings;
};

TEST(ClientPath, NamesAndPathsThatStayInsideTheirFolder) {
    const CaseT aCases[] = {
        {"a.dat", true, false, false},
        {"Static Files/a.dat", true, false, false},
        {"sub\\..x\\y..\\z", true, false, false},
        {"./a.dat", true, false, false},
        {"", false, false, false},
        {"..", false, false, false},
        {"../a.dat", false, false, false},
        {"a/../../b", false, false, false},
        {"a\\..\\b", false, false, false},
        {"a/..", false, false, false},
        {"/a.dat", false, false, false},
        {"\\Windows\\x", false, false, false},
        {"C:x", false, false, false},
        {"a:b/c", false, false, false},
        {"Internal Memory/a.txt", true, true, false},
        {"\\Storage Card\\System\\b.fw", false, true, false},
        {"/storage card/x", false, true, false},
        {"STORAGE CARD\\a\\b\\c", true, true, false},
        {"Storage Card", true, false, false},
        {"Storage Card/", true, false, false},
        {"//Storage Card/x", false, false, false},
        {"Storage Cards/x", true, false, false},
        {"Windows/x", true, false, false},
        {"Storage Card/../x", false, false, false},
        {"Storage Card//x", true, false, false},
        {"Internal Memory/C:x", false, false, false},
        {"Internal Memory/Q7.db", true, true, true},
        {"\\Internal Memory\\Q7.db", false, true, true},
        {"internal memory//./q7.DB", true, false, true},
        {"/INTERNAL MEMORY/Q7.db", false, true, true},
        {"Internal Memory/Q7.db.bak", true, true, false},
        {"Internal Memory/sub/Q7.db", true, true, false},
        {"Internal Memory/Q7.db-journal", true, true, true},
        {"\\internal memory\\q7.DB-JOURNAL", false, true, true},
        {"Internal Memory/Q7.db-wal", true, true, true},
        {"Internal Memory/q7.DB-SHM", true, true, true},
        {"Internal Memory/Q7.db-notes.txt", true, true, false},
        {"Storage Card/Q7.db-journal", true, true, false},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszPath);
        EXPECT_EQ(IsNameInsideFolder(c.pszPath), c.bInsideFolder);
        EXPECT_EQ(IsPathOnClientVolume(c.pszPath), c.bOnVolume);
        EXPECT_EQ(IsSettingsDatabasePath(c.pszPath), c.bSettings);
    }
}

TEST(ClientPath, AControlByteAnywhereRefusesTheName) {
    for (const char c : {'\0', '\r', '\n', '\x1B', '\x1F', '\x7F'}) {
        for (const std::string& sName : {std::string("a") + c + ".dat", std::string(1, c), std::string("..") + c,
                                         std::string("Static Files/") + c + "/a"}) {
            SCOPED_TRACE(testing::PrintToString(sName));
            EXPECT_TRUE(HasControlByte(sName));
            EXPECT_FALSE(IsNameInsideFolder(sName));
            EXPECT_FALSE(IsPathOnClientVolume("Storage Card/" + sName));
            EXPECT_EQ(ClientVolumeOf("Internal Memory/" + sName), "");
        }
    }
    // Bytes from 0x80 up and the printable ones are names like any other.
    EXPECT_FALSE(HasControlByte("\x80\xE9 ~"));
    EXPECT_TRUE(IsNameInsideFolder("caf\xC3\xA9.txt"));
}

TEST(ClientPath, TheVolumeOfAWholePath) {
    EXPECT_EQ(ClientVolumeOf("Internal Memory/a.txt"), "Internal Memory/");
    EXPECT_EQ(ClientVolumeOf("\\STORAGE CARD\\System\\b.fw"), "Storage Card/");
    for (const char* psz : {"Storage Card", "Storage Card/", "Windows/x", "Storage Card/../x", "//Storage Card/x", ""}) {
        EXPECT_EQ(ClientVolumeOf(psz), "") << psz;
    }
}

}  // namespace
