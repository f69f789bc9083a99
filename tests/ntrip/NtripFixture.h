#pragma once
// The fixture of the NTRIP tests: the tasks fixture's device root, client links and board
// simulator on "TTY2:", with the board's correction port "TTY4:" on an in-process line the test
// holds; the debug text captured (every LINK_STATUS text is printed); the dial-up connection up
// over the in-process GSM modem; stand-ins for the worker and the CTM reporter that record what
// the link asked of them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../tasks/TasksFixture.h"
#include "LoopbackTcp.h"
#include "links/CtmReportC.h"
#include "platform/SimSerial.h"
#include "remote/NtripHandlerC.h"

class CoordTransConfigC;

namespace ntriptest {

class RecordingWorkerC : public NtripHandlerC {
public:
    void Start(NTRIP_MODE eMode, bool bReply) override;
    NTRIP_MODE GetMode() override { return NM_None; }
    std::vector<std::pair<NTRIP_MODE, bool>> Starts();

private:
    std::mutex m_mtx;
    std::vector<std::pair<NTRIP_MODE, bool>> m_vStarts;
};

class CtmRecorderC : public CtmReportC {
public:
    int notifyCTM(int nKind, const CoordTransConfigC& oRecord) override;
    std::vector<int> Kinds();

private:
    std::mutex m_mtx;
    std::vector<int> m_vKinds;
};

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

    platform::DebugCapture m_oDebug;
    std::shared_ptr<platform::SimSerialLine> m_pCorrections = platform::SimSerialLine::Get("TTY4:");
    RecordingWorkerC m_oWorker;
    CtmRecorderC m_oCtm;

private:
    std::unique_ptr<platform::Thread> m_pThread;
    std::atomic<bool> m_bDone{false};
};

// The server side of a caster as the transcripts show it, for one "SOURCE" request: "OK\r\n"
// for password "pass" on a free mountpoint, "ERROR - Bad Password\r\n\r\n" for any other
// password, "ERROR - Mount Point Taken or Invalid\r\n\r\n" for a mountpoint in sTaken.
std::string ScriptedServerReply(const std::string& sRequest, const std::string& sTaken);

}  // namespace ntriptest
