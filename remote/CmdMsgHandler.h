#pragma once
// The engine of the remote protocol: judges every queued sentence, finds its type in the command
// table, runs the query or set handler of that type and acknowledges. It also knows the client
// links by their PORT_ID and keeps the active periodic-output tasks that a repeated subscription
// is checked against.
//
// Threads: HandleMsg and the handlers run on the command queue's consumer thread; the links
// register themselves from their Init on the host's thread; sendAck and the lookups may be called
// from any thread. The task lists are guarded by their locks, taken in the order task-list lock,
// free-slot lock. The singleton is created on first use and lives until the process ends.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "common/CriticalSectionC.h"
#include "common/StringC.h"
#include "remote/CmdEntryT.h"
#include "remote/CmdTaskT.h"

class BTComm;
class UARTComm;
class SerialLinkC;

// 1 while a firmware update runs (set by the update paths, never cleared before the restart);
// HandleMsg drops every sentence meanwhile. 0 at load.
extern std::atomic<uint8_t> gbUpgrading;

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
    std::atomic<bool> m_bMute{false};  // while set, no acknowledgement is sent
};
