#pragma once
// The fixture of the NTRIP tests: the tasks fixture's device root, client links and board
// simulator on "TTY2:", with the board's correction port "TTY4:" on an in-process line the test
// holds; the debug text captured (every LINK_STATUS text is printed); the dial-up connection up
// over the in-process GSM modem. The real NTRIP worker takes the link's reconnects.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tasks/TasksFixture.h"
#include "LoopbackTcp.h"
#include "platform/SimSerial.h"

namespace ntriptest {

class NtripFixture : public taskstest::TasksFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn on a platform thread and waits for it in real time (replies come from real
    // sockets); the virtual clock is not advanced meanwhile. False when it did not end.
    bool RunReal(const std::function<void()>& fn, uint32_t nRealMs = 20000);
    // Starts fn on a platform thread; Join waits for it in real time.
    void Begin(const std::function<void()>& fn);
    bool Join(uint32_t nRealMs = 20000);
    // The debug text printed so far.
    std::string Printed() { return m_oDebug.Text(); }
    // Opens the NTRIP link to 127.0.0.1:nPort on a platform thread.
    bool OpenLink(uint16_t nPort);
    // The next connection to oServer while the clock advances (a job dials first); null when
    // none came.
    std::unique_ptr<druvtest::TcpPeerC> AcceptAdvancing(druvtest::LoopbackServerC& oServer);
    // The worker's jobs started so far (its thread lines in the debug text).
    size_t JobsStarted() { return druvtest::Count(Printed(), "NtripHandler::m_hThread="); }

    platform::DebugCapture m_oDebug;
    std::shared_ptr<platform::SimSerialLine> m_pCorrections = platform::SimSerialLine::Get("TTY4:");

private:
    std::unique_ptr<platform::Thread> m_pThread;
    std::atomic<bool> m_bDone{false};
};

// The server side of a caster as the transcripts show it, for one "SOURCE" request: "OK\r\n"
// for password "pass" on a free mountpoint, "ERROR - Bad Password\r\n\r\n" for any other
// password, "ERROR - Mount Point Taken or Invalid\r\n\r\n" for a mountpoint in sTaken.
std::string ScriptedServerReply(const std::string& sRequest, const std::string& sTaken);

}  // namespace ntriptest
