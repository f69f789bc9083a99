/*
 * Runs the emulated NAND device "DSK1:" and a few file calls against a fresh temporary device root
 * per test. Four small helpers wrap the device-control requests, so the tests can speak of
 * erasing, writing, reading and asking about blocks while the request layouts stay in one place.
 * Contents written in one step are the input of the next, so the order of the steps within a test
 * matters. Faults such as bad blocks, short writes, corrupt reads and refused opens are set
 * through separate platform functions, then seen through the ordinary calls.
 */
#include "platform/NandDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestSupport.h"
#include "platform/Device.h"
#include "platform/File.h"
#include "platform/Files.h"

namespace {

// Start and length are byte counts. The device takes whole blocks only: both must be multiples of
// kNandBlockSize, or the request fails.
bool Erase(const platform::DeviceHandle& h, uint32_t nStart, uint32_t nLength) {
    const platform::NandEraseRequestT oReq{nStart, nLength};
    return platform::DeviceControl(h, platform::kNandErase, &oReq, sizeof(oReq), nullptr, 0, nullptr);
}

// Success and completeness are separate answers: the return value tells whether the request was
// accepted, nReturned how many bytes were written. A true result can come with a short count.
bool Write(const platform::DeviceHandle& h, uint32_t nAddress, std::vector<uint8_t>& v, uint32_t& nReturned) {
    const platform::NandTransferRequestT oReq{0, nAddress, static_cast<uint32_t>(v.size()), v.data()};
    return platform::DeviceControl(h, platform::kNandWrite, &oReq, sizeof(oReq), nullptr, 0, &nReturned);
}

// The request goes in as the output buffer, but the bytes do not land there: the device follows
// the pointer inside it and fills v. The size of v on entry decides how much is read.
bool Read(const platform::DeviceHandle& h, uint32_t nAddress, std::vector<uint8_t>& v) {
    platform::NandTransferRequestT oReq{0, nAddress, static_cast<uint32_t>(v.size()), v.data()};
    return platform::DeviceControl(h, platform::kNandRead, nullptr, 0, &oReq, sizeof(oReq), nullptr);
}

// The return value says whether the question could be answered; nFlag holds the answer, 1 for a
// good block and 0 for a bad one.
bool Valid(const platform::DeviceHandle& h, uint32_t nBlock, uint32_t& nFlag) {
    return platform::DeviceControl(h, platform::kNandIsBlockValid, &nBlock, sizeof(nBlock), &nFlag, sizeof(nFlag),
                                   nullptr);
}

TEST(NandDevice, ErasedAreaWritesClearBitsAndEraseSetsThem) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("DSK1:");
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> vTail(16);
    ASSERT_TRUE(Read(h, platform::kNandSize - 16, vTail));
    EXPECT_TRUE(std::all_of(vTail.begin(), vTail.end(), [](uint8_t b) { return b == 0xFF; }));
    // 16 bytes from kNandSize - 15 would end one byte beyond the device, and the whole read is
    // refused rather than shortened.
    EXPECT_FALSE(Read(h, platform::kNandSize - 15, vTail));  // past the end

    std::vector<uint8_t> v = {0x0F, 0xF0, 0x3C, 0xAA};
    uint32_t nReturned = 0;
    ASSERT_TRUE(Write(h, 0x200000, v, nReturned));
    EXPECT_EQ(nReturned, 4u);
    // Writing without an erase can only turn ones into zeros, so the result is old AND new: 0xF0 &
    // 0x0F = 0x00 and 0xAA & 0x55 = 0x00, while 0xFF leaves 0x0F and 0x3C as they were.
    std::vector<uint8_t> w = {0xFF, 0x0F, 0xFF, 0x55};
    ASSERT_TRUE(Write(h, 0x200000, w, nReturned));
    std::vector<uint8_t> r(4);
    ASSERT_TRUE(Read(h, 0x200000, r));
    EXPECT_EQ(r, (std::vector<uint8_t>{0x0F, 0x00, 0x3C, 0x00}));

    EXPECT_FALSE(Erase(h, 0x200000 + 4096, platform::kNandBlockSize));  // not on a block
    EXPECT_FALSE(Erase(h, 0x200000, 4096));
    // Only an erase brings bits back to one, which is why the four bytes read 0xFF again.
    ASSERT_TRUE(Erase(h, 0x200000, platform::kNandBlockSize));
    ASSERT_TRUE(Read(h, 0x200000, r));
    EXPECT_EQ(r, (std::vector<uint8_t>(4, 0xFF)));
}

