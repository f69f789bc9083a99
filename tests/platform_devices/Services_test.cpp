// Registry, time zone, power, storage card and the file operations of the platform.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DevicePath.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/StorageCard.h"
#include "platform/TimeZone.h"

namespace fs = std::filesystem;

namespace {

TEST(RegistryStore, SeededAndPersisted) {
    druvtest::TempDeviceRoot oRoot;
    platform::RegistryKey oKey;
    // The key is opened in another mix of upper and lower case than its usual spelling: key names
    // are matched without regard to case.
    ASSERT_TRUE(oKey.Open(platform::RegistryRoot::kLocalMachine, L"time zones\\CHINA STANDARD TIME"));
    wchar_t awc[50];
    ASSERT_EQ(oKey.ReadString(L"Std", awc), platform::kRegistryOk);
    EXPECT_STREQ(awc, L"China Standard Time");
    // Five characters cannot hold the 19 of the name and its terminator. The caller is told that
    // there is more data instead of getting a cut string as a success.
    wchar_t awcSmall[5];
    EXPECT_EQ(oKey.ReadString(L"Std", awcSmall), platform::kRegistryMoreData);
    // 44 bytes is the size of the Windows time zone record: three 32-bit biases (12 bytes) and two
    // 16-byte system times.
    uint8_t aucTzi[44];
    uint32_t nSize = 0;
    ASSERT_EQ(oKey.ReadValue(L"TZI", aucTzi, nSize), platform::kRegistryOk);
    EXPECT_EQ(nSize, 44u);
    // The bias is stored low byte first. As a 32-bit number -480 is 0xFFFFFE20, and its low half
    // is the 0xFE20 checked here.
    EXPECT_EQ(aucTzi[0] | (aucTzi[1] << 8), 0xFE20);  // -480 minutes
    // The value exists but is not text, which is reported differently from a name that is not
    // there at all.
    EXPECT_EQ(oKey.ReadString(L"TZI", awc), platform::kRegistryWrongType);
    EXPECT_EQ(oKey.ReadString(L"None", awc), platform::kRegistryNotFound);

    platform::RegistryKey oNew;
    // Creates both levels in one call; the parent A is opened on its own further down.
    ASSERT_TRUE(oNew.Create(platform::RegistryRoot::kCurrentUser, L"A\\B"));
    ASSERT_TRUE(oNew.WriteDword(L"Count", 7));
    ASSERT_TRUE(oNew.WriteString(L"Name", L"abc"));

    // Another root has its own store; coming back reads the file again.
    {
        druvtest::TempDeviceRoot oOther;
        platform::RegistryKey o;
        EXPECT_FALSE(o.Open(platform::RegistryRoot::kCurrentUser, L"A\\B"));
    }
    // The inner root took over as the device root, so the first one has to be set again by hand.
    // Its folder still exists because oRoot lives until the end of the test.
    platform::SetDeviceRoot(oRoot.Path());
    platform::RegistryKey oBack;
    ASSERT_TRUE(oBack.Open(platform::RegistryRoot::kCurrentUser, L"A\\B"));
    uint32_t nCount = 0;
    // Written as "Count" and read as "count": value names ignore case as well.
    ASSERT_EQ(oBack.ReadDword(L"count", nCount), platform::kRegistryOk);
    EXPECT_EQ(nCount, 7u);
    ASSERT_EQ(oBack.ReadString(L"Name", awc), platform::kRegistryOk);
    EXPECT_STREQ(awc, L"abc");
    EXPECT_TRUE(platform::RegistryKey().Open(platform::RegistryRoot::kCurrentUser, L"A"));
    // Deleting A takes its subkey with it, so opening A\B fails afterwards.
    ASSERT_TRUE(platform::DeleteRegistryKey(platform::RegistryRoot::kCurrentUser, L"A"));
    EXPECT_FALSE(oBack.Open(platform::RegistryRoot::kCurrentUser, L"A\\B"));
}

TEST(TimeZoneInfo, LocalTimeOnThePlatformClock) {
    // Fixes the platform's time, so the expected local hours do not depend on when the test runs.
    platform::VirtualClock oClock(1772337600000LL);  // 2026-03-01 04:00 UTC
    platform::TimeZoneInfoT oZone;
    // The bias is what must be added to local time to get UTC, in minutes, so zones east of
    // Greenwich are negative: 04:00 UTC minus -480 minutes is 12:00.
    oZone.nBias = -480;
    ASSERT_TRUE(platform::SetTimeZoneInfo(oZone));
    EXPECT_EQ(platform::LocalSystemTime().nHour, 12);
    // 13 hours later it is 17:00 UTC, and eight hours more pass midnight: 01:00 on the 2nd. This
    // checks that the date moves along with the hour.
    platform::SetUtcMs(1772337600000LL + 13 * 3600000LL);
    EXPECT_EQ(platform::LocalSystemTime().nDay, 2);
    EXPECT_EQ(platform::LocalSystemTime().nHour, 1);

    // Daylight time from the last Sunday of March 01:00 to the last Sunday of October 02:00.
    platform::TimeZoneInfoT oDst;
    oDst.nBias = 0;
    // Fields are year, month, day of week, day, hour and so on. Year 0 makes it a yearly rule, and
    // day 5 then means the last such weekday (0 is Sunday) of the month, not the fifth day.
    oDst.stDaylightDate = {0, 3, 0, 5, 1, 0, 0, 0};
    oDst.stStandardDate = {0, 10, 0, 5, 2, 0, 0, 0};
    // Added to the bias during daylight time: 0 + -60 puts local time one hour ahead of UTC.
    oDst.nDaylightBias = -60;
    ASSERT_TRUE(platform::SetTimeZoneInfo(oDst));
    // Both changes are tested one millisecond before and exactly at the switch. The October rule
    // is given in daylight time, so its 02:00 is 01:00 UTC, the same UTC hour as the change in
    // March.
    struct RowT {
        int64_t nUtcMs;
        int64_t nOffsetMs;
    } aRows[] = {
        {1774746000000LL - 1, 0},         // 2026-03-29 00:59:59.999 UTC
        {1774746000000LL, 3600000},       // 01:00 standard time: daylight begins
        {1792886400000LL + 3600000 - 1, 3600000},  // 2026-10-25 00:59:59.999 UTC
        {1792886400000LL + 3600000, 0},            // 02:00 daylight time: back to standard
        {1767225600000LL, 0},             // January
    };
    for (const RowT& r : aRows) {
        EXPECT_EQ(platform::UtcToLocalMs(r.nUtcMs) - r.nUtcMs, r.nOffsetMs) << r.nUtcMs;
    }
    // The Windows field has 32 characters including the terminator, so 31 is the longest name. The
    // zone was accepted above, which leaves the name as the sole reason for the refusal.
    oDst.sStandardName = std::wstring(32, L'x');
    EXPECT_FALSE(platform::SetTimeZoneInfo(oDst));
}

// Relies on the source being mains power until it is set otherwise.
TEST(PowerSource, SourceAndRecordedRequests) {
    platform::PowerStatusT o;
    ASSERT_TRUE(platform::GetPowerStatus(o));
    EXPECT_EQ(o.nAcLineStatus, platform::kAcLineOnline);
    // Off mains with 3 percent left. The battery flag is not passed in but follows from the
    // charge: at 3 percent both the low and the critical bit are set.
    platform::SetPowerSource(false, 3);
    ASSERT_TRUE(platform::GetPowerStatus(o));
    EXPECT_EQ(o.nAcLineStatus, platform::kAcLineOffline);
    EXPECT_EQ(o.nBatteryLifePercent, 3);
    EXPECT_EQ(o.nBatteryFlag, platform::kBatteryLow | platform::kBatteryCritical);
    platform::FailPowerStatus(true);
    EXPECT_FALSE(platform::GetPowerStatus(o));
    platform::FailPowerStatus(false);
    // Both requests are merely recorded, and the test runs on. The comparison is with the complete
    // list in call order, so a request made earlier in the process would break it.
    platform::RequestPowerOff();
    platform::RequestReset();
    EXPECT_EQ(platform::PowerRequests(),
              (std::vector<platform::PowerRequest>{platform::PowerRequest::kPowerOff, platform::PowerRequest::kReset}));
}

TEST(StorageCardService, InsertRemoveAndSpace) {
    druvtest::TempDeviceRoot oRoot;
    // Registered before the first insertion and with room for the largest notice, so that the
    // queue gathers the whole history compared near the end.
    platform::MessageQueue oQueue(0, platform::kStorageNoticeMaxSize);
    ASSERT_TRUE(platform::RegisterStorageNotifications(&oQueue, true));
    platform::DiskSpaceT oSpace;
    EXPECT_FALSE(platform::GetDiskSpace(L"\\Storage Card", oSpace));
    // Without a card only the internal store is listed; the card becomes the second entry, index
    // 1, once it is inserted.
    EXPECT_EQ(platform::ListStores().size(), 1u);

    platform::SetStorageCardCapacity(1000000);
    platform::InsertStorageCard();
    ASSERT_TRUE(platform::IsStorageCardMounted());
    // Written through the host path: the mounted card is a folder in the device root. Its 1000
    // bytes count against the set capacity, leaving 1000000 - 1000 = 999000 free.
    std::ofstream(oRoot.Path() + "/Storage Card/a.dat") << std::string(1000, 'a');
    ASSERT_TRUE(platform::GetDiskSpace(L"\\storage card", oSpace));
    EXPECT_EQ(oSpace.nTotal, 1000000u);
    EXPECT_EQ(oSpace.nTotalFree, 999000u);
    ASSERT_EQ(platform::ListStores().size(), 2u);
    EXPECT_EQ(platform::ListStores()[1].sStoreName, L"SD Memory Card");

    platform::RemoveStorageCard();
    EXPECT_FALSE(fs::exists(oRoot.Path() + "/Storage Card"));
    platform::InsertStorageCard();
    EXPECT_TRUE(fs::exists(oRoot.Path() + "/Storage Card/a.dat"));  // the card kept its file

    // The internal store cannot be dismounted; the card must be dismounted to be formatted.
    platform::StoragePartition oInternal;
    ASSERT_TRUE(oInternal.Open(L"DSK1:", L"Part00"));
    EXPECT_FALSE(oInternal.Dismount());
    platform::StoragePartition oCard;
    ASSERT_TRUE(oCard.Open(L"DSK2:", L"Part00"));
    // Refused while the card is mounted. Dismount, format and mount must come in this order, and
    // the folder is empty only after the format, since a mere removal kept the file.
    EXPECT_FALSE(oCard.Format());
    ASSERT_TRUE(oCard.Dismount());
    ASSERT_TRUE(oCard.Format());
    ASSERT_TRUE(oCard.Mount());
    EXPECT_TRUE(fs::is_empty(oRoot.Path() + "/Storage Card"));

    // Gathers the notices in order: insert, remove, insert, then the dismount and mount around the
    // format, which count as detaching and attaching too.
    std::vector<bool> vAttached;
    uint8_t auc[platform::kStorageNoticeMaxSize];
    size_t nRead = 0;
    // Read returns 0 on success, and with a wait time of 0 it fails at once on an empty queue,
    // which ends the loop.
    while (oQueue.Read(auc, nRead, 0) == 0) {
        platform::StorageNoticeT oNotice;
        // Only the nRead bytes of this message are decoded; the rest of the buffer may hold
        // anything.
        ASSERT_TRUE(platform::DecodeStorageNotice(std::span(auc, nRead), oNotice));
        vAttached.push_back(oNotice.bAttached);
    }
    EXPECT_EQ(vAttached, (std::vector<bool>{true, false, true, false, true}));

    platform::MessageQueue oLate(0, platform::kStorageNoticeMaxSize);
    ASSERT_TRUE(platform::RegisterStorageNotifications(&oLate, true));
    EXPECT_EQ(oLate.Count(), 1u);  // the mounted card is announced
    // A queue whose messages are too small for the largest notice is turned away at registration
    // rather than losing notices later.
    platform::MessageQueue oSmall(0, 16);
    EXPECT_FALSE(platform::RegisterStorageNotifications(&oSmall, true));
    // The registrations hold the addresses of local queues, so they must end before the queues are
    // destroyed. The small queue was never accepted and needs no call.
    platform::UnregisterStorageNotifications(&oQueue);
    platform::UnregisterStorageNotifications(&oLate);
}

TEST(FileOperations, OperationsHonourReadOnlyAndReportErrors) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory");
    std::ofstream(oRoot.Path() + "/Internal Memory/a.txt") << "abc";
    // Set after the content is in place. From here on, changes to a.txt are refused until the
    // attribute is cleared.
    ASSERT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory\\a.txt", platform::kFileAttributeReadOnly));
    platform::FileInfoT oInfo;
    ASSERT_TRUE(platform::GetFileInfo(L"\\internal memory\\A.TXT", oInfo));
    EXPECT_EQ(oInfo.nAttributes, platform::kFileAttributeReadOnly);
    EXPECT_EQ(oInfo.nSize, 3u);

