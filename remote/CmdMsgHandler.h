#pragma once
// The engine of the remote protocol: judges every queued sentence, finds its type in the command
// table, runs the query or set handler of that type and acknowledges. It also knows the client
// links by their PORT_ID and keeps the active periodic-output tasks that a repeated subscription
// is checked against.
//
// Threads: HandleMsg and the handlers run on the command queue's consumer thread; the links
// register themselves from their Init on the host's thread; sendAck and the lookups may be called
// from any thread. The task lists are guarded by their locks, taken in the order task-list lock,
// released-slot lock, free-slot lock. The singleton is created on first use and lives until the
// process ends.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/CriticalSectionC.h"
#include "common/StringC.h"
#include "gnss/BoardLinkState.h"
#include "platform/Event.h"
#include "platform/SystemTime.h"
#include "remote/CmdEntryT.h"
#include "remote/CmdTaskT.h"
#include "remote/LogRateListT.h"

class BoardOutputSinkC;
class BTComm;
class CoordTransConfigC;
class GPSDataCom2C;
class GPSDataComC;
class UARTComm;
class SerialLinkC;

// 1 while a firmware update runs (set by the update paths, never cleared before the restart);
// HandleMsg drops every sentence meanwhile. 0 at load.
extern std::atomic<uint8_t> gbUpgrading;
// Set while a CNF setting applies a work mode; the key monitor refuses the mode key meanwhile.
extern std::atomic<bool> gbCnfSetting;

class CmdMsgHandler {
public:
    static constexpr uint32_t kCmdTableSize = 55;
    static constexpr uint32_t kTaskPoolSize = 100;

    // The command table, one row per sentence type, searched in this order. Handlers of types
    // whose code is not part of the library yet are null, and such a type answers as a row
    // without a handler for the letter. Nothing in the library writes the rows.
    static CmdEntryT s_CmdTable[kCmdTableSize];

    // The singleton, created on first use.
    static CmdMsgHandler* getInstance();

    CmdMsgHandler(const CmdMsgHandler&) = delete;
    CmdMsgHandler& operator=(const CmdMsgHandler&) = delete;

    // Handles one queued sentence: nLength above 0 is the byte count of pData, below 0 (or 0) means
    // a zero-terminated text. Returns 1 when a handler ran or a repeated subscription was
    // acknowledged, otherwise 0 (dropped while gbUpgrading is set, too short, or rejected with an
    // acknowledgement to pSource).
    int HandleMsg(const char* pData, void* pSource, int nLength);
    // HandleMsg for an item of the command queue: bMute handles it without acknowledgement and
    // without storing its task; nSerialNumber above 0 is the row of a replayed stored task, which
    // the task keeps. Same result.
    int handleQueued(const char* pData, void* pSource, int nLength, bool bMute, int32_t nSerialNumber);

    // Splits a sentence into its letter, type and fields:
    //   $PQDUQ,POS,0,200*hh\r\n     letter 'Q' (last character of the head), type "POS",
    //                               fields "0" "200" (the text is cut before its first "*")
    // Empty fields between commas stay fields; a "," at the very end adds no field. Returns false
    // for fewer than 4 characters, fewer than two comma-separated pieces (sType stays empty), or a
    // "Q" or "S" sentence without a field (sType is already set).
    [[nodiscard]] static bool ParseMsg(std::string_view sText, char& cLetter, std::string& sType,
                                       std::vector<StringC>& vFields);

    // The row whose type equals pszType byte for byte; null for none or a null text.
    [[nodiscard]] static const CmdEntryT* findCmdByType(const char* pszType);
    [[nodiscard]] static const CmdEntryT* findCmdByType(std::string_view sType);
    // The row with that id; null for none.
    [[nodiscard]] static const CmdEntryT* findCmdById(uint32_t nId);

    // Runs the output function of the type's row on one item of board output. Returns 0 when
    // pszType or pData is null or nLength is below 1; 1 when the type has no row or its row no
    // output function; otherwise 1 when the output function returned non-zero, else 0.
    [[nodiscard]] int outputByType(const char* pszType, const char* pData, int nLength);

