/*
 * Maps device paths to host paths below a temporary root and compares the result with the real
 * spelling on disk. The folders and links are created first, because the mapping depends on what
 * exists there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/DevicePath.h"

namespace fs = std::filesystem;
using platform::MapDevicePath;

TEST(DevicePath, FindsExistingNamesInAnyCaseWithEitherSeparator) {
    druvtest::TempDeviceRoot root;
    fs::create_directories(root.Path() + "/Internal Memory");
    std::ofstream(root.Path() + "/Internal Memory/Q7.db") << "x";
    std::string s;
    ASSERT_TRUE(MapDevicePath("\\internal memory\\Q7.db", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/Q7.db");
    ASSERT_TRUE(MapDevicePath("/INTERNAL MEMORY/q7.DB", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/Q7.db");
    // The folder "new" does not exist: the missing tail is kept as given, so a path can be mapped
    // before its file is created.
    ASSERT_TRUE(MapDevicePath(L"\\Internal Memory\\new\\file.txt", s));
    EXPECT_EQ(s, root.Path() + "/Internal Memory/new/file.txt");
    // A lone separator is the root itself, without a trailing slash.
    ASSERT_TRUE(MapDevicePath("\\", s));
    EXPECT_EQ(s, root.Path());
}

TEST(DevicePath, NothingLeavesTheRoot) {
    druvtest::TempDeviceRoot root;
    druvtest::TempDir outside;
    fs::create_directories(root.Path() + "/Storage Card");
    // Three kinds of link: to an existing folder outside, to a missing target outside, and back
    // into the root.
    fs::create_symlink(outside.Path(), root.Path() + "/Storage Card/out");
    fs::create_symlink(outside.Path() + "/missing", root.Path() + "/dangling");
    fs::create_symlink(root.Path() + "/Storage Card", root.Path() + "/inside");
    std::string s;
    // "/a/../b" would end up inside the root, yet it is refused as well.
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
