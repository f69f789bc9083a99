#pragma once
// The fixture of the tests that run the board links and the command engine: a device root whose
// port map puts "TTY2:" and "TTY4:" on in-process lines with a scripted board on their far ends
// and the cable link "TTY3:" on another, a virtual clock, and a helper that runs a blocking call
// on a platform thread while the clock advances.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "BoardPeerC.h"
#include "TestSupport.h"
#include "platform/Clock.h"

class CmdMsgHandler;
class GPSDataComC;

namespace linktest {

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the command-port link and its reader, with the board peer answering.
    void StartBoardLink();
    // Runs fn on a platform thread and advances the clock in 10 ms steps until it returned or
    // nLimitMs passed; returns the virtual milliseconds it took.
    uint64_t RunAdvancing(const std::function<void()>& fn, uint64_t nLimitMs = 60000);
    // Advances the clock by nMs.
    void Advance(uint64_t nMs);

    druvtest::TempDeviceRoot m_oRoot;
    // The clock is never destroyed: the packager's dispatch thread lives until the process ends.
    platform::VirtualClock* m_pClock = nullptr;
    std::unique_ptr<BoardPeerC> m_pBoard;
    GPSDataComC* m_pLink = nullptr;
    CmdMsgHandler* m_pHandler = nullptr;
};

}  // namespace linktest