    // The PORT_ID of a source: PORT_BT for the Bluetooth link, PORT_UART for the UART link,
    // PORT_NTRIP for the NTRIP client, PORT_SOURCE for anything else (null included).
    [[nodiscard]] int getPortId(const void* pSource) const;
    // The source of a PORT_ID: the UART link for PORT_UART, the Bluetooth link for PORT_BT, the
    // NTRIP client for PORT_NTRIP, null for every other code.
    [[nodiscard]] void* getPortById(int nCode) const;

    // Sends "$PQDUR,ACK,<type>,<code>*hh\r\n" to the task's source: to the UART link, to the
    // Bluetooth link only while a device is connected to it, nowhere for any other source or while
    // muted.
    void sendAck(const CmdTaskT& oTask, int nCode);

    // Runs the query handler of the row with the task's id on a copy of the task. Returns 1 when it
    // ran, 0 when the row or its query handler is missing.
    [[nodiscard]] int runTaskQuery(const CmdTaskT& oTask);

    // Registration of the sources, from the links' Init and the NTRIP client.
    void setBTLink(BTComm* pLink);
    void setUARTLink(UARTComm* pLink);
    void setNtripLink(void* pNtrip);

    // Copies the task into a free pool record and appends that record to the active tasks.
    // Returns false (nothing registered) when no record is free.
    bool activateTask(const CmdTaskT& oTask);

    // ---- The board-command engine: commands to the GNSS board on "TTY2:" ----
    // Commands run one at a time under the single-command lock, batches under the batch lock
    // (lock order: batch, then single command); the rate operations take the task-list lock.

    // The links of the board, registered by their Init.
    void setCommGPS(GPSDataComC* pLink);
    void setCommGPS2(GPSDataCom2C* pLink);
    // The handler as the response packager's output sink.
    [[nodiscard]] BoardOutputSinkC* getBoardOutputSink();

    // Writes one command (nLength -1: zero-terminated) and waits up to 3000 ms for the reply, or
    // until the process's stop request is set. Returns an NVT_ACK_RESULT: 1 "<OK"; 2 "<ERROR:",
    // a failed write or no text; 0 no reply.
    [[nodiscard]] uint32_t sendGPSCommand(const char* pszCommand, int nLength);
    // The board's version line; asks the board ("log versiona once", up to 4000 ms) only while
    // none is captured. "" when none came.
    [[nodiscard]] std::string getVersion();
    // Writes "unlogall\r\n" without lock or wait. Returns the write's result (0 success, else the
    // link's failure code; 6 without a link).
    [[nodiscard]] int unlogAll();
    // Sends a command list as one batch, with retries (7 tries of everything but "freset"; none
    // and no further command once the stop request is set: result 0),
    // counting the subscribers of the periodic logs it carries (the static recording lists).
    // Returns 1 when every command that had to go was acknowledged (also for an empty list),
    // else the NVT_ACK_RESULT of the last command that failed.
    [[nodiscard]] int writeGPSComm(const std::vector<std::string>& vCommands);
    // The same for a list of the rate operations: its commands are not counted; its subscriber
    // change is applied once the whole batch was acknowledged. Result as above.
    [[nodiscard]] int writeGPSComm(const LogRateListT& oList);
    // 2 for an empty text, else writeGPSComm of a list holding only that command.
    [[nodiscard]] int sendCommandList(const std::string& sCommand);
    // Sends the stored periodic log command of every subscribed board log again (after the board
    // firmware loader's "unlogall" when its reset was refused). Takes the batch lock.
    void resendLogCommands();
    // The current-period cell of a board log ("bestposa" serves POS, TPV and RTD): the period now
    // requested from the board, 0 while nothing is. The reference stays valid.
    [[nodiscard]] float& logPeriodCell(const char* pszBoardLog);
    // A new subscription: sets the task's period and decimation and, when the common period of
    // the log changes, adds its "log" command to oList and sets the decimation of every active
    // task of that log. Returns 1, or 0 (nothing changed) for a rate code outside 0 to 26.
    [[nodiscard]] int addLogRate(CmdTaskT& oTask, float& fCurrent, LogRateListT& oList);
    // A subscriber leaves: removes its task and adds to oList the "log" command of the new common
    // period, or "unlog" when no subscriber of the log is left. Returns the number of commands.
    [[nodiscard]] int updateLogRate(CmdTaskT& oTask, float& fCurrent, LogRateListT& oList);
    // A one-shot query: registers the one-shot task, sends the list and waits up to 10000 ms for
    // the answer, which the output function has sent; acknowledges 8 when the batch failed, 11
    // when no answer came. Returns 0.
    int waitImmediateResponse(const CmdTaskT& oTask, const std::vector<std::string>& vCommands);
    // The static recorder's log list at fInterval seconds, or its unlog list, through
    // writeGPSComm. Result as writeGPSComm's.
    [[nodiscard]] int SendNovatelStaticLog(float fInterval);
    [[nodiscard]] int SendNovatelStaticUnlog();
    // Clears the POS LED and resets every almanac and ephemeris of the board.
    void resetAlmanacEphemeris();
    // The board's own position (degrees, degrees, metres) from the cached BESTPOSA line; a base is
    // switched to "fix none" meanwhile and fixed back at its stored position. Returns 1 when a
    // position with a coordinate other than 0 was read, else 0.
    [[nodiscard]] int getPosition(double& dLatitude, double& dLongitude, double& dHeight);
    // Reads the position into the base settings, fixes the board there and saves them.
    void fixPosition();

