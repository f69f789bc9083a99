/*
 * Creates real files and folders below a temporary device root and compares them with the text
 * BuildDirListing returns for a device path. That text is a count followed by five fields per
 * entry: kind (200 file, 250 folder), name, size, time as hhmmss.cc and date as ddmmyy, with a
 * comma after each field. Tests with one entry compare the whole text, while the filter test goes
 * through KindsAndNames. A folder without matching entries gives "0,", and one that cannot be
 * listed gives an empty string.
 */
#include "common/DirListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A device root with the folder "\Tmp".
class DirListing : public ::testing::Test {
protected:
    // An empty name makes HostPath return the folder itself. It must exist first, because neither
    // an ofstream nor create_directory makes missing parents.
    void SetUp() override { fs::create_directory(HostPath("")); }

    [[nodiscard]] std::string HostPath(const std::string& sName) const { return m_oRoot.Path() + "/Tmp/" + sName; }

    // The stream closes when the function returns, so the bytes are on disk before a later Touch
    // and cannot change the time it sets.
    void MakeFile(const std::string& sName, size_t nSize) const {
        std::ofstream f(HostPath(sName), std::ios::binary);
        f << std::string(nSize, 'x');
    }

    // Sets the last-write time with the outside tool, the time given in UTC.
    void Touch(const std::string& sName, const std::string& sUtc) const {
        // TZ=UTC makes touch read the text as UTC whatever zone the host uses. The single quotes
        // hold the time and the path together as one argument each, so a name must not contain a
        // single quote.
        const std::string sCommand = "TZ=UTC touch -d '" + sUtc + "' '" + HostPath(sName) + "'";
        ASSERT_EQ(std::system(sCommand.c_str()), 0) << sCommand;
    }

    druvtest::TempDeviceRoot m_oRoot;
};

// The entries of a listing as "kind,name", sorted (the file system's order is not fixed);
// checks that the count matches the entries and that each entry has its five fields.
std::vector<std::string> KindsAndNames(const std::wstring& sListing) {
    std::vector<std::wstring> vFields;
    size_t nPos = 0;
    // Takes only text that a comma closes. "1,200,a.txt,1024,153012.00,241299," gives six fields:
    // the count and one group of five.
    for (size_t nComma; (nComma = sListing.find(L',', nPos)) != std::wstring::npos; nPos = nComma + 1) {
        vFields.push_back(sListing.substr(nPos, nComma - nPos));
    }
    // After the loop nPos is one past the last comma, so it equals the size only when nothing
    // follows that comma.
    EXPECT_EQ(nPos, sListing.size()) << "listing does not end with a comma";
    EXPECT_FALSE(vFields.empty());
    EXPECT_EQ((vFields.size() - 1) % 5, 0u);
    EXPECT_EQ(std::stoul(vFields[0]), (vFields.size() - 1) / 5);
    std::vector<std::string> vEntries;
    // The bound admits complete groups only; for "0," there is one field and the loop does not
    // run.
    for (size_t i = 1; i + 4 < vFields.size(); i += 5) {
        vEntries.push_back(std::string(vFields[i].begin(), vFields[i].end()) + "," +
                           std::string(vFields[i + 1].begin(), vFields[i + 1].end()));
    }
    std::sort(vEntries.begin(), vEntries.end());
    return vEntries;
}

TEST_F(DirListing, ListsAFileWithItsUtcLastWriteTime) {
    MakeFile("a.txt", 1024);
    Touch("a.txt", "1999-12-24 15:30:12");
    EXPECT_EQ(BuildDirListing(L"\\Tmp", 0), L"1,200,a.txt,1024,153012.00,241299,");
}

TEST_F(DirListing, PrintsHundredthsOfASecond) {
    struct CaseT {
        const char* pszUtc;
        const wchar_t* pszListing;
    };
    // Digits past the hundredths are cut, not rounded: .345 gives .34, and 23:59:59.999999 stays
    // 235959.99 where rounding would carry into the next day.
    const CaseT aCases[] = {
        {"1999-12-24 15:30:12.345", L"1,200,a.txt,7,153012.34,241299,"},
        {"2031-01-02 23:59:59.999999", L"1,200,a.txt,7,235959.99,020131,"},
        {"2000-02-29 00:00:00.010", L"1,200,a.txt,7,000000.01,290200,"},
    };
    MakeFile("a.txt", 7);
    for (const CaseT& c : aCases) {
        Touch("a.txt", c.pszUtc);
        EXPECT_EQ(BuildDirListing(L"\\Tmp", 0), c.pszListing) << c.pszUtc;
    }
}

