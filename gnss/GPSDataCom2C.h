#pragma once
// The link to the GNSS board's correction port, "TTY4:" (115200 baud, 8 data bits, no parity,
// read time-out 50 ms). In base work mode its reader passes the board's correction output to the
// caster sender and counts the radio bytes by the base's correction link; in rover mode it drops
// what it reads, and the NTRIP client writes the caster's corrections to the board through
// WritePort.
//
// Threads: Init on the host's thread; the reader thread owns the receive buffer; the NTRIP
// client writes from its own thread.

#include <cstdint>

#include "common/SerialLinkC.h"

class GPSDataCom2C : public SerialLinkC {
public:
    // The singleton, created on first use (no lock); it lives until the process ends.
    [[nodiscard]] static GPSDataCom2C* GetInstance();

    // Registers the link with the command handler as the board's correction port and opens the
    // port. Returns true when the port opened.
    bool Init() override;
    // Starts the reader thread when none runs and the port is open, printing
    // "GPSDataCom2::m_hThread=%d\n". Returns true when a reader thread exists.
    bool Start() override;

private:
    GPSDataCom2C() = default;
    void GPSDataCom2Proc();
    // Passes nRead bytes just read (the fill holds them) on by the base's correction link.
    void forwardBaseData(uint32_t nRead);

    uint8_t m_bOpened = 0;
};