    EXPECT_FALSE(platform::RemoveFile(L"\\Internal Memory\\a.txt"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAccessDenied);
    platform::File oFile;
    // Read-only blocks opening for append but not for reading, as the next line shows.
    EXPECT_FALSE(oFile.Open(L"\\Internal Memory\\a.txt", platform::File::Mode::kAppend));
    ASSERT_TRUE(oFile.Open(L"\\Internal Memory\\a.txt", platform::File::Mode::kRead));
    oFile.Close();
    EXPECT_FALSE(platform::CopyFileTo(L"\\Internal Memory\\b.txt", L"\\Internal Memory\\c.txt", false));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorNotFound);
    // The last argument forbids overwriting. The first copy finds no b.txt and succeeds, the same
    // call again fails. The copy does not stay locked like its source: it is moved and removed
    // later without clearing an attribute.
    ASSERT_TRUE(platform::CopyFileTo(L"\\Internal Memory\\a.txt", L"\\Internal Memory\\b.txt", true));
    EXPECT_FALSE(platform::CopyFileTo(L"\\Internal Memory\\a.txt", L"\\Internal Memory\\b.txt", true));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAlreadyExists);
    // Overwriting is allowed here, but the target is read-only, so the error is access denied
    // rather than already exists.
    EXPECT_FALSE(platform::CopyFileTo(L"\\Internal Memory\\b.txt", L"\\Internal Memory\\a.txt", false));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAccessDenied);
    ASSERT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory\\a.txt", platform::kFileAttributeNormal));
    ASSERT_TRUE(platform::RemoveFile(L"\\Internal Memory\\a.txt"));
    // Two errors are kept apart: the file is missing in a folder that exists, or, as with \Nowhere
    // below, the folder itself is missing.
    EXPECT_FALSE(platform::RemoveFile(L"\\Internal Memory\\a.txt"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorNotFound);
    EXPECT_FALSE(platform::RemoveFile(L"\\Nowhere\\a.txt"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorPathNotFound);
    // A path with ".." is refused and reported as a missing path, so a device path does not lead
    // out of the device root.
    EXPECT_FALSE(platform::RemoveFile(L"\\..\\outside"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorPathNotFound);

    ASSERT_TRUE(platform::MakeDirectory(L"\\Internal Memory\\D"));
    EXPECT_FALSE(platform::MakeDirectory(L"\\Internal Memory\\D"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAlreadyExists);
    // Makes one level at a time: X does not exist, so Y cannot be made in it.
    EXPECT_FALSE(platform::MakeDirectory(L"\\Internal Memory\\X\\Y"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorPathNotFound);
    ASSERT_TRUE(platform::MoveFileTo(L"\\Internal Memory\\b.txt", L"\\Internal Memory\\D\\Data.TXT"));
    EXPECT_FALSE(platform::RemoveEmptyDirectory(L"\\Internal Memory\\D"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorDirNotEmpty);

    std::vector<platform::DirEntryT> v;
    // The pattern ignores case, while the name comes back as it is stored.
    ASSERT_TRUE(platform::FindFiles(L"\\Internal Memory\\D\\*.txt", v));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].sName, L"Data.TXT");
    // Still one entry although v held one before: a search replaces the list and does not add to
    // it.
    ASSERT_TRUE(platform::FindFiles(L"\\Internal Memory\\D\\d?ta.*", v));
    EXPECT_EQ(v.size(), 1u);
    // A pattern that matches nothing is a success with an empty list. Only a missing folder, as
    // below, makes the search fail.
    ASSERT_TRUE(platform::FindFiles(L"\\Internal Memory\\D\\*.bin", v));
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(platform::FindFiles(L"\\Missing\\*", v));

    // The path to fail is matched without regard to case. The file itself is untouched, so the
    // removal works once the failures are cleared.
    platform::FailRemovalOf(L"\\Internal Memory\\D\\data.txt");
    EXPECT_FALSE(platform::RemoveFile(L"\\Internal Memory\\D\\Data.TXT"));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAccessDenied);
    platform::ClearFileFailures();
    EXPECT_TRUE(platform::RemoveFile(L"\\Internal Memory\\D\\Data.TXT"));
    EXPECT_TRUE(platform::RemoveEmptyDirectory(L"\\Internal Memory\\D"));

    ASSERT_TRUE(oFile.Open(L"\\Internal Memory\\w.bin", platform::File::Mode::kWrite));
    const uint8_t auc[3] = {1, 2, 3};
    ASSERT_TRUE(oFile.Write(auc));
    uint64_t nSize = 0;
    // The size is asked on the still open file and already counts the three bytes just written.
    ASSERT_TRUE(oFile.Size(nSize));
    EXPECT_EQ(nSize, 3u);
}

// Root writes a file whatever its mode bits, but not on a file system mounted read-only: a
// read-only bind mount of the folder (in a mount namespace of the test's own) is a folder that
// cannot be written.
TEST(FileOperations, AFolderOnAReadOnlyMountCannotBeWritten) {
    if (!druvtest::PrivateMountsPermitted()) {
        GTEST_SKIP() << "no mounts of its own for this process (not root, or no mount namespaces)";
    }
    druvtest::InFreshProcess([] {
        druvtest::TempDeviceRoot oRoot;
        const std::string sFolder = oRoot.Path() + "/Internal Memory";
        fs::create_directories(sFolder);
        std::ofstream(sFolder + "/a.txt") << "abc";
        ASSERT_TRUE(platform::CanWriteFile(L"\\Internal Memory\\a.txt"));
        const druvtest::ReadOnlyMountC oMount(sFolder);
        ASSERT_TRUE(oMount.Mounted());
        for (const wchar_t* pszPath : {L"\\Internal Memory\\a.txt", L"\\Internal Memory\\new.txt"}) {
            EXPECT_FALSE(platform::CanWriteFile(pszPath));
            EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAccessDenied);
        }
        // The root beside the mount is still written.
        EXPECT_TRUE(platform::CanWriteFile(L"\\b.txt"));
    });
}

}  // namespace