TEST_F(DirListing, ListsAFolderWithSizeZero) {
    fs::create_directory(HostPath("sub"));
    Touch("sub", "2024-07-01 08:09:10");
    EXPECT_EQ(BuildDirListing(L"\\Tmp", 0), L"1,250,sub,0,080910.00,010724,");
}

TEST_F(DirListing, GivesTheLow32BitsOfTheSize) {
    MakeFile("big.bin", 0);
    // Growing an empty file avoids writing 4 GiB. The size is 2^32 + 5, whose low 32 bits are 5.
    // Touch has to come afterwards, since resizing changes the last-write time.
    fs::resize_file(HostPath("big.bin"), 0x100000005ull);  // sparse
    Touch("big.bin", "1999-12-24 15:30:12");
    EXPECT_EQ(BuildDirListing(L"\\Tmp", 0), L"1,200,big.bin,5,153012.00,241299,");
}

// An empty folder is a successful listing, "0,". A missing folder, a file in place of a folder and
// a path with ".." give an empty string, even though "\Tmp\..\Tmp" would lead back to the existing
// folder.
TEST_F(DirListing, EmptyMissingAndUnsearchableFolders) {
    EXPECT_EQ(BuildDirListing(L"\\Tmp", 0), L"0,");
    EXPECT_EQ(BuildDirListing(L"\\Tmp\\missing", 0), L"");
    MakeFile("a.txt", 1);
    EXPECT_EQ(BuildDirListing(L"\\Tmp\\a.txt", 0), L"");
    EXPECT_EQ(BuildDirListing(L"\\Tmp\\..\\Tmp", 0), L"");
}

// The firmware kind takes files ending in ".fw" or ".shex" in any case; "fw" has no dot, "c.fwx"
// has another ending, and "z.fw" is a folder. Names starting with a dot appear under no kind used
// here. Kind 200 lists folders as well, just like 0, although 200 marks a file within the listing.
TEST_F(DirListing, KindsFilterFirmwareFilesAndFolders) {
    for (const char* pszFile : {"X.FW", "y.Shex", "fw", "b.txt", "shex", "c.fwx", ".hidden.fw"}) {
        MakeFile(pszFile, 3);
    }
    for (const char* pszFolder : {"z.fw", "sub", ".git"}) {
        fs::create_directory(HostPath(pszFolder));
    }
    struct CaseT {
        uint32_t nKind;
        std::vector<std::string> vEntries;
    };
    // Expected entries stand in byte order, as std::sort leaves them: upper-case "X.FW" comes
    // before "b.txt".
    const CaseT aCases[] = {
        {DIR_KIND_FIRMWARE, {"200,X.FW", "200,y.Shex"}},
        {DIR_KIND_FOLDERS, {"250,sub", "250,z.fw"}},
        {0,
         {"200,X.FW", "200,b.txt", "200,c.fwx", "200,fw", "200,shex", "200,y.Shex", "250,sub", "250,z.fw"}},
        {200,
         {"200,X.FW", "200,b.txt", "200,c.fwx", "200,fw", "200,shex", "200,y.Shex", "250,sub", "250,z.fw"}},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(KindsAndNames(BuildDirListing(L"\\Tmp", c.nKind)), c.vEntries) << "kind " << c.nKind;
    }
}

TEST_F(DirListing, NoEntryOfTheKindGivesZero) {
    MakeFile("a.txt", 1);
    EXPECT_EQ(BuildDirListing(L"\\Tmp", DIR_KIND_FOLDERS), L"0,");
    EXPECT_EQ(BuildDirListing(L"\\Tmp", DIR_KIND_FIRMWARE), L"0,");
}

// The search pattern (folder and "\*.*") holds at most 260 characters; a longer one is not
// searched rather than cut into another folder's name.
TEST_F(DirListing, RefusesAFolderTooLongForThePattern) {
    const std::string sFirst(200, 'a');
    const std::string sFit(50, 'b');  // "\Tmp\" + 200 + "\" + 50 = 256 characters
    fs::create_directories(HostPath(sFirst + "/" + sFit));
    // Both folders exist, so only the length can explain the empty answer for the longer one. Were
    // its name cut by one character, the search would find the shorter folder and return "0,".
    fs::create_directories(HostPath(sFirst + "/" + sFit + "c"));
    const std::wstring sFolder = L"\\Tmp\\" + std::wstring(sFirst.begin(), sFirst.end()) + L"\\" +
                                 std::wstring(sFit.begin(), sFit.end());
    // Guards the arithmetic: with the four characters of "\*.*" this folder makes exactly 260, and
    // one more letter makes 261.
    ASSERT_EQ(sFolder.size(), 256u);
    EXPECT_EQ(BuildDirListing(sFolder, 0), L"0,");
    EXPECT_EQ(BuildDirListing(sFolder + L"c", 0), L"");
}

}  // namespace
