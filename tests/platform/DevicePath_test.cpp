/*
 * Checks how device paths, written with either slash and in any letter case, map to host paths
 * below a temporary root, and where they lead once links are followed. Each test creates its
 * folders, files and links under a TempDeviceRoot before it maps a path, since the expected
 * results start with root.Path() and take the spelling of entries that exist. MapDevicePath is
 * held to the root as a whole, ResolvesInside to a named folder, and ResolvesToSame compares where
 * two paths end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/DevicePath.h"
#include "platform/Text.h"

namespace fs = std::filesystem;
using platform::MapDevicePath;

TEST(DevicePath, FindsExistingNamesInAnyCaseWithEitherSeparator) {
    druvtest::TempDeviceRoot root;
    fs::create_directories(root.Path() + "/Internal Memory");
    std::ofstream(root.Path() + "/Internal Memory/Q7.db") << "x";
    std::string s;
    ASSERT_TRUE(MapDevicePath("\\internal memory\\Q7.db", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/Q7.db");
    // The spelling on disk wins over the caller's: q7.DB comes back as Q7.db, which a
    // case-sensitive host needs to open the file.
    ASSERT_TRUE(MapDevicePath("/INTERNAL MEMORY/q7.DB", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/Q7.db");
    // Neither new nor file.txt exists, so that part is kept as written and a file still to be
    // created can be mapped.
    ASSERT_TRUE(MapDevicePath(L"\\Internal Memory\\new\\file.txt", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/new/file.txt");
    // The root itself maps without a trailing separator.
    ASSERT_TRUE(MapDevicePath("\\", s));
    EXPECT_EQ(s, root.Path());
}

TEST(DevicePath, NothingLeavesTheRoot) {
    druvtest::TempDeviceRoot root;
    druvtest::TempDir outside;
    fs::create_directories(root.Path() + "/Storage Card");
    fs::create_symlink(outside.Path(), root.Path() + "/Storage Card/out");
    // The target is never created, so the refusal must come from where the link points, not from
    // finding something there.
    fs::create_symlink(outside.Path() + "/missing", root.Path() + "/dangling");
    fs::create_symlink(root.Path() + "/Storage Card", root.Path() + "/inside");
    std::string s;
    // A ".." is refused even where it would stay below the root, as in /a/../b, and the link out
    // is caught in any letter case.
    for (const char* psz : {"\\..\\etc\\passwd", "..", "\\Storage Card\\..\\..\\x", "/a/../b",
                            "\\Storage Card\\out", "\\Storage Card\\out\\f.txt", "\\storage card\\OUT\\f",
                            "\\dangling"}) {
        SCOPED_TRACE(psz);
        EXPECT_FALSE(MapDevicePath(psz, s));
    }
    // An absolute host path is read as a device path below the root.
    ASSERT_TRUE(MapDevicePath("/etc/passwd", s));
    EXPECT_EQ(s, root.Path() + "/etc/passwd");
    // A link that stays inside is followed.
    EXPECT_TRUE(MapDevicePath("\\inside\\a.dat", s));
}

TEST(DevicePath, AnEmbeddedNulIsRefused) {
    druvtest::TempDeviceRoot root;
    fs::create_directories(root.Path() + "/Internal Memory");
    std::ofstream(root.Path() + "/Internal Memory/Q7.db") << "x";
    std::string s;
    // The explicit lengths keep the NUL in the view: 22 characters of path, the NUL and the dot
    // make 24. Built from the bare literal, the view would end at Q7.db, a file that exists and
    // maps.
    EXPECT_FALSE(MapDevicePath(std::string_view("\\Internal Memory\\Q7.db\0.txt", 24), s));
    EXPECT_FALSE(MapDevicePath(std::wstring_view(L"\\Internal Memory\\Q7.db\0", 23), s));
    EXPECT_FALSE(MapDevicePath(std::string_view("\0", 1), s));
    EXPECT_FALSE(platform::ResolvesInside(std::wstring_view(L"Internal Memory/\0", 17), L"Internal Memory"));
    // Other control bytes are names of the host's file system.
    EXPECT_TRUE(MapDevicePath("\\Internal Memory\\a\x1B.txt", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/a\x1B.txt");
}

TEST(DevicePath, WhereAPathResolvesLinksIncluded) {
    druvtest::TempDeviceRoot root;
    for (const char* psz : {"/Storage Card/System", "/Storage Card/Static Files", "/Windows", "/Internal Memory"}) {
        fs::create_directories(root.Path() + psz);
    }
    std::ofstream(root.Path() + "/Windows/w.txt") << "w";
    std::ofstream(root.Path() + "/Storage Card/a.txt") << "a";
    // Relative targets are read from the link's own folder, so this one leads to Windows directly
    // below the root.
    fs::create_symlink("../Windows", root.Path() + "/Storage Card/lnk");
    fs::create_symlink("../Windows/w.txt", root.Path() + "/Storage Card/w.lnk");
    fs::create_symlink("Static Files", root.Path() + "/Storage Card/stay");
    fs::create_symlink("a.txt", root.Path() + "/Storage Card/a.lnk");
    // Read from System, this target lies in Storage Card: it leaves System but not Storage Card.
    fs::create_symlink("../Windows", root.Path() + "/Storage Card/System/up");
    using platform::ResolvesInside;
    struct CaseT {
        const char* pszPath;
        const char* pszFolder;
        bool bInside;
    };
    // For example, Storage Card/stay/x.dat resolves to Storage Card/Static Files/x.dat. That is
    // inside Storage Card/ but not inside Storage Card/stay/, because the folder's own link is not
    // followed. x.dat need not exist.
    const CaseT aCases[] = {
        {"Storage Card/a.txt", "Storage Card/", true},
        {"\\storage card\\new\\file.txt", "\\Storage Card", true},
        {"Storage Card", "Storage Card/", true},
        {"Storage Card/stay/x.dat", "Storage Card/", true},
        {"Storage Card/a.lnk", "Storage Card/", true},
        {"Storage Card/lnk/w.txt", "Storage Card/", false},
        {"Storage Card/lnk/new.txt", "Storage Card/", false},
        {"Storage Card/w.lnk", "Storage Card/", false},
        {"Storage Card/LNK/w.txt", "Storage Card/", false},
        // The folder counts where it is named, not where a link of its own leads.
        {"Storage Card/System/up/w.txt", "Storage Card/System/", false},
        {"Storage Card/System/up/w.txt", "Storage Card/System/up/", false},
        {"Storage Card/stay/x.dat", "Storage Card/stay/", false},
        {"Storage Card/a.txt", "Storage Card/System/", false},
        {"Windows/w.txt", "Storage Card/", false},
        {"Storage Card/../Windows/w.txt", "Storage Card/", false},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(std::string(c.pszPath) + " in " + c.pszFolder);
        EXPECT_EQ(ResolvesInside(std::string_view(c.pszPath), std::string_view(c.pszFolder)), c.bInside);
        // The wide overload must give the same answer for each case.
        EXPECT_EQ(ResolvesInside(platform::Utf8ToWide(c.pszPath), platform::Utf8ToWide(c.pszFolder)), c.bInside);
    }
    // The mapping itself still follows links that stay inside the root.
    std::string s;
    EXPECT_TRUE(MapDevicePath("Storage Card/lnk/w.txt", s));

    using platform::ResolvesToSame;
    EXPECT_TRUE(ResolvesToSame(L"Storage Card/a.lnk", L"\\STORAGE CARD\\A.TXT"));
    EXPECT_TRUE(ResolvesToSame(L"Storage Card/lnk/w.txt", L"Windows/w.txt"));
    // A "." and a doubled separator drop out of the comparison.
    EXPECT_TRUE(ResolvesToSame(L"Storage Card/./a.txt", L"/Storage Card//a.txt"));
    EXPECT_FALSE(ResolvesToSame(L"Storage Card/a.txt", L"Windows/w.txt"));
    // Both sides name one file, yet the ".." alone makes the answer false.
    EXPECT_FALSE(ResolvesToSame(L"Storage Card/../Storage Card/a.txt", L"Storage Card/a.txt"));
}
