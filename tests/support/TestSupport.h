#pragma once
// Helpers shared by the test binaries: temporary device roots and bounded real-time waits.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace druvtest {

// A fresh temporary folder, removed with everything in it when the object goes, or by
// RemoveOwnTempDirs in a process that ends without running destructors.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// Removes every TempDir that this process made and that still stands: for a process that ends
// with _Exit, such as the child of InFreshProcess, whose fixture made its own folders.
void RemoveOwnTempDirs();

// A temporary folder installed as the device root for the life of the object.
class TempDeviceRoot : public TempDir {
public:
    TempDeviceRoot();
};

// Polls fnDone until it is true or nRealMs of real time passed; returns its last value. For
// effects of other threads that no virtual-clock step can wait for (bytes from another process).
bool WaitUntil(const std::function<bool()>& fnDone, uint32_t nRealMs = 5000);

// NovAtel CRC-32 (reflected 0xEDB88320, initial 0, no final inversion), table-driven: the tests'
// own encoder, so a fault shared with the library cannot cancel out.
uint32_t NovatelCrc32(const uint8_t* pData, size_t nLength);

// The path of a file in tests/data. A missing file ends the running test with a failure that
// names it (an exception that GoogleTest reports), so no test goes on with empty data.
std::string TestDataPath(const std::string& sName);
// The whole content of a file in tests/data; a missing file ends the test as above.
std::string ReadTestData(const std::string& sName);
// The path of a file in tests/fixtures.
std::string FixturePath(const std::string& sName);
// The whole content of a host file ("" when it cannot be read).
std::string ReadHostFile(const std::string& sHostPath);
// The first value of every beep request that reached "BUZ1:" (the pattern's first tone).
std::vector<uint32_t> BeepValues();

// For fixtures that need the process-wide singletons as a fresh process has them: true when
// the running test was handed to a fresh process of this binary, which runs it alone (its result
// counts here). A test that is the binary's whole filter (as CTest runs each) runs in place;
// any other runs in a child. Call it first in SetUp and skip the test when it returns true.
[[nodiscard]] bool RanInOwnProcess();

// Runs fnBody in a fresh process of this test binary (gtest's "threadsafe" death-test style
// starts the binary again for this one test), for what happens once per process, such as the
// creation of a singleton: the binary then passes run whole as well as one test at a time. The
// body's expectations are checked there, and any failure of them fails the test here.
inline void InFreshProcess(const std::function<void()>& fnBody) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fnBody();
            const int nExit = ::testing::Test::HasFailure() ? 1 : 0;
            RemoveOwnTempDirs();
            std::_Exit(nExit);
        },
        ::testing::ExitedWithCode(0), "");
}

// True when this process may make mounts in a mount namespace of its own (root, and namespaces
// allowed): a child process tries, and its namespace ends with it.
[[nodiscard]] bool PrivateMountsPermitted();
// sFolder as a read-only bind mount of itself for the life of the object, in a mount namespace
// that the calling thread enters, whose mounts no other process sees (programs it starts
// afterwards see them). Only inside InFreshProcess: the namespace ends with that process, so
// nothing stays mounted however the test ends.
class ReadOnlyMountC {
public:
    explicit ReadOnlyMountC(std::string sFolder);
    ~ReadOnlyMountC();  // unmounts, so that the folder's TempDir can be removed
    ReadOnlyMountC(const ReadOnlyMountC&) = delete;
    ReadOnlyMountC& operator=(const ReadOnlyMountC&) = delete;
    // False when a step was refused.
    [[nodiscard]] bool Mounted() const { return m_bMounted; }

private:
    const std::string m_sFolder;
    bool m_bMounted = false;
};

// How often sPart occurs in sText, counting occurrences that do not overlap.
[[nodiscard]] size_t Count(const std::string& sText, const std::string& sPart);

// What a shell command line writes to its standard output; empty when it cannot run.
[[nodiscard]] std::string CommandOutput(const std::string& sCommand);

}  // namespace druvtest