    // ---- Active tasks and board output ----
    // Registers a task (a query with rate 200 as a one-shot task; rate 0 removes). Returns 0 for
    // a task of a kind that is never registered, else 1.
    int addTask(const CmdTaskT& oTask);
    // Removes the first matching active task (its record waits among the released slots until
    // the next board line). Returns 1.
    int removeTask(const CmdTaskT& oTask);
    // Copies of the active tasks with the key of that id and letter, in registration order
    // (internal ones, selector 4, only for the letter 'I'), taken under the task-list lock so
    // that no record is read while another thread recycles it. Returns the count.
    int findTasksByKey(uint32_t nId, char cLetter, std::vector<CmdTaskT>& vOut);
    // Delivers one output of row nId: to the first one-shot task alone (removed, pEvent set), or
    // else to every periodic task by its decimation. Returns 0.
    int outputToTasks(uint32_t nId, const char* pszText, platform::Event* pEvent);
    // The answer event of a one-shot query of row nId: "GPS_ACK_POS" (1), "GPS_ACK_GGA" (3),
    // "GPS_ACK_ZDA" (5), "GPS_ACK" otherwise.
    [[nodiscard]] platform::Event* getAckEvent(uint32_t nId);
    // Writes data to the task's output link by its selector. Returns 0.
    int sendToPort(const CmdTaskT& oTask, const char* pData, int nLength);
    // Routes one text item of board output to the output function of its type's row. Returns 1
    // when that function returned non-zero or the row has none, 0 for no text or no type.
    int handleGPSResponse(const char* pszText);
    // Copies of the last "#BESTPOSA" line and ZDA sentence ("" when none); the setters are for
    // the output function that caches them.
    [[nodiscard]] std::string getLastPOS();
    [[nodiscard]] std::string getLastZDA();
    void setLastPOS(const std::string& sLine);
    void setLastZDA(const std::string& sSentence);

    // ---- Tasks, periodic outputs, and the position and NMEA queries ----
    // Acknowledges 0 and registers the task when nBoardResult is 1 (the board took every
    // command), acknowledges 13 and registers nothing otherwise.
    void addTaskAndAck(const CmdTaskT& oTask, int nBoardResult);
    // True when addTask could register the task: it would overwrite an active task, or a pool
    // record is free. Handlers ask before any board command, so that a full pool changes nothing.
    [[nodiscard]] bool canRegister(const CmdTaskT& oTask);
    // The board's bring-up, the last step of the system's Start: silences the board, waits for
    // its acknowledgement without limit (baud check every 240 passes, reset every 480), reads its
    // version, sends the fixed settings, replays the stored tasks, resumes static recording and
    // queues the CNF setting of the stored work mode. Returns at once, without the later steps,
    // when the process's stop request is set at one of its waits.
    void startGPSBoard();
    // At start-up: queues the internal subscriptions that keep the cached board outputs current
    // (selector 4, no output to any link), then the stored client subscriptions of HCX_Task on
    // their links, and returns. The command queue's consumer handles them in that order, muted
    // (each item carries its mute): no acknowledgement, nothing stored again, each replayed task
    // keeps the serial number of its row.
    void recoveryTasks();
    // A copy of the last GGA text, without checksum ("" when none).
    [[nodiscard]] std::string getLastGGA();
    // The UTC date and time of the last cached ZDA sentence; every member 0 when there is none
    // or it is shorter than 32 characters.
    void getZDA(platform::SystemTimeT& stTime);
    // Sets the system clock from a ZDA sentence ("$GPZDA,hhmmss.ss,dd,mm,yyyy,..."), once per
    // run: after the first call that set it, later sentences leave the clock alone. Sentences
    // shorter than 32 characters are ignored; a refused time is tried again with the next one.
    void setSystemTimeFromZDA(const std::string& sSentence);