namespace {

// Reads the host file directly, past platform::File, to show what has really arrived there. A file
// that cannot be opened gives an empty string.
std::string Content(const std::string& sPath) {
    std::ifstream f(sPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A view without a copy: the characters must outlive the call, which string literals do. The
// terminating zero is not part of it.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(FileWriting, CreateNewRewriteAtZeroAndFlush) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory");
    platform::File oFile;
    ASSERT_TRUE(oFile.Open(L"\\Internal Memory\\a.dat", platform::File::Mode::kCreateNew));
    ASSERT_TRUE(oFile.Write(Bytes("header--body")));
    // Replaces six bytes in place without changing the length of 12. The write after it still goes
    // to the end, giving 14 bytes.
    ASSERT_TRUE(oFile.WriteAt(0, Bytes("HEADER")));
    ASSERT_TRUE(oFile.Write(Bytes("++")));  // goes on at the end
    // The content is checked while the file is still open, so the written bytes have to be pushed
    // out first.
    ASSERT_TRUE(oFile.Flush());
    EXPECT_EQ(Content(oRoot.Path() + "/Internal Memory/a.dat"), "HEADER--body++");
    oFile.Close();

    platform::File oSecond;
    // Differs from the existing name in case only, which is enough for "create new" to refuse it.
    // The refusal must come before the file is emptied.
    EXPECT_FALSE(oSecond.Open(L"\\internal memory\\A.dat", platform::File::Mode::kCreateNew));
    EXPECT_EQ(platform::LastFileError(), platform::kFileErrorAlreadyExists);
    EXPECT_EQ(Content(oRoot.Path() + "/Internal Memory/a.dat"), "HEADER--body++") << "left as it was";
}

TEST(FileWriting, WritesFailOnceTheCardIsRemovedAndThroughTheDoor) {
    druvtest::TempDeviceRoot oRoot;
    platform::InsertStorageCard();
    platform::File oFile;
    ASSERT_TRUE(oFile.Open(L"\\Storage Card\\a.dat", platform::File::Mode::kCreateNew));
    ASSERT_TRUE(oFile.Write(Bytes("abc")));
    // The file stays open across the removal. From here on its writes fail, and so does the flush.
    platform::RemoveStorageCard();
    EXPECT_FALSE(oFile.Write(Bytes("def")));
    EXPECT_FALSE(oFile.WriteAt(0, Bytes("x")));
    EXPECT_FALSE(oFile.Flush());
    platform::InsertStorageCard();
    EXPECT_FALSE(oFile.Write(Bytes("def"))) << "a new mount is another card for an open file";
    oFile.Close();
    // None of the refused writes left a trace, neither the appended bytes nor the one at offset 0.
    EXPECT_EQ(Content(oRoot.Path() + "/Storage Card/a.dat"), "abc");

    // The door fails the next two writes to that path, then writes go through again.
    ASSERT_TRUE(oFile.Open(L"\\Storage Card\\b.dat", platform::File::Mode::kAppend));
    platform::FailWritesTo(L"\\Storage Card\\b.dat", 2);
    EXPECT_FALSE(oFile.Write(Bytes("1")));
    EXPECT_FALSE(oFile.Write(Bytes("2")));
    EXPECT_TRUE(oFile.Write(Bytes("3")));
    // Arms one more failure and clears it before use, so "4" is written. The content "34" shows
    // that the failed "1" and "2" left nothing behind.
    platform::FailWritesTo(L"\\Storage Card\\b.dat", 1);
    platform::ClearFileFailures();
    EXPECT_TRUE(oFile.Write(Bytes("4")));
    oFile.Close();
    EXPECT_EQ(Content(oRoot.Path() + "/Storage Card/b.dat"), "34");
}

}  // namespace
