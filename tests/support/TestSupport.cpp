#include "TestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/BuzzerDevice.h"
#include "platform/Device.h"
#include "platform/DevicePath.h"

namespace fs = std::filesystem;

namespace druvtest {

namespace {

// The folders of the TempDirs that stand, each with the process that made it (a forked child
// holds copies of its parent's, which are not its own to remove).
std::mutex g_mtxTempDirs;
std::map<std::string, pid_t>& TempDirs() {
    static auto* s_p = new std::map<std::string, pid_t>();  // never destroyed: used until _Exit
    return *s_p;
}

void RemoveTree(const std::string& sPath) {
    std::error_code ec;
    // Restore write bits so read-only test files do not block the removal.
    for (auto it = fs::recursive_directory_iterator(sPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(sPath, ec);
}

}  // namespace

TempDir::TempDir() {
    std::string sTemplate = (fs::temp_directory_path() / "druv-test-XXXXXX").string();
    char* p = ::mkdtemp(sTemplate.data());
    m_sPath = p != nullptr ? std::string(p) : std::string();
    if (!m_sPath.empty()) {
        std::lock_guard<std::mutex> lk(g_mtxTempDirs);
        TempDirs()[m_sPath] = ::getpid();
    }
}

TempDir::~TempDir() {
    if (!m_sPath.empty()) {
        RemoveTree(m_sPath);
        std::lock_guard<std::mutex> lk(g_mtxTempDirs);
        TempDirs().erase(m_sPath);
    }
}

void RemoveOwnTempDirs() {
    std::lock_guard<std::mutex> lk(g_mtxTempDirs);
    const pid_t nSelf = ::getpid();
    for (auto it = TempDirs().begin(); it != TempDirs().end();) {
        if (it->second == nSelf) {
            RemoveTree(it->first);
            it = TempDirs().erase(it);
        } else {
            ++it;
        }
    }
}

// The base class constructor has already made the folder, so Path() is valid here.
TempDeviceRoot::TempDeviceRoot() { platform::SetDeviceRoot(Path()); }

bool WaitUntil(const std::function<bool()>& fnDone, uint32_t nRealMs) {
    auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nRealMs);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= tpEnd) {
            // One last look after the deadline catches a condition that came true during the final
            // sleep.
            return fnDone();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

uint32_t NovatelCrc32(const uint8_t* pData, size_t nLength) {
    static const std::array<uint32_t, 256> s_aTable = [] {
        std::array<uint32_t, 256> a{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // Each entry is the remainder of one byte after eight shifts. For 0x80, seven
                // shifts bring it down to 1 and the eighth gives 0xEDB88320. The table is built
                // once, on the first call.
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            a[i] = c;
        }
        return a;
    }();
    uint32_t nCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        nCrc = s_aTable[(nCrc ^ pData[i]) & 0xFFu] ^ (nCrc >> 8);
    }
    return nCrc;
}

std::string TestDataPath(const std::string& sName) {
    const std::string sPath = std::string(DRUV_TESTDATA_DIR) + "/" + sName;
    std::error_code ec;
    if (!fs::is_regular_file(sPath, ec)) {
        throw std::runtime_error("test data file missing: " + sPath);
    }
    return sPath;
}

std::string ReadTestData(const std::string& sName) { return ReadHostFile(TestDataPath(sName)); }

std::string FixturePath(const std::string& sName) { return std::string(DRUV_FIXTURES_DIR) + "/" + sName; }

std::string ReadHostFile(const std::string& sHostPath) {
    std::ifstream f(sHostPath, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t Count(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    // The search resumes behind each match, so "aa" is counted twice in "aaaa". sPart needs at
    // least one character, because the search advances by its length.
    for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + sPart.size())) {
        ++n;
    }
    return n;
}

std::string CommandOutput(const std::string& sCommand) {
    std::string sOut;
    FILE* pPipe = ::popen(sCommand.c_str(), "r");
    if (pPipe == nullptr) {
        return sOut;
    }
    std::array<char, 4096> acBuffer{};
    size_t n = 0;
    while ((n = std::fread(acBuffer.data(), 1, acBuffer.size(), pPipe)) > 0) {
        sOut.append(acBuffer.data(), n);
    }
    (void)::pclose(pPipe);
    return sOut;
}

namespace {

// A mount namespace of the calling thread's own, whose mounts propagate nowhere.
bool EnterPrivateMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

bool PrivateMountsPermitted() {
    std::fflush(nullptr);
    const pid_t nChild = ::fork();
    if (nChild == 0) {
        ::_exit(EnterPrivateMountNamespace() ? 0 : 1);
    }
    int nStatus = -1;
    return nChild > 0 && ::waitpid(nChild, &nStatus, 0) == nChild && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

ReadOnlyMountC::ReadOnlyMountC(std::string sFolder) : m_sFolder(std::move(sFolder)) {
    if (!EnterPrivateMountNamespace() || ::mount(m_sFolder.c_str(), m_sFolder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return;
    }
    m_bMounted = ::mount(nullptr, m_sFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (!m_bMounted) {
        (void)::umount2(m_sFolder.c_str(), MNT_DETACH);
    }
}

ReadOnlyMountC::~ReadOnlyMountC() {
    if (m_bMounted) {
        (void)::umount2(m_sFolder.c_str(), MNT_DETACH);
    }
}

bool RanInOwnProcess() {
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string sName = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
    // This comparison also stops the recursion: the child is started with exactly this filter, so
    // it gets false here and runs the test body itself.
    if (GTEST_FLAG_GET(filter) == sName) {
        return false;
    }
    const std::string sFilter = "--gtest_filter=" + sName;
    // Buffered output is written before the fork so that it appears ahead of the child's and is
    // not carried into it.
    std::fflush(nullptr);
    const pid_t nChild = ::fork();
    if (nChild == 0) {
        ::execl("/proc/self/exe", "/proc/self/exe", sFilter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The start value -1 is what the failure message shows when fork or waitpid did not succeed.
    int nStatus = -1;
    const bool bWaited = nChild > 0 && ::waitpid(nChild, &nStatus, 0) == nChild;
    EXPECT_TRUE(bWaited && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        << sName << " failed in its own process (wait status " << nStatus << ")";
    return true;
}

std::vector<uint32_t> BeepValues() {
    std::vector<uint32_t> v;
    for (const auto& c : platform::DeviceCalls("BUZ1:")) {
        platform::BeepRequestT o;
        // Every recorded request must hold at least a whole BeepRequestT, because the copy takes
        // its full size.
        std::memcpy(&o, c.vInput.data(), sizeof(o));
        v.push_back(o.anValues[0]);
    }
    return v;
}

}  // namespace druvtest
