#pragma once
// The GNSS board simulator: the peer on the far side of the board's serial lines. Its command
// port (board COM3, the library's "TTY2:") takes NovAtel ASCII commands and binary SOFTLOADDATA
// messages and answers each command with "<OK" or "<ERROR:..." followed by the "[COM3]" prompt;
// it sends the logs that were asked for at their rates, made from a fixed or slowly moving
// position with their CRC-32 and NMEA checksums. Its correction port (board COM1, "TTY4:")
// carries the RTCM 3 output of a fixed (base) board and swallows the corrections a rover gets.
// Board COM2 (the radio port) has no line here: logs sent to it go nowhere.
//
// Each port runs at its own line settings ("serialconfig" and "com" change them, after the
// "<OK"); while the far end of a line runs other settings, the board drops what arrives on it
// and what it sends arrives as garbage. Fault settings make it silent, noisy or a board that
// acknowledges but logs nothing. In replay mode it plays a recording of board output, one epoch
// per second, instead of making logs of its own, and still answers every command.
//
// One board thread owns all board state; it waits on the process clock, so a virtual clock
// drives it. Attach lines and set the replay before Start; SetFault may be called at any time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "sim/BoardLinkC.h"

namespace sim {

class BoardInputFramerC;
class BoardLogWriterC;
class BoardReplayC;
class SoftloadC;
struct BoardLogT;
struct BoardStateT;

enum class BOARD_FAULT {
    FAULT_NONE,
    FAULT_SILENT,   // reads and drops every command, sends nothing at all
    FAULT_NOISY,    // a line of junk bytes after every line or frame it sends
    FAULT_NO_LOGS,  // answers every command but sends no log
};

// Faults of the firmware loader, for the upgrade tests.
struct SoftloadFaultsT {
    bool bRefuseReset = false;       // SOFTLOADRESET answered with an error
    uint32_t nFailDataMessage = 0;   // the n-th data message (from 1) is refused; 0: none
    uint32_t nDataErrorId = 5;       // the response id of a refused binary data message
    bool bRefuseCommit = false;      // SOFTLOADCOMMIT answered with an error
    bool bNeverComplete = false;     // a commit stops at WRITING_FLASH
    std::string sCommitVerdict = "COMPLETE";  // the status a commit ends in
};

// What the firmware loader holds: its status, the data messages taken, whether a commit came
// and the image (from the lowest address written; gaps read 0xFF).
struct SoftloadReportT {
    std::string sStatus;
    uint32_t nDataMessages = 0;
    bool bCommitted = false;
    uint32_t nImageStart = 0;
    std::vector<uint8_t> vImage;
};

struct BoardSettingsT {
    double dLatDeg = 47.3765321;    // starting position, WGS84 degrees
    double dLonDeg = 8.5481234;
    double dHeightM = 408.250;      // above mean sea level
    double dUndulationM = 47.600;   // reported until "undulation" sets another
    double dNorthMps = 0.0;         // velocity of the antenna
    double dEastMps = 0.0;
    uint32_t nBaudRate = 115200;    // every port's rate at power-up (8 data bits, no parity)
    // The VERSIONA fields after the ';'.
    std::string sVersionBody =
        "1,GPSCARD,\"SIMRT2\",\"SIM00000001\",\"SIM-1.00\",\"OEM060700RN0000\",\"OEM060200RB0000\","
        "\"2026/Jan/01\",\"00:00:00\"";
};

class GnssBoardSimC final : public platform::SimSerialPeer {
public:
    explicit GnssBoardSimC(BoardSettingsT stSettings = {});
    ~GnssBoardSimC() override;  // stops the board thread
    GnssBoardSimC(const GnssBoardSimC&) = delete;
    GnssBoardSimC& operator=(const GnssBoardSimC&) = delete;

    // "TTY2:" becomes the command port, "TTY4:" the correction port; other names are printed
    // and left alone.
    void AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) override;
    // Board port nCom (1 correction, 3 command) on any link. Returns false for another number or
    // while the board runs.
    [[nodiscard]] bool AttachPort(int nCom, std::unique_ptr<BoardLinkC> pLink);
    // Plays sRecording instead of making logs. Returns false while the board runs or when the
    // recording holds no line to play.
    [[nodiscard]] bool SetReplay(std::string_view sRecording);
    void SetFault(BOARD_FAULT eFault);
    // Any time; a reset keeps them.
    void SetSoftloadFaults(const SoftloadFaultsT& stFaults);
    [[nodiscard]] SoftloadReportT SoftloadReport() const;
    // Binary messages dropped because their CRC failed.
    [[nodiscard]] uint32_t CrcFailures() const { return m_nCrcFailures.load(); }