    // Query handlers of the command table; each answers its client itself (an answer or an
    // acknowledgement) and returns 0.
    int queryPOS(CmdTaskT* pTask);
    int queryTPV(CmdTaskT* pTask);
    int queryGGA(CmdTaskT* pTask);
    int queryGGALONG(CmdTaskT* pTask);
    int queryZDA(CmdTaskT* pTask);
    // ALM, GLL, GSA, GSV, VTG, RMC, GRS, GST, HDT and RMB.
    int queryNMEA(CmdTaskT* pTask);
    int queryRAW(CmdTaskT* pTask);
    int queryDOP(CmdTaskT* pTask);
    int queryRTD(CmdTaskT* pTask);
    int queryRTP(CmdTaskT* pTask);

    // Status reports: the MSG query subscribes (rate 201, stored) or ends (rate 0) a client's
    // subscription; sendMSG sends "$PQDUR,MSG,2,1,<local time>,<date>,<text>" to every subscriber
    // and prints it. Any thread may call sendMSG; a text too long for the 512-byte report is cut.
    // pFailedLink: the link whose failure the text reports (the caster link's NtripCommC); the
    // report is not sent over that link. Both return 0.
    int queryMSG(CmdTaskT* pTask);
    int sendMSG(std::string_view sText, const void* pFailedLink = nullptr);

    // The receiver settings: each query answers with its "$PQDUR" sentence, each setting changes
    // and saves its record, sends its board commands and acknowledges (STP, TRR and INT kinds
    // other than 3 and 4 never answer). All return 0.
    int queryCNF(CmdTaskT* pTask);
    int setCNF(CmdTaskT* pTask);
    int queryRTK(CmdTaskT* pTask);
    int setRTK(CmdTaskT* pTask);
    int queryAHT(CmdTaskT* pTask);
    int setAHT(CmdTaskT* pTask);
    int queryCUT(CmdTaskT* pTask);
    int setCUT(CmdTaskT* pTask);
    int setCFG(CmdTaskT* pTask);
    int setINT(CmdTaskT* pTask);
    int queryDYN(CmdTaskT* pTask);
    int setSTP(CmdTaskT* pTask);
    int queryAMG(CmdTaskT* pTask);
    int setAMG(CmdTaskT* pTask);

    // Static recording. The LOG query answers the settings; the LOG setting starts a recording
    // (registering the LOG setting task that feeds it) or, with interval 0, ends it. Both return 0.
    int queryLOG(CmdTaskT* pTask);
    int setLOG(CmdTaskT* pTask);
    // Removes the LOG setting task and sends the unlog list; writeGPSComm's result.
    int endStaticLog();
    // True while a LOG setting task (a client's or the resumed recording's) is registered.
    [[nodiscard]] bool hasLogSettingTask();
    // The static key action: starts or ends a recording with fixed settings by queueing canned
    // sentences (startStatic, stopStatic), then beeps 3 or 4. Runs on the key thread.
    void toggleStatic();
    void startStatic();
    void stopStatic();
    int setSWI(CmdTaskT* pTask);
    int setTRR(CmdTaskT* pTask);
    // Device status and control: keys, MBS number, LEDs, memory, power, battery, self tests,
    // identity and versions; PRT, PDO and ONF answer nothing.
    int queryKEY(CmdTaskT* pTask);
    int queryMBS(CmdTaskT* pTask);
    int setLED(CmdTaskT* pTask);
    int queryMST(CmdTaskT* pTask);
    int setPWR(CmdTaskT* pTask);
    int queryBAT(CmdTaskT* pTask);
    int queryTST(CmdTaskT* pTask);
    int queryINF(CmdTaskT* pTask);
    int queryPRT(CmdTaskT* pTask);
    int setPDO(CmdTaskT* pTask);
    int setONF(CmdTaskT* pTask);