TEST(NandDevice, BadBlocksShortWritesAndCorruptReadBacks) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("DSK1:");
    // Starts at a value that is neither answer, so the 1 below must come from the device.
    uint32_t nFlag = 7;
    ASSERT_TRUE(Valid(h, 17, nFlag));
    EXPECT_EQ(nFlag, 1u);
    platform::SetNandBadBlock(17, true);
    ASSERT_TRUE(Valid(h, 17, nFlag));
    EXPECT_EQ(nFlag, 0u);
    // Blocks count from zero, so size divided by block size is the first number past the end.
    EXPECT_FALSE(Valid(h, platform::kNandSize / platform::kNandBlockSize, nFlag));

    // A bad block refuses writes and keeps its bytes through an erase.
    std::vector<uint8_t> v = {1, 2, 3, 4};
    uint32_t nReturned = 0;
    EXPECT_FALSE(Write(h, 17 * platform::kNandBlockSize, v, nReturned));
    // The raw calls reach the bytes of a block that is marked bad, where the ordinary write above
    // was refused.
    const std::vector<uint8_t> vMark = {0x12};
    ASSERT_TRUE(platform::WriteNandRaw(17 * platform::kNandBlockSize, vMark));
    // The range covers blocks 16 and 17. The request succeeds as a whole although the bad block 17
    // is passed over.
    ASSERT_TRUE(Erase(h, 16 * platform::kNandBlockSize, 2 * platform::kNandBlockSize));
    std::vector<uint8_t> r(1);
    ASSERT_TRUE(platform::ReadNandRaw(17 * platform::kNandBlockSize, r));
    EXPECT_EQ(r[0], 0x12);
    platform::SetNandBadBlock(17, false);
    ASSERT_TRUE(Valid(h, 17, nFlag));
    EXPECT_EQ(nFlag, 1u);

    // One write reports 3 of its 4 bytes and still returns true, so callers must compare the
    // count. Repeating the same bytes is harmless on NAND, since x AND x is x.
    platform::ShortNandWrites(1);
    ASSERT_TRUE(Write(h, 0, v, nReturned));
    EXPECT_EQ(nReturned, 3u);
    ASSERT_TRUE(Write(h, 0, v, nReturned));
    EXPECT_EQ(nReturned, 4u);

    // The first byte comes back inverted, 0x01 as 0xFE. The second read is right, so the damage
    // was in the returned copy and not in the stored data.
    platform::CorruptNandReadBacks(1);
    std::vector<uint8_t> b(4);
    ASSERT_TRUE(Read(h, 0, b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0xFE, 2, 3, 4}));  // the read right after a write
    ASSERT_TRUE(Read(h, 0, b));
    EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(DeviceDrivers, InjectedFailuresAfterSkippedRequests) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("DSK1:");
    uint32_t nFlag = 0;
    // The last two arguments are the number of failures and the number of requests let through
    // first: with 1 and 2, the first two calls pass, the third fails and the fourth passes again.
    platform::FailDeviceCode("DSK1:", platform::kNandIsBlockValid, 1, 2);
    EXPECT_TRUE(Valid(h, 1, nFlag));
    EXPECT_TRUE(Valid(h, 2, nFlag));
    EXPECT_FALSE(Valid(h, 3, nFlag));
    EXPECT_TRUE(Valid(h, 4, nFlag));
    platform::RefuseDeviceOpen("DSK1:", true);
    EXPECT_EQ(platform::OpenDevice("DSK1:"), nullptr);
    // Lifted again so that the refusal does not outlast this test.
    platform::RefuseDeviceOpen("DSK1:", false);
}

// Seek takes an offset from the start of the file: from 3 the last two of five bytes are read, and
// 0 goes back to the beginning.
TEST(FileOperations, SeekMovesTheReadPosition) {
    druvtest::TempDeviceRoot oRoot;
    platform::File oFile;
    ASSERT_TRUE(oFile.Open(L"\\seek.bin", platform::File::Mode::kWrite));
    const std::vector<uint8_t> v = {10, 11, 12, 13, 14};
    ASSERT_TRUE(oFile.Write(v));
    oFile.Close();
    ASSERT_TRUE(oFile.Open(L"\\seek.bin", platform::File::Mode::kRead));
    std::vector<uint8_t> r(2);
    size_t nRead = 0;
    ASSERT_TRUE(oFile.Seek(3));
    ASSERT_TRUE(oFile.Read(r, nRead));
    EXPECT_EQ(nRead, 2u);
    EXPECT_EQ(r, (std::vector<uint8_t>{13, 14}));
    ASSERT_TRUE(oFile.Seek(0));
    ASSERT_TRUE(oFile.Read(r, nRead));
    EXPECT_EQ(r, (std::vector<uint8_t>{10, 11}));
    ASSERT_TRUE(oFile.Seek(100));  // past the end: nothing more to read
    // Reaching the end is no error: Read returns true and the zero count is the only sign of it.
    ASSERT_TRUE(oFile.Read(r, nRead));
    EXPECT_EQ(nRead, 0u);
    oFile.Close();
    // On a closed file there is no position to move, so even offset 0 fails.
    EXPECT_FALSE(oFile.Seek(0));
}

TEST(FileOperations, FreeSpaceDoor) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(platform::MakeDirectory(L"\\Internal Memory"));
    ASSERT_TRUE(platform::MakeDirectory(L"\\Internal Memory\\System"));
    // A figure set for a folder also answers for the paths below it, as the query for System
    // shows.
    platform::SetFreeSpace(L"\\Internal Memory", 1234);
    platform::DiskSpaceT o;
    ASSERT_TRUE(platform::GetDiskSpace(L"\\Internal Memory\\System", o));
    EXPECT_EQ(o.nTotalFree, 1234u);
    EXPECT_EQ(o.nFreeToCaller, 1234u);
    // Clears the set free space too, not just injected failures, so the next query no longer gives
    // 1234.
    platform::ClearFileFailures();
    ASSERT_TRUE(platform::GetDiskSpace(L"\\Internal Memory", o));
    EXPECT_NE(o.nTotalFree, 1234u);
}

}  // namespace