    // Starts the board thread; false when it runs already or cannot start.
    [[nodiscard]] bool Start();
    void Stop();

private:
    enum class LOG_TRIGGER { TRIGGER_ONTIME, TRIGGER_ONCHANGED };
    struct SubscriptionT {
        int nCom;
        const BoardLogT* pLog;
        LOG_TRIGGER eTrigger;
        uint64_t nPeriodMs;
        uint64_t nNextMs;  // process clock, for TRIGGER_ONTIME
    };
    using WordsT = std::vector<std::string>;
    using HandlerFn = std::string (GnssBoardSimC::*)(const WordsT& vWords);
    struct CommandT {
        const char* pszVerb;
        HandlerFn pfnHandler;
    };
    static const CommandT s_aCommands[];

    void Run();
    [[nodiscard]] uint64_t NextDueMs() const;
    void ServiceInput();
    void RunDue(uint64_t nNowMs);

    void HandleLine(std::string_view sLine);
    void HandleFrame(std::string_view sFrame);
    void Send(int nCom, std::string_view sBytes, bool bLog);
    // nEpochMs: the process-clock time of a timed log's epoch, 0 for the present.
    void SendLog(int nCom, const BoardLogT& stLog, uint64_t nEpochMs = 0);
    [[nodiscard]] BoardStateT State(int nCom) const;
    void TruePosition(uint64_t nNowMs, double& dLat, double& dLon) const;

    // Command handlers: "" for "<OK", else the text after "<ERROR:".
    [[nodiscard]] std::string CmdLog(const WordsT& v);
    [[nodiscard]] std::string CmdUnlog(const WordsT& v);
    [[nodiscard]] std::string CmdUnlogAll(const WordsT& v);
    [[nodiscard]] std::string CmdSerialConfig(const WordsT& v);
    [[nodiscard]] std::string CmdInterfaceMode(const WordsT& v);
    [[nodiscard]] std::string CmdFix(const WordsT& v);
    [[nodiscard]] std::string CmdPosAve(const WordsT& v);
    [[nodiscard]] std::string CmdFReset(const WordsT& v);
    [[nodiscard]] std::string CmdEcutoff(const WordsT& v);
    [[nodiscard]] std::string CmdUndulation(const WordsT& v);
    [[nodiscard]] std::string CmdDgpsTxId(const WordsT& v);
    [[nodiscard]] std::string CmdNmeaTalker(const WordsT& v);
    [[nodiscard]] std::string CmdSystemWord(const WordsT& v);
    [[nodiscard]] std::string CmdLockout(const WordsT& v);
    [[nodiscard]] std::string CmdNoArgs(const WordsT& v);
    [[nodiscard]] std::string CmdSoftloadReset(const WordsT& v);
    [[nodiscard]] std::string CmdSoftloadSetup(const WordsT& v);
    [[nodiscard]] std::string CmdSoftloadData(const WordsT& v);
    [[nodiscard]] std::string CmdSoftloadSrec(const WordsT& v);
    [[nodiscard]] std::string CmdSoftloadCommit(const WordsT& v);
    void SoftloadChanged(bool bAfterReply);

    const BoardSettingsT m_stSettings;
    std::atomic<int> m_nFault{static_cast<int>(BOARD_FAULT::FAULT_NONE)};
    std::atomic<uint32_t> m_nCrcFailures{0};
    platform::Event m_oStop{true, false};
    platform::Thread m_oThread;

    // Board thread state (set up before Start):
    std::unique_ptr<BoardLinkC> m_apLinks[4];    // by board port number; 0 and 2 stay empty
    platform::SerialLineT m_astLine[4];
    std::unique_ptr<BoardInputFramerC> m_pFramer;
    std::unique_ptr<BoardLogWriterC> m_pWriter;
    std::unique_ptr<SoftloadC> m_pSoftload;
    std::unique_ptr<BoardReplayC> m_pReplay;     // null unless replaying
    std::vector<SubscriptionT> m_vSubscriptions;
    std::vector<std::pair<int, const BoardLogT*>> m_vAfterReply;  // logs that follow the current reply
    int m_nLineCom = 0;                          // port whose settings change after the reply
    platform::SerialLineT m_stNewLine;
    uint64_t m_nStartMs = 0;
    uint64_t m_nNextEpochMs = 0;                 // replay
    uint64_t m_nNextDrainMs = 0;                 // the correction port is not waited on before this
    uint64_t m_nPosAveEndMs = UINT64_MAX;
    bool m_bFixed = false;
    double m_dFixLat = 0.0, m_dFixLon = 0.0, m_dFixHeight = 0.0;
    double m_dCutoffDeg = 5.0;
    double m_dUndulationM;
    uint16_t m_nStationId = 0;
    uint32_t m_nNoise = 12345;                   // junk generator state
};

}  // namespace sim