    // File transfer and updates: DIR lists a folder of a drive, DLF answers one chunk of a file,
    // ULF gathers the chunks of an upload and writes the file at its last chunk, DEL deletes a
    // file; LOD installs an upload file from "\Storage Card\System\", PRE upgrades the board's
    // firmware from an S-record file there (or, with 0, prepares an upgrade from outside), FMT
    // deletes the settings, formats the card or clears the settings tables. Every client path
    // stays inside the folder the handler builds for it. LOD, PRE and a successful FMT end by
    // restarting or powering off the device. All return 0.
    int queryDIR(CmdTaskT* pTask);
    int queryDLF(CmdTaskT* pTask);
    int setULF(CmdTaskT* pTask);
    int setDEL(CmdTaskT* pTask);
    int setLOD(CmdTaskT* pTask);
    int setPRE(CmdTaskT* pTask);
    int setFMT(CmdTaskT* pTask);

    // The correction links: the GSM settings and NTRIP account (NET setting), the caster's
    // address (PRT setting), the source table and mountpoint details (NET query), connecting and
    // disconnecting (CTL), the radio's name and channel (DCT), the data ports' line settings
    // (DCF) and the caster's coordinate transformation (CTM). All return 0.
    int queryNET(CmdTaskT* pTask);
    int setNET(CmdTaskT* pTask);
    int setPRT(CmdTaskT* pTask);
    int queryCTL(CmdTaskT* pTask);
    int setCTL(CmdTaskT* pTask);
    int queryDCT(CmdTaskT* pTask);
    int setDCT(CmdTaskT* pTask);
    int queryDCF(CmdTaskT* pTask);
    int setDCF(CmdTaskT* pTask);
    int queryCTM(CmdTaskT* pTask);
    // The NTRIP worker's answer to the last NET query: code 0 with a text sends "$PQDUR,NET,"
    // and the text, anything else "$PQDUR,ACK,NET,<code>". sendToPort's result. Any thread.
    int replyNET(int nCode, const std::string& sText);
    // Acknowledges the last CTL setting with the code, to the link that sent it. Any thread.
    // Returns 0.
    int replyCTL(int nCode);
    // Delivers a decoded transformation (kind 1 datum, 2 projection) to every CTM task: 0 when a
    // sentence was built and delivered, -1 for no record. Runs on the TCP receive thread.
    int notifyCTM(int nKind, const CoordTransConfigC* pRecord);
    // The CTM sentence of the kind from the record, with checksum and line end: 1, or 0 for no
    // record (sOut is then left alone) or a kind other than 1 and 2.
    [[nodiscard]] static int buildCTM(int nKind, const CoordTransConfigC* pRecord, std::string& sOut);
    // 1 when work mode nWorkMode is set up for NTRIP: its link is the caster (RtkPort 100) and its
    // net settings have IP, mountpoint, user and password and a port; bAutoConnect is then its
    // AutoConnect. Else 0.
    [[nodiscard]] int isNtripConfigured(int nWorkMode, bool& bAutoConnect);

