#pragma once
// Helpers of the serial tests: the port map of a temporary device root, and port settings.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>

#include "common/SerialSettingsT.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "platform/Thread.h"

namespace serialtest {

inline void WritePortMap(const std::string& sText) {
    std::ofstream f(platform::PortMapPath(), std::ios::binary | std::ios::trunc);
    f << sText;
}

// The settings every port of the system uses: no parity, 8 data bits.
inline SerialSettingsT Settings(uint32_t nBaud) {
    SerialSettingsT st;
    st.nParity = 0;
    st.nByteSize = 8;
    st.nBaudRate = nBaud;
    return st;
}

// Only the read-total constant set, as for every port of the system.
inline platform::SerialTimeoutsT ReadTotal(uint32_t nMs) {
    platform::SerialTimeoutsT st;
    st.nReadTotalConstantMs = nMs;
    return st;
}

// Runs a call on a platform thread so that the test can advance the virtual clock under it.
class BackgroundCallC {
public:
    explicit BackgroundCallC(std::function<void()> fn) {
        EXPECT_TRUE(m_oThread.Start([this, fn = std::move(fn)] {
            fn();
            m_bDone = true;
        }));
    }
    ~BackgroundCallC() { m_oThread.JoinOrDetach(5000); }
    [[nodiscard]] bool Done() const { return m_bDone; }

private:
    std::atomic<bool> m_bDone{false};
    platform::Thread m_oThread;
};

}  // namespace serialtest
