// The port map alone makes a device simulated: with libdruv-sim.so loaded, opening "TTY2:"
// bound to sim:board starts the board, once, and it answers on the opened port.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace {
std::string ReadFor(platform::SerialPort& oPort, platform::VirtualClock& oClock, uint32_t nMs) {
    oClock.Advance(nMs);
    std::string s;
    char ac[512];
    size_t n = 0;
    while (oPort.Read(ac, sizeof(ac), n) && n > 0) {
        s.append(ac, n);
    }
    return s;
}
}  // namespace

TEST(BoardStarter, OpeningABoardLineStartsTheBoardOnce) {
    druvtest::TempDeviceRoot root;
    std::ofstream(root.Path() + "/ports.conf") << "TTY2: sim:board\nTTY4: sim:board\n";
    platform::VirtualClock clock;

    auto pCommand = platform::SerialPort::Open("TTY2:");
    ASSERT_NE(pCommand, nullptr);
    ASSERT_TRUE(pCommand->SetLine(platform::SerialLineT{115200, 8, platform::kParityNone}));
    pCommand->SetTimeouts(platform::SerialTimeoutsT{platform::kSerialReadNoWait, 0, 0, 0, 0});
    auto pCorrection = platform::SerialPort::Open("TTY4:");  // the board is not started twice
    ASSERT_NE(pCorrection, nullptr);

    size_t nWritten = 0;
    const std::string sCommand = "unlogall\r\n";
    ASSERT_TRUE(pCommand->Write(sCommand.data(), sCommand.size(), nWritten));
    EXPECT_NE(ReadFor(*pCommand, clock, 100).find("<OK"), std::string::npos);
}