    // Output functions of the command table, run on the packager's dispatch thread for every
    // item of board output of their row. The text outputs take a zero-terminated text (nLength
    // is ignored) and return -1 for none, else 0; outputLOG and outputRAW take binary blocks.
    // The board's own lines ("#BESTPOSA", NMEA sentences) are delivered as they are; texts
    // without a checksum are closed with "*hh\r\n" first.
    int outputSentence(const char* pData, int nLength);
    int outputGGA(const char* pData, int nLength);
    int outputGGALONG(const char* pData, int nLength);
    int outputTPV(const char* pData, int nLength);
    int outputRTD(const char* pData, int nLength);
    int outputRTP(const char* pData, int nLength);
    int outputDOP(const char* pData, int nLength);
    int outputTST(const char* pData, int nLength);
    // Hands the block to the static recorder while a LOG setting task is active. Returns 0.
    int outputLOG(const char* pData, int nLength);
    // Delivers the block to every periodic RAW task by its decimation. Returns -1 for no data,
    // else 0.
    int outputRAW(const char* pData, int nLength);
    // The bytes the upload has gathered since its chunk 1: 0 when none is open, it failed or it
    // ended. Command consumer only.
    [[nodiscard]] size_t uploadBytesGathered() const { return m_vUpload.size(); }

private:
    // One command with the batch writer's retries; returns its last NVT_ACK_RESULT.
    [[nodiscard]] uint32_t sendWithRetries(const std::string& sCommand);
    // The batch writer; bCount: count the periodic logs of the list.
    [[nodiscard]] int writeBatch(const std::vector<std::string>& vCommands, bool bCount,
                                 const std::string& sBoardLog, int32_t nSubscriberChange);
    // With the task-list lock held: sets the decimation of every periodic task of the log.
    void setLogDecimationsLocked(const char* pszBoardLog, float fPeriod);
    // With the task-list lock held: the first active task that oTask would overwrite or remove.
    [[nodiscard]] CmdTaskT* findActiveLocked(const CmdTaskT& oTask, bool bAnySource);
    [[nodiscard]] int getPositionInto(double& dLatitude, double& dLongitude, double& dHeight, bool bIntoBase);
    void saveTask(const CmdTaskT& oTask);
    void recycleReleasedSlots();

