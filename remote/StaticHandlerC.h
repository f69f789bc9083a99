#pragma once
// Static raw-data recording: the GNSS board's raw binary logs, handed over by the LOG output on
// the packager's dispatch thread, go through a queue to a record thread that writes them into
// segment files on the memory card ("\Storage Card\Static Files"), each with a 512-byte header.
// A 60 s timer flushes the file and cuts segments; a 10 s timer waits for the first position.
//
// Each recording has its own queue, file and thread (a RecordingT). A record thread that does
// not end 3000 ms after its stop message is detached and keeps its recording to itself: it
// closes its own file when it reaches the stop message, and a new recording never shares it.
// Once detached it reports nothing and changes no setting, recorder state or board subscription,
// and a segment file it made after that is closed and removed.
//
// Threads: StartStatic and StopRecord on a command consumer or the bring-up, one at a time under
// the recorder lock, which the wait tick takes too; PostData on the dispatch thread and
// IsRecording on the board reader never take that lock, only the short one of the current
// recording's pointer.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/CriticalSectionC.h"
#include "gnss/BestPosParserC.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Thread.h"

class StaticConfigC;

// One message for the record thread.
struct StaticMsgT {
    enum TYPE { DATA = 1, FLUSH = 2, NEXT_SEGMENT = 3, STOP = 4 };
    int32_t nType = DATA;
    std::vector<char> vData;  // the log's bytes, for DATA
};

// A first-in first-out list without a size limit; one consumer waits in Pop.
class StaticMsgQueueC {
public:
    void Push(StaticMsgT oMsg);
    // Waits while the queue is empty, then takes the first message.
    StaticMsgT Pop();
    void Clear();

private:
    CriticalSectionC m_csQueue;
    std::deque<StaticMsgT> m_dqMessages;  // guarded by m_csQueue
    platform::Event m_evPushed{false, false};
};

class StaticHandlerC {
public:
    static constexpr size_t kHeaderSize = 512;
    static constexpr size_t kMaxJobNameLength = 20;

    // The one recorder, on the configuration database's static record.
    static StaticHandlerC* GetInstance();
    StaticHandlerC(const StaticHandlerC&) = delete;
    StaticHandlerC& operator=(const StaticHandlerC&) = delete;
    ~StaticHandlerC();

    // Copies the five values of oSettings into the stored record and starts recording: at once
    // with a position at hand, else once the wait timer finds one. 0 when the first file could
    // not be made (the recording then ended with LogRate 0 and CurrentSegmentNum 0 saved, and
    // "002-Static log error_open file failed" was reported); 2 when the recording started but its
    // settings could not be saved; else 1 (recording, or waiting: nothing is saved before the
    // first file).
    int StartStatic(const StaticConfigC& oSettings);
    // Ends waiting or recording; LogRate and CurrentSegmentNum become 0 and are saved. Returns 1.
    int StopRecord();
    // Queues a copy of one binary board log. 1 when queued; 0 without open file or record
    // thread, or without data. While the record thread closes one segment and makes the next, the
    // logs wait in the queue and go into the new file.
    int PostData(const char* pData, int nLength);
    // True while LogRate is above 0, a file is open, the record thread runs and the LOG task
    // still feeds it (endStaticLog has not run since the recording started).
    [[nodiscard]] bool IsRecording();
    // The device path of the segment file the current recording has open; "" when none is open.
    [[nodiscard]] std::wstring OpenSegmentPath();
    // Called by endStaticLog: from now on no LOG task feeds the current recording.
    void FeedEnded();
    // The data-written flag, cleared by reading it (the static-LED timer shows it on the SD LED).
    [[nodiscard]] bool TakeDataWritten() { return m_bDataWritten.exchange(0) != 0; }

    // The board commands that start the raw logs (observations every fSeconds) and end them.
    [[nodiscard]] static std::vector<std::string> GetLogCommands(float fSeconds);
    [[nodiscard]] static std::vector<std::string> GetUnlogCommands();
    // A job name that can be part of a file name: up to 20 bytes (none gives "_<serial>_UTC..."),
    // none of \ / : * ? " < > | or a control character, and neither "." nor "..".
    [[nodiscard]] static bool IsValidJobName(std::string_view sJobName);
    // "\Storage Card\Static Files\<job>_<4 serial digits>_UTCddmmyy_hhmmss_<n>.dat" with the local
    // time now; "" for a job name IsValidJobName refuses.
    [[nodiscard]] static std::string MakeStaticFileName(const std::string& sJobName, int32_t nSegment);

private:
    struct RecordingT {
        StaticMsgQueueC oQueue;
        platform::File oFile;  // used by the record thread only once it runs
        CriticalSectionC csOpenPath;
        std::wstring sOpenPath;  // the device path of oFile while it is open; guarded by csOpenPath
        std::atomic<bool> bFileOpen{false};
        std::atomic<bool> bSwitching{false};  // between the close of one segment and the next file
        std::atomic<bool> bFed{true};
        std::array<uint8_t, kHeaderSize> aHeader{};
        std::atomic<uint32_t> nSegmentTimer{0};
        std::atomic<bool> bThreadRuns{false};
        bool bThreadStarted = false;  // under the recorder lock
        // Set once a stop has let go of the recording; what the record thread does to the rest
        // of the system it does under this lock, and only while the flag is clear.
        CriticalSectionC csOwner;
        bool bReleased = false;  // guarded by csOwner
        BestPosParserC oPosParser;  // the header's position, parsed on the thread making the file
    };

    StaticHandlerC();

    // The first file, record thread and segment timer; recorder lock held. 1, 2 when the
    // settings could not be saved afterwards, or 0 after the failure has been reported and the
    // recording ended.
    int StartRecord();
    void OnWaitGpsTimer(uint32_t nTimerId);
    static void OnMinuteTimer(const std::shared_ptr<RecordingT>& pRec);
    void RecordThreadProc(const std::shared_ptr<RecordingT>& pRec);
    // Ends the record thread of the current recording and forgets the recording.
    void StopThread();
    // Takes the wait timer's id out under the recorder lock; the caller kills it after unlocking.
    uint32_t TakeWaitTimer();
    [[nodiscard]] std::shared_ptr<RecordingT> Current();
    // True once a stop has let go of that recording (its thread may have been detached).
    [[nodiscard]] static bool IsReleased(RecordingT& oRec);

    // The file operations, on the record thread (or the starter for the first file).
    int CreateStaticFile(RecordingT& oRec, const std::string& sJobName, int32_t nSegment);
    int WriteStaticData(RecordingT& oRec, const char* pData, size_t nLength);
    void FlashStaticFile(RecordingT& oRec);
    int CloseStaticFile(RecordingT& oRec);
    int NextSegment(RecordingT& oRec);
    static void SetOpenPath(RecordingT& oRec, const std::wstring& sPath);
    // Closes and removes the file a released recording made.
    static void DiscardStaticFile(RecordingT& oRec);
    static void KillSegmentTimer(RecordingT& oRec);
    static void GetPosition(RecordingT& oRec, double& dLatitude, double& dLongitude, float& fHeight);

    StaticConfigC& m_oSettings;
    std::atomic<uint8_t> m_bDataWritten{0};
    CriticalSectionC m_csRecorder;        // start, stop and the wait tick
    uint32_t m_nWaitTimer = 0;            // guarded by m_csRecorder
    platform::Thread m_oThread;           // guarded by m_csRecorder; its body owns a share of its recording
    CriticalSectionC m_csCurrent;         // the pointer below only
    std::shared_ptr<RecordingT> m_pCurrent;  // guarded by m_csCurrent
};
