#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/DevicePath.h"

namespace fs = std::filesystem;

namespace druvtest {

TempDir::TempDir() {
    std::string sTemplate = (fs::temp_directory_path() / "druv-test-XXXXXX").string();
    char* p = ::mkdtemp(sTemplate.data());
    m_sPath = p != nullptr ? std::string(p) : std::string();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!m_sPath.empty()) {
        // Restore write bits so read-only test files do not block the removal.
        for (auto it = fs::recursive_directory_iterator(m_sPath, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_sPath, ec);
    }
}

TempDeviceRoot::TempDeviceRoot() { platform::SetDeviceRoot(Path()); }

bool WaitUntil(const std::function<bool()>& fnDone, uint32_t nRealMs) {
    auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nRealMs);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= tpEnd) {
            return fnDone();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string TestDataPath(const std::string& sName) { return std::string(DRUV_TESTDATA_DIR) + "/" + sName; }

std::string FixturePath(const std::string& sName) { return std::string(DRUV_FIXTURES_DIR) + "/" + sName; }

std::string ReadHostFile(const std::string& sHostPath) {
    std::ifstream f(sHostPath, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace druvtest