    CriticalSectionC m_csCommand;  // the single-command lock
    // A LOG setting and the static resume at start, one at a time; held across their board
    // commands and the recorder's start and stop.
    CriticalSectionC m_csStaticSetting;
    CriticalSectionC m_csBatch;    // the batch lock; guards the two maps below
    std::map<std::string, int32_t> m_mapLogSubscribers;  // board log -> subscribers
    std::map<std::string, std::string> m_mapLogCommands;  // board log -> stored periodic command
    std::map<std::string, float> m_mapLogPeriods;          // guarded by m_csTaskList
    std::atomic<GPSDataComC*> m_pCommGPS{nullptr};
    std::atomic<GPSDataCom2C*> m_pCommGPS2{nullptr};
    const std::shared_ptr<platform::Event> m_hNvtAck = platform::Event::OpenNamed(NVT_ACK_EVENT, true, false);
    const std::shared_ptr<platform::Event> m_hNvtGetVerAck =
        platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false);
    const std::shared_ptr<platform::Event> m_hNvtStartAck =
        platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false);
    const std::shared_ptr<platform::Event> m_hGpsAck = platform::Event::OpenNamed("GPS_ACK", true, false);
    const std::shared_ptr<platform::Event> m_hGpsAckZda = platform::Event::OpenNamed("GPS_ACK_ZDA", true, false);
    const std::shared_ptr<platform::Event> m_hGpsAckPos = platform::Event::OpenNamed("GPS_ACK_POS", true, false);
    const std::shared_ptr<platform::Event> m_hGpsAckGga = platform::Event::OpenNamed("GPS_ACK_GGA", true, false);
    std::vector<int32_t> m_vReleasedSlots;  // removed tasks' pool indexes, not yet reusable
    CriticalSectionC m_csReleasedSlots;     // guards m_vReleasedSlots
    int32_t m_nLastSerialNumber = 0;        // guarded by m_csTaskList
    CriticalSectionC m_csPos;
    std::string m_sLastPos;  // guarded by m_csPos
    CriticalSectionC m_csZda;
    std::string m_sLastZda;  // guarded by m_csZda
    // The clock was set from a ZDA sentence; guarded by m_csZda.
    bool m_bSystemTimeSet = false;

    // A subscription query of a row whose board log runs at the common period of its
    // subscribers (POS, TPV, GGA, GGALONG, ZDA, RTD): rate 0 leaves, a period code joins.
    void subscribeLogRate(CmdTaskT& oTask);
    // True when an active task is the one that oTask overwrites or ends (same key and selector,
    // and the same source for selector 0).
    [[nodiscard]] bool hasSubscription(const CmdTaskT& oTask);
    // Sends the board commands of a query handler; bSubscribed: hasSubscription before the
    // handler changed anything. Counted by the batch writer for a new subscriber or a leaving
    // one, uncounted for a query that replaces its own subscription (the board is then asked
    // again, but the subscriber was counted when it joined); a rate-0 query that ends nothing
    // sends nothing and returns 1, so it changes no count and no other link's output. Result as
    // writeGPSComm's.
    [[nodiscard]] int writeTaskCommands(const CmdTaskT& oTask, const std::vector<std::string>& vCommands,
                                        bool bSubscribed);
    // A one-shot query of a board log: the pool check, then waitImmediateResponse with
    // "log <name> once".
    void queryOnce(const CmdTaskT& oTask, const std::string& sBoardLog);
    // The RTP one-shot: registers the one-shot task, then asks the board for its reference
    // station once; ACK 0 and then the answer (an answer that overtakes the acknowledgement is
    // held for it), or ACK 13 and the task removed. The consumer does not wait for the answer:
    // without one within 10000 ms of the acknowledgement the task is removed (printed) by a
    // timer, or by the next RTP one-shot when no timer could be set.
    void queryRefStationOnce(const CmdTaskT& oTask);
    // With m_csHeldRtp held: the task's answer is awaited from now on (a wait of the same client
    // is replaced).
    void awaitRefStationLocked(const CmdTaskT& oOneShot);
    // With m_csHeldRtp held: the task's answer came, its wait ends.
    void endRefStationWaitLocked(const CmdTaskT& oOneShot);
    // Frees the tasks of the waits that are 10000 ms old.
    void freeExpiredRefStationWaits();
    // The timer of a wait fired: frees its task unless the answer came, and kills the timer.
    void freeUnansweredRefStation(uint32_t nTimerId);
    // With m_csHeldRtp held: removes the unanswered one-shot task (printed).
    void freeRefStationTask(const CmdTaskT& oOneShot);
    // Delivers one output to the tasks of row nId as outputToTasks does; nLength -1 for a text.
    int deliverToTasks(uint32_t nId, const char* pData, int nLength, platform::Event* pEvent);
    // Closes a text with its checksum unless it carries one, keeps the closed text in *pCache
    // under pCacheLock (when given) and delivers it to row nId. Returns -1 for no text, else 0.
    int outputClosed(uint32_t nId, const char* pszText, CriticalSectionC* pCacheLock, std::string* pCache);
    // The bring-up's steps; false when the stop request ended them.
    [[nodiscard]] bool awaitBoardAck(GPSDataComC* pLink);
    [[nodiscard]] bool readBoardVersion(GPSDataComC* pLink);
    [[nodiscard]] bool askVersionOnce(GPSDataComC* pLink);
    void resumeStaticRecording();
    // Waits for oEvent or the stop request: true when oEvent came; bStop when the stop did.
    [[nodiscard]] static bool waitOrStop(platform::Event& oEvent, uint32_t nTimeoutMs, bool& bStop);
    // A settings query of the form "0,200" with at least nMinFields fields.
    [[nodiscard]] static bool isSettingsQuery(const CmdTaskT& oTask, size_t nMinFields);
    // The acknowledgement of a setting that configures the board and saves to the store: 13
    // when the board did not take its commands (nBoardResult not 1), else 8 when the save failed
    // (nSaved not 1), else 0. A setting without a board part passes 1.
    [[nodiscard]] static int settingAck(int nBoardResult, int nSaved);
    // A stored task replayed at start whose text is refused (its form, a NUL, its checksum, a
    // control byte, its type, its selector or a rate that is not a whole number) would be refused
    // at every start: its row is deleted, with one debug line, and true returned. False for any
    // other task, whose row stays. A refusal for the state of the device removes nothing.
    bool forgetRefusedStoredTask(const CmdTaskT& oTask);
    // The refusal of a sentence before its handler runs: forgetRefusedStoredTask, then sendAck.
    void refuseSentence(const CmdTaskT& oTask, int nCode);
    // HandleMsg with the task's serial number preset (a replayed stored task, 0 otherwise).
    int handleSentence(const char* pData, void* pSource, int nLength, int32_t nSerialNumber);
    // The type of a GGA sentence from its time and latitude fields: GGALONG when the latitude
    // carries more than four decimals (or, without ".", has five characters or more); a sentence
    // without latitude (no fix) is typed GGA for the first line of its epoch, GGALONG for the
    // second and "" (dropped) after that.
    [[nodiscard]] std::string ggaType(std::string_view sTime, std::string_view sLatitude);

    CriticalSectionC m_csGga;
    std::string m_sLastGga;  // guarded by m_csGga
    CriticalSectionC m_csTpv;
    std::string m_sLastTpv;  // guarded by m_csTpv
    CriticalSectionC m_csRtd;
    std::string m_sLastRtd;  // guarded by m_csRtd
    // While an RTP one-shot waits for its acknowledgement, its answer is held here instead of
    // being sent; both guarded by m_csHeldRtp, which is taken before the task-list lock.
    CriticalSectionC m_csHeldRtp;
    bool m_bHoldRtp = false;
    std::string m_sHeldRtp;
    // An RTP one-shot waiting for its answer: the timer that gives up on it (0 when none could
    // be set), when it was acknowledged, and its task.
    struct RtpWaitT {
        uint32_t nTimer;
        uint64_t nSinceMs;
        CmdTaskT oOneShot;
    };
    std::vector<RtpWaitT> m_vRtpWaits;  // guarded by m_csHeldRtp
    // Time fields of the last no-fix epoch delivered as GGA and as GGALONG; packager thread only.
    std::string m_sNoFixGgaTime;
    std::string m_sNoFixGgaLongTime;
    // Set while the consumer handles a muted item: no acknowledgement, nothing stored.
    static thread_local bool s_bMute;

    // The one download of the whole system (DLF): the file's bytes from chunk 1 to the last
    // chunk, the number of chunks, the last chunk's length, and the path field and link of its
    // chunk 1 (a later chunk must name the same and come from there). The one upload (ULF): the
    // bytes gathered since chunk 1, its number of chunks, the chunk number it waits for next (past
    // the number of chunks once the last chunk ended it) and the link of its chunk 1, and whether
    // a refused chunk failed it (then nothing is appended until the next chunk 1). Used by the
    // command consumer only.
    std::vector<uint8_t> m_vDownload;
    bool m_bDownloadHeld = false;
    int32_t m_nDownloadChunks = 0;
    int32_t m_nDownloadLast = 0;
    std::string m_sDownloadPath;
    void* m_pDownloadSource = nullptr;
    std::vector<uint8_t> m_vUpload;
    bool m_bUploadFailed = false;
    int32_t m_nUploadChunks = 0;
    int64_t m_nUploadNext = 0;  // wide enough for the number after any chunk number
    void* m_pUploadSource = nullptr;
    // The last chunk of an upload: writes the gathered bytes to sPath, which must not exist yet,
    // and answers 0; answers 9 without writing when the path was refused (bPathAccepted false), a
    // chunk failed the upload, or the file cannot be created or written (a file the failed write
    // created is removed). The upload then ends.
    void finishUpload(const CmdTaskT& oTask, const std::wstring& sPath, bool bPathAccepted);

    // The correction-link handlers' state. The CTL sender is the source of the last CTL setting;
    // the kept NET request a copy of the last NET query (guarded by m_csNetRequest, copied
    // whole before it is answered). The unchanged flags: the caster's address, port, automatic
    // connection and the APN, and the account and protocol, have not changed since the last
    // connection start, so a CTL connect while corrections flow needs no new connection.
    std::atomic<void*> m_pCtlSender{nullptr};
    CriticalSectionC m_csNetRequest;
    CmdTaskT m_oNetRequest;
    std::atomic<bool> m_bCasterUnchanged{true};
    std::atomic<bool> m_bAccountUnchanged{true};

private:
    CmdMsgHandler();

    // True when an active task has the selector, rate, source and key of oTask.
    [[nodiscard]] bool isRepeatedSubscription(const CmdTaskT& oTask);
    [[nodiscard]] void* btSource() const;
    [[nodiscard]] void* uartSource() const;

    CmdTaskT* const m_pTaskPool;        // the process-wide pool of kTaskPoolSize records
    std::vector<int32_t> m_vFreeSlots;  // free pool indexes, taken from the end
    CriticalSectionC m_csFreeSlots;     // guards m_vFreeSlots
    std::list<int32_t> m_lstActiveTasks;  // pool indexes of the registered tasks, in order
    CriticalSectionC m_csTaskList;        // the task-list lock; guards m_lstActiveTasks and their records

    std::atomic<BTComm*> m_pBTComm{nullptr};
    std::atomic<UARTComm*> m_pUARTComm{nullptr};
    std::atomic<void*> m_pNtripComm{nullptr};
};
