// The keypad's FIFO reader: key action lines become the key state of "KBD1:"; a hold lasts its
// time on the process clock and ends at once when the reader is detached; a line whose hold is
// not a decimal number of at most ten minutes is refused.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/KeypadDevice.h"

namespace {

class KeypadFifoTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetKeypadState(0);
        m_sFifo = m_oRoot.Path() + "/KBD1";
        ASSERT_EQ(::mkfifo(m_sFifo.c_str(), 0600), 0);
        ASSERT_TRUE(platform::AttachKeypadFifo(m_sFifo));
        m_fdWriter = ::open(m_sFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_fdWriter, 0);
        m_hKeys = platform::OpenDevice("KBD1:");
    }
    void TearDown() override {
        platform::DetachKeypadFifo();
        if (m_fdWriter >= 0) {
            ::close(m_fdWriter);
        }
        platform::SetKeypadState(0);
    }
    void Write(const std::string& sLine) {
        const std::string s = sLine + "\n";
        ASSERT_EQ(::write(m_fdWriter, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    uint32_t Keys() {
        uint32_t nBits = 0;
        EXPECT_TRUE(platform::DeviceControl(m_hKeys, platform::kKeypadRead, nullptr, 0, &nBits, sizeof(nBits), nullptr));
        return nBits;
    }
    // The reader takes the lines in real time, on its own thread.
    bool KeysBecome(uint32_t nBits) {
        return druvtest::WaitUntil([&] { return Keys() == nBits; });
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    platform::DebugCapture m_oDebug;
    std::string m_sFifo;
    int m_fdWriter = -1;
    platform::DeviceHandle m_hKeys;
};

TEST_F(KeypadFifoTest, AHoldLastsItsTimeOnTheProcessClock) {
    Write("both hold 1000");
    ASSERT_TRUE(KeysBecome(platform::kKeyPower | platform::kKeyFunction));
    m_oClock.Advance(999);
    EXPECT_EQ(Keys(), platform::kKeyPower | platform::kKeyFunction);
    m_oClock.Advance(1);
    EXPECT_TRUE(KeysBecome(0));
    // The reader takes the next line after the hold.
    Write("function down");
    EXPECT_TRUE(KeysBecome(platform::kKeyFunction));
    Write("function up");
    EXPECT_TRUE(KeysBecome(0));
}

TEST_F(KeypadFifoTest, TheLongestHoldEndsAtOnceWhenTheReaderIsDetached) {
    Write("function hold 600000");
    ASSERT_TRUE(KeysBecome(platform::kKeyFunction));
    m_oClock.Advance(1000);
    const auto tStart = std::chrono::steady_clock::now();
    platform::DetachKeypadFifo();
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(500));
    EXPECT_EQ(Keys(), 0u);
    EXPECT_EQ(m_oDebug.Text().find("left running"), std::string::npos) << m_oDebug.Text();
}

TEST_F(KeypadFifoTest, AHoldThatIsNoNumberOfAtMostTenMinutesIsRefused) {
    const char* const apszRefused[] = {
        "function hold 99999999999", "function hold abc", "function hold -1",  "function hold 600001",
        "function hold",             "function hold 1e3", "function hold 5 6", "function hold +5",
        "function down 5",           "power hold 4294967296",
    };
    for (const char* pszLine : apszRefused) {
        Write(pszLine);
    }
    // Lines are taken in order: once this one has pressed the key, every line before it was seen.
    Write("power down");
    ASSERT_TRUE(KeysBecome(platform::kKeyPower));
    const std::string sDebug = m_oDebug.Text();
    for (const char* pszLine : apszRefused) {
        EXPECT_EQ(druvtest::Count(sDebug, "KBD1 fifo: not a key action: " + std::string(pszLine) + "\n"), 1u)
            << pszLine << "\n" << sDebug;
    }
    Write("power up");
    EXPECT_TRUE(KeysBecome(0));
}

}  // namespace
