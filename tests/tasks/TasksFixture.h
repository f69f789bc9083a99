#pragma once
// The fixture of the task and query tests: a device root whose port map puts the two client
// links ("COM8:" Bluetooth, "TTY3:" cable) on in-process lines and the board's two ports on the
// in-process board simulator, the virtual clock, and helpers that play a field controller on
// either link. StartLinks brings up the client side only (board output is then fed to the
// handler directly); StartBoard adds the simulator and the board links, so that a query travels
// the whole road: client line, command queue, handler, board, packager, output function.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/SimSerial.h"
#include "remote/CmdTaskT.h"
#include "sim/GnssBoardSimC.h"

class BTComm;
class CmdMsgHandler;
class UARTComm;

namespace taskstest {

enum CLIENT_LINK { LINK_BT, LINK_UART };

// "$" + body + "*hh\r\n" as a client sends it.
std::string Sentence(const std::string& sBody);
// The acknowledgement "$PQDUR,ACK,<type>,<code>*hh\r\n".
std::string Ack(const std::string& sType, int nCode);
using druvtest::Count;
// The board commands the engine wrote ("m_pCommGPS->write(...)" lines) since the last call,
// without their CR LF; clears the capture.
std::vector<std::string> BoardCommands(platform::DebugCapture& oDebug);
// The lines of sText (each without its CR LF) that begin with sPrefix.
std::vector<std::string> LinesStartingWith(const std::string& sText, const std::string& sPrefix);

class TasksFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Initialises and starts both client links and connects a device to the Bluetooth link.
    void StartLinks();
    // Starts the board simulator (set its replay before) and the board's command link.
    void StartBoard();
    // A client sentence on that link; nothing is advanced.
    void Send(CLIENT_LINK eLink, const std::string& sSentence);
    // Sends, then advances the clock by nMs; returns what the link's client received meanwhile.
    std::string Exchange(CLIENT_LINK eLink, const std::string& sSentence, uint64_t nMs = 500);
    // Advances the clock by nMs.
    void Advance(uint64_t nMs);
    // What the link's client received since the last call.
    std::string Received(CLIENT_LINK eLink);
    // Runs fn on a platform thread while the clock advances, until it returned.
    void RunAdvancing(const std::function<void()>& fn, uint64_t nLimitMs = 120000);
    // The link object a task from that client carries as its source.
    void* Source(CLIENT_LINK eLink) const;
    // A task as HandleMsg makes it from the sentence body ("$" and checksum added), with the
    // source of the link.
    CmdTaskT Task(const std::string& sBody, CLIENT_LINK eLink) const;
    // Stored rows of HCX_Task as "SN|text|port" lines, in serial-number order.
    std::vector<std::string> StoredTasks() const;

    druvtest::TempDeviceRoot m_oRoot;
    // The process's virtual clock, never destroyed: the packager's and the command queue's
    // threads live until the process ends.
    platform::VirtualClock* m_pClock = nullptr;
    std::unique_ptr<sim::GnssBoardSimC> m_pBoard;
    std::shared_ptr<platform::SimSerialLine> m_pBTLine = platform::SimSerialLine::Get("COM8:");
    std::shared_ptr<platform::SimSerialLine> m_pUARTLine = platform::SimSerialLine::Get("TTY3:");
    CmdMsgHandler* m_pHandler = nullptr;
    BTComm* m_pBT = nullptr;
    UARTComm* m_pUART = nullptr;
    bool m_bBoardStarted = false;
};

}  // namespace taskstest
