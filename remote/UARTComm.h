#pragma once
// The serial-cable link: the port "TTY3:". Its reader thread frames the client's sentences into
// the command queue, one pass after the other; on a port that did not open it pauses between
// tries.
//
// Threads: Init, Start and Stop run on the host's thread; the reader thread alone reads the port
// and owns the receive buffer and framer; any thread writes through the SerialLinkC write path.
// The flags are atomics. The singleton is never destroyed.

#include <atomic>
#include <vector>

#include "common/SerialLinkC.h"
#include "common/SplitBuffer.h"
#include "platform/Event.h"
#include "remote/SentenceFramerC.h"

class UARTComm : public SerialLinkC {
public:
    // The singleton, created on first use.
    static UARTComm* getInstance();
    ~UARTComm() override;

    // Once: creates the port object for "TTY3:" (not opened) and registers the link with
    // CmdMsgHandler. Always true.
    bool Init() override;
    // On an initialised link that is not started: opens the port and starts the reader (also when
    // the open failed; it then idles). Returns the started flag: true while the port is open.
    bool Start() override;
    // On a started link: ends the reader and closes the port. Always true.
    bool Stop() override;

    // One framing pass: reads the port, frames what arrived and pushes every whole sentence into
    // the command queue with this link as its source, printing each. Reader thread only.
    void readComProcess();

    [[nodiscard]] bool isStarted() const { return m_bStarted.load(); }

private:
    UARTComm();
    // Starts the reader when there is none.
    void startThread();
    void ComThreadProc();

    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bInitialised{false};
    platform::Event m_oStopEvent{true, false};  // set by Stop; ends the reader's pause on a closed port
    SentenceFramerC m_oFramer{"UARTComm"};      // reader thread only
    std::vector<ByteRangeT> m_vSentences;       // reader thread only; reserved for a whole pass
};
