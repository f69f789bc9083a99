#pragma once
// The command queue: producers (the Bluetooth and UART framers, board bring-up, key actions, the
// NTRIP client, handlers queuing a follow-up) push a sentence with its source into one
// process-wide ring of 256 items; the consumer thread takes them out and hands each to
// CmdMsgHandler::HandleMsg. The ring copies every sentence, so a producer may reuse its buffer as
// soon as the push returns. A source (a client link, the NTRIP client) alone may fill the whole
// ring; while another source holds items, each holds at most half of it, and a few spare slots
// beyond the ring take the item of a source that holds none, so that an idle link's one-shot finds
// room while another link fills the ring. The sources take turns: the oldest item is taken, unless
// it comes from the source taken last while another source's item waits, so that one link's flood
// delays the other link by one sentence at most. Each source's items keep their order.
//
// Threads: any thread pushes; the one consumer thread fetches. The ring, its count and indexes
// are guarded by the dispatcher lock, held for one copy at most. The named manual-reset event
// "dispatch_buffer" is set while items wait. The singleton and its consumer live until the
// process ends.

#include <cstdint>
#include <memory>

#include "common/CriticalSectionC.h"
#include "platform/Event.h"
#include "platform/Thread.h"

// One queued sentence.
struct tCmdItem {
    static constexpr uint32_t kInlineBytes = 2048;
    char* pData = nullptr;   // acBuffer, or a heap block owned by the item; null marks a free slot
    int32_t nLength = -1;    // byte count of a binary sentence; below 0 for a zero-terminated text
    void* pSource = nullptr;  // the link it came from, the NTRIP client, or null for an internal one
    bool bMute = false;        // handled without acknowledgement and without storing the task
    int32_t nSerialNumber = 0;  // a replayed stored task: the number of its row; 0 otherwise
    char acBuffer[kInlineBytes];
};

class HCXCmdDispatcherC {
public:
    static constexpr int32_t kRingSize = 256;

    // The singleton, created on first use.
    static HCXCmdDispatcherC* getInstance();

    HCXCmdDispatcherC(const HCXCmdDispatcherC&) = delete;
    HCXCmdDispatcherC& operator=(const HCXCmdDispatcherC&) = delete;

    // Queues a copy of the sentence: a text (nLength below 0) of fewer than 2048 characters or a
    // binary of at most 2048 bytes inline, anything larger in a heap block. Returns 1 when queued,
    // 0 when the ring is full (for a source that holds no item: the spare slots too) or the source
    // (not null) holds half of the ring while another source holds items; what the ring holds is
    // never dropped. Printed: the full ring every time for an internal sentence (null source), and one line per
    // burst for a source whose sentences are dropped, until the ring holds none of its items. The
    // event is set anyway so that the consumer drains it.
    // bMute and nSerialNumber travel with the item to the handler (the start-up replays).
    [[nodiscard]] int pushToBuffer(const char* pData, void* pSource, int32_t nLength, bool bMute = false,
                                   int32_t nSerialNumber = 0);

    // Waits until items wait, then moves the next in turn into oItem (whose pData points to its own
    // acBuffer or to the heap block the caller now owns). oItem.pData stays as it was (the caller
    // clears it first) when nothing could be taken. Before Start there is no event to wait for,
    // and it takes what is there at once.
    void fetchData(tCmdItem& oItem);

    // Opens the event "dispatch_buffer", resets it and starts the consumer thread, printing
    // "HCXCmdDispatcher::m_hThread=%d\n". Only the first call does this: one consumer handles every
    // sentence, in order.
    void Start();
    // True while the consumer thread runs (after a Start whose thread could be created).
    [[nodiscard]] bool IsConsumerRunning();

private:
    HCXCmdDispatcherC() = default;
    // The consumer loop; never returns.
    void DispatchThreadProc();

    std::unique_ptr<platform::Thread> m_hThread;   // the consumer; guarded by m_csRing
    std::shared_ptr<platform::Event> m_hEvent;     // "dispatch_buffer"; null before Start; guarded by m_csRing
    CriticalSectionC m_csRing;                     // guards the ring, its count and indexes
};
