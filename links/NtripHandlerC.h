#pragma once
// The NTRIP connection worker: runs one job at a time on a worker thread of its own: fetching the
// caster's source table (answering the NET query that asked), connecting and logging in (as a
// client in rover mode, as a server in base mode; answering the CTL setting that asked), or
// reconnecting after the link was lost. Every job first brings up the GSM packet-data link, then
// connects the TCP client and drives the NTRIP client; failures are posted as LINK_STATUS texts.
//
// Threads: Start, Close, IsConnected, GetMode, Dial and QueryMountPoint run on their callers'
// threads (command consumers, the key thread, the TCP receive thread through the NTRIP client's
// error path); the jobs run on the worker thread. Start and Close serialise on m_csJob, which is
// never held while they wait for a thread. Close ends whichever job runs: every job checks the
// stop request at each of its waits, and a job ended so leaves m_eMode at NM_None. After Close a
// reconnect that the link's loss asks for is ignored until the next explicit start (CTL connect,
// key action, work-mode setting). The singleton is created on first use and lives until the
// process ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"
#include "platform/Event.h"

namespace platform {
class Thread;
}

class NtripCommC;

// The jobs of the worker.
enum NTRIP_MODE {
    NM_None = 0,
    NM_SourceTable = 1,
    NM_Authorized = 2,
    NM_Reconnect = 3,
};

class NtripHandlerC {
public:
    // How long Close and a start that replaces a reconnect job wait for the running job.
    static constexpr uint32_t kJobStopWaitMs = 60000;

    [[nodiscard]] static NtripHandlerC* GetInstance();
    virtual ~NtripHandlerC();
    NtripHandlerC(const NtripHandlerC&) = delete;
    NtripHandlerC& operator=(const NtripHandlerC&) = delete;

    // Starts a job on a new worker thread; bReply: the NET query or CTL setting that asked gets
    // the job's answer. A reconnect is ignored while one runs or while the current work mode's
    // AutoConnect is 0; while a source-table or connect job runs every start is refused with
    // "112-connect error: connecting now" (and ACK 6 to a remote caller); a source-table or
    // connect start ends a running reconnect job first.
    void Start(NTRIP_MODE eMode, bool bReply);
    // The NTRIP client's error path after the link was lost: a reconnect job as Start starts it,
    // unless Close ran since the last explicit start.
    void ReconnectAfterLoss();
    // Ends the running job (up to kJobStopWaitMs, then it is left to end on its own), closes the
    // TCP connection and, when bSwitchGsmOff, switches the GSM module off. The power switch's
    // result when asked, else the close's.
    bool Close(bool bSwitchGsmOff);
    // The client or server is streaming.
    [[nodiscard]] bool IsConnected() const;
    // The running job; NM_None while none runs.
    [[nodiscard]] NTRIP_MODE GetMode() const { return static_cast<NTRIP_MODE>(m_eMode.load()); }
    // Brings up the GSM packet-data link with the current work mode's APN; the stop request ends
    // the dial's waits. False at once while a firmware update runs or for an APN that may not go
    // into the dial string; a failed dial switches the GSM module off.
    [[nodiscard]] bool Dial();
    // Answers a NET 104 query at once: "104," and the mountpoint's source-table fields, ACK 4
    // without a table, ACK 2 for a mountpoint not in it.
    void QueryMountPoint(std::string_view sMountPoint);

private:
    NtripHandlerC();

    // One started job: its thread and the number that tells a job still current from one that
    // was given up.
    struct JobT {
        std::shared_ptr<platform::Thread> pThread;
        std::shared_ptr<platform::Event> pDone;  // set when the job's body has returned
        uint32_t nGeneration = 0;
    };

    // bAfterLoss: the link's loss asks, which Close blocks until the next explicit start.
    void StartJob(NTRIP_MODE eMode, bool bReply, bool bAfterLoss);
    // With m_csJob held and no job running: starts the job's thread. False when none started.
    [[nodiscard]] bool Launch(NTRIP_MODE eMode, bool bReply);
    // Waits for a job's thread without the lock; one that does not end in time is given up:
    // m_eMode goes to NM_None and the job can no longer change it.
    void AwaitJob(const JobT& oJob);
    // Ends the job of that generation: m_eMode back to NM_None unless the job was given up.
    void EndJob(uint32_t nGeneration);
    // True when Close asked the job of that generation to stop (or gave it up).
    [[nodiscard]] bool StopRequested(uint32_t nGeneration) const;
    // Pauses nMs; true when the stop request ended the pause.
    [[nodiscard]] bool PauseOrStop(uint32_t nMs, uint32_t nGeneration);

    // The dial of a source-table or connect job. On failure: fnAnswerFailure, the job ended, and
    // "110-GSM error: Dial fail" unless Close ended it. True when the link is up.
    [[nodiscard]] bool DialForJob(uint32_t nGeneration, const std::function<void()>& fnAnswerFailure);
    void ThreadProcessSourceTable(uint32_t nGeneration);
    void ThreadProcessAuthorized(uint32_t nGeneration);
    void ThreadProcessReconnect(uint32_t nGeneration);
    // The source-table fetch of the rover work mode's caster and the NET answer.
    void GetSourceTable(uint32_t nGeneration);
    // Connects to the current work mode's caster and logs in (or takes a plain TCP stream);
    // closes the connection again when that failed; answers the CTL setting when m_bReply is set
    // and the job was not given up. A connect that the stop request ended posts nothing. True
    // when the link streams.
    [[nodiscard]] bool SetCTL_ConnectNtrip(uint32_t nGeneration);
    void PostStatusText(std::string_view sText);
    // A failure of the caster link, reported to every client but not over that link.
    void PostLinkFailure(std::string_view sText);

    NtripCommC* const m_pNtripComm;
    CriticalSectionC m_csJob;  // guards m_oJob, m_nClosing and the decisions of Start and Close
    JobT m_oJob;
    std::atomic<uint32_t> m_nGeneration{0};
    // The stop request (manual reset): set by Close and by a start that replaces a reconnect job,
    // reset when the next job starts. The NTRIP client's reply wait ends on it as well.
    platform::Event m_hStopEvent{true, false};
    std::atomic<int32_t> m_eMode{NM_None};
    std::atomic<bool> m_bReply{false};
    // Set by Close, cleared by an explicit start: the link's loss starts no reconnect meanwhile.
    std::atomic<bool> m_bReconnectBlocked{false};
    // Closes in progress; a start waits for them (m_hNoClose set while there is none).
    uint32_t m_nClosing = 0;
    platform::Event m_hNoClose{true, true};
};
