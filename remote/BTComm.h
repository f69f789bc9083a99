#pragma once
// The Bluetooth link: the serial port "COM8:" behind the Bluetooth module, whose power switch is
// "BTM1:". Its reader thread frames the client's sentences into the command queue and follows the
// carrier (receive-line signal), which is up while a remote device is connected; the connected
// flag decides whether acknowledgements and outputs are written to this link. It drives the
// Bluetooth LED, and its first Start starts the command queue's consumer.
//
// Threads: Init, Start and Stop run on the host's thread; the reader thread alone reads the port
// and owns the receive buffer and framer; the notify thread waits for "BLUETOOTH_NOTIFY_0"; any
// thread writes through the SerialLinkC write path. The flags are atomics. The singleton is
// never destroyed.

#include <atomic>
#include <memory>
#include <vector>

#include "common/SerialLinkC.h"
#include "common/SplitBuffer.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "remote/SentenceFramerC.h"

class DisplayMgr;

class BTComm : public SerialLinkC {
public:
    // The singleton, created on first use.
    static BTComm* getInstance();
    ~BTComm() override;

    // Once: creates the port object for "COM8:" (not opened), registers the link with
    // CmdMsgHandler, opens "BTM1:" and powers the module on. True when the module was powered;
    // false (printed) when "BTM1:" did not open or refused power-on. Later calls: true.
    bool Init() override;
    // On an initialised link: starts the command queue's consumer (the first time only) and, when
    // not started, opens the port and starts the reader and notify threads. Returns the started
    // flag (false before Init or when "COM8:" did not open).
    bool Start() override;
    // On a started link: ends the reader and closes the port; the notify thread and the queue's
    // consumer go on. Always true.
    bool Stop() override;

    // One framing pass: reads the port, frames what arrived and pushes every whole sentence into
    // the command queue with this link as its source. Reader thread only.
    void readComProcess();

    // A remote device holds the carrier, as last reported while the reader ran.
    [[nodiscard]] bool isConnected() const { return m_bConnected.load(); }
    // The port is open and the reader runs.
    [[nodiscard]] bool isStarted() const { return m_bStarted.load(); }

private:
    BTComm();
    // Creates the notify event and the notify and reader threads that do not exist yet; true when
    // the reader exists.
    bool CreateThreads();
    void ComThreadProc();
    void NotifyThreadProc();
    // Follows the carrier: down clears the connected flag and sets the LED to 0, up sets both to 1.
    void OnCarrierChanged(bool bCarrier);

    DisplayMgr* m_pDisplay = nullptr;  // the LEDs; set by Init
    platform::DeviceHandle m_hBTModule;             // "BTM1:"; null when the open failed
    std::unique_ptr<platform::Thread> m_hBTThread;  // the notify thread; null until created
    std::shared_ptr<platform::Event> m_hNotifyEvent;  // "BLUETOOTH_NOTIFY_0", auto-reset
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bInitialised{false};
    SentenceFramerC m_oFramer{"BTComm"};     // reader thread only
    std::vector<ByteRangeT> m_vSentences;    // reader thread only; reserved for a whole pass
};
