#pragma once
// The link to the GNSS board's command port, "TTY2:" (115200 baud, 8 data bits, no parity, read
// time-out 20 ms). Board commands are written to it by the board-command engine; its reader
// thread gathers what the board sends into blocks that end at a line end, a binary sync or a
// port prompt, signals the bring-up's "<OK", captures the version line of a whole block and hands
// every block to the response packager. It also carries the port exchanges of board firmware
// loading, which run while the reader is stopped, and the board's baud-rate check.
//
// Threads: Init and the singleton's creation on the host's thread; the reader thread owns the
// receive buffer; the engine writes from the command threads through the inherited Write.

#include <cstdint>
#include <memory>
#include <span>

#include "common/SerialLinkC.h"
#include "platform/Event.h"

class GPSResponsePackagerC;

class GPSDataComC : public SerialLinkC {
public:
    // The singleton, created on first use (no lock); it lives until the process ends.
    [[nodiscard]] static GPSDataComC* GetInstance();

    // Registers the link with the command handler, creates and starts the response packager
    // (once), opens the port. Returns true when the port opened.
    bool Init() override;
    // Starts the reader thread when none runs and the port is open, printing
    // "GPSDataCom::m_hThread=%d\n". Returns true when a reader thread exists.
    bool Start() override;
    // Ends the reader: true at once without one; false when it did not end within 5000 ms (it
    // keeps running); otherwise drains what the board still sends and returns true. The port
    // stays open: the firmware upgrades stop the reader and then talk to the board themselves;
    // the system's stop closes it afterwards (ClosePort).
    bool Stop() override;

    // Sets the local port to 9600 baud, tells the board's com1 to com3 to run at 115200, sets
    // the local port back to 115200 and tells them again. Returns 1 when both local changes
    // succeeded; 0 when a local change or a write failed. The local port always ends at 115200.
    [[nodiscard]] int checkBaudRate(int nUnused);

    // The board bring-up's drain: reads the port into a 4096-byte buffer, 4096 bytes at a time,
    // until a read brings nothing (each empty read ends after the port's read time-out). The
    // bytes are dropped.
    void drainInput();

    // Firmware-loading exchanges; the reader must not run meanwhile.
    // Drains the port, then writes nLength bytes. Returns 1 when written, 0 for no data, a length
    // below 1 or a failed write.
    [[nodiscard]] int writeUploadCommand(const char* pData, int nLength);
    // One read of up to 150 bytes (never more than aOut holds): nCount is the number of bytes
    // copied to aOut, 0 when none arrived. Returns 1.
    [[nodiscard]] int readUploadReply(std::span<uint8_t> aOut, uint32_t& nCount);
    // Writes one upload record (nLength below 0: a zero-terminated text) and waits for the
    // board's reply, up to 4 tries of 50 polls of 10 ms (500 ms a try on the clock). Text mode:
    // success on a reply holding "OK". Binary mode: the whole response frame (header length +
    // message length + 4 bytes) must arrive and carry response id 1 (OK). Returns 1 on success, 0
    // for no data, a failed write, a reply that is not OK, or no reply.
    [[nodiscard]] int writeUploadData(const char* pData, int nLength, int bBinary);
    // Polls once a second for "COMPLETE", for up to 3000 s on the clock. Returns 1 when it came,
    // else 0.
    [[nodiscard]] int waitUploadComplete();
    // Prints a reply: "[%d]%s [%d]\n", the bytes as "%02X " (unless nCount is 38 or not
    // positive), then the end line.
    void dumpUploadReply(const uint8_t* pBytes, int nCount, bool bOk, int nLengthSent);

private:
    GPSDataComC();
    void GPSDataComProc();
    // Judges the receive buffer after a write of upload data: 1 success, 0 failure, -1 not yet.
    [[nodiscard]] int judgeUploadReply(bool bBinary, int nLengthSent);

    GPSResponsePackagerC* m_pPackager = nullptr;
    uint8_t m_bOpened = 0;
    std::shared_ptr<platform::Event> m_hNvtStartAck;
};
