#pragma once
// The base of every serial link that owns a port and a reader thread (the GNSS board links, the
// Bluetooth and UART links, the GSM modem, the UHF radio). It holds the port, the reader's receive
// buffer, thread and stop flag, and gives every link one write path: a text line or a byte block
// written until all of it is out. Subclasses create and open the port in Init, start the reader
// in Start and may end it in their own Stop.
//
// Threads: the subclass's reader thread reads the port and owns the receive buffer; any thread
// writes. Writes to one link are serialised by its write lock, the innermost lock of the program:
// nothing else is locked, and no reply is awaited, while it is held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/CommPortC.h"
#include "common/CriticalSectionC.h"
#include "common/SerialHandlerC.h"
#include "platform/Thread.h"

class SerialLinkC {
public:
    SerialLinkC();
    // Deletes the port (which closes it) and the handlers; does not stop the reader: Stop first.
    virtual ~SerialLinkC();
    SerialLinkC(const SerialLinkC&) = delete;
    SerialLinkC& operator=(const SerialLinkC&) = delete;

    // Calls OnInit; true.
    virtual bool Init();
    // false (every subclass starts its own reader).
    virtual bool Start();
    // Sets the stop flag and waits up to 2000 ms for the reader thread, which is left to run on
    // its own when it does not end; then ClosePort. Always true.
    virtual bool Stop();
    // Closes the port under the write lock, so that no write is inside it; nothing without a
    // port. A link whose Stop keeps its port open is closed with this when the system stops.
    void ClosePort();
    // Only sets the stop flag: the reader ends at its next look at it; nothing is waited for and
    // the port stays open.
    void SetStopFlag() { m_bStopThread.store(1); }
    // Write (pszText, -1).
    [[nodiscard]] virtual int WriteLine(const char* pszText);
    // nLength below 0: pData is a zero-terminated text, written with "\r\n" appended unless it is
    // longer than two characters and already ends in "\r\n". nLength 0 or more: exactly nLength
    // bytes. Returns 0 when all went out (also for nothing), 3 without a port or when the port's
    // Write failed, 26 when the port took 0 bytes 100 times in a row.
    [[nodiscard]] virtual int Write(const char* pData, int nLength);
    // Writes the pending reply once and empties it: 0 written, 3 the port's Write failed.
    [[nodiscard]] virtual int SendReply();
    // The pending reply becomes "%K3P,0,0:<code>" plus "," and the text when one is given, with
    // "\r\n" added unless the text is at least two characters long and ends in "\r\n".
    virtual void SetReply(const char* pszText, int nCode);
    // The port's Read; 0 when there is no port.
    [[nodiscard]] virtual int ReadPort(void* pBuffer, uint32_t nSize, uint32_t* pnRead);
    // The port's Write; 0 when there is no port.
    [[nodiscard]] virtual int WritePort(const void* pData, uint32_t nLength, uint32_t* pnWritten);
    // The port's Purge; 0 when there is no port.
    [[nodiscard]] virtual int PurgePort();
    // The port's IsOpen (the port must exist).
    [[nodiscard]] virtual int IsPortOpen();
    // Called by Init; does nothing here.
    virtual void OnInit();
    // The first handler that accepts (pData, nLength), or null.
    [[nodiscard]] virtual SerialHandlerC* FindHandler(const void* pData, uint32_t nLength);

    // The port's SetBaudRate; 0 when there is no port.
    [[nodiscard]] int SetBaudRate(uint32_t nBaudRate);

protected:
    // The receive buffer: a reader appends at RecvWritePos() at most RecvFreeSpace() bytes, then
    // AddRecvFill; one zero byte always follows the data.
    [[nodiscard]] uint8_t* RecvWritePos() { return m_vRecvBuffer.data() + m_nRecvFill; }
    [[nodiscard]] uint32_t RecvFreeSpace() const { return m_nRecvCapacity - m_nRecvFill; }
    void AddRecvFill(uint32_t nCount);
    void ClearRecvBuffer();

    std::atomic<uint8_t> m_bStopThread{0};  // set by Stop; the reader ends when it sees it
    std::unique_ptr<platform::Thread> m_hThread;  // the reader thread; null while there is none
    std::unique_ptr<CommPortC> m_pCommPort;       // made by the subclass's Init; null before
    std::vector<uint8_t> m_vRecvBuffer;
    const uint32_t m_nRecvCapacity;
    uint32_t m_nRecvFill = 0;
    std::vector<std::unique_ptr<SerialHandlerC>> m_vHandlers;

private:
    // Writes until all is out; the write lock is held.
    int WriteAllLocked(const char* pData, uint32_t nLength);

    std::string m_sReply;       // guarded by m_csReply
    CriticalSectionC m_csReply;
    CriticalSectionC m_csWrite;  // the write lock
};
