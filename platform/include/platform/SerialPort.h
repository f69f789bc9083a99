#pragma once
// Serial ports opened by device name ("TTY2:", "COM8:"). The port map (PortMap.h) binds each name
// to a back end: a serial device, a pseudo-terminal or an in-process line (SimSerial.h). Callers
// never ask which one they got.
//
// A SerialPort object is the open device: destroying it closes the device. Received bytes wait in
// a platform buffer, so reads, their time-outs and the event waits are platform waits on the
// process clock, which a virtual clock drives. One thread reads; any thread may write. The object
// must not be destroyed while another thread is inside one of its calls.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Wait.h"

namespace platform {

// Parity codes of SerialLineT.
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityOdd = 1;
constexpr uint8_t kParityEven = 2;
constexpr uint8_t kParityMark = 3;
constexpr uint8_t kParitySpace = 4;

// Line settings. Every port runs with one stop bit and without flow control.
struct SerialLineT {
    uint32_t nBaudRate = 9600;
    uint8_t nByteSize = 8;  // data bits, 5 to 8
    uint8_t nParity = kParityNone;
};

// Read and write time-outs in milliseconds.
// A read ends when the asked size has arrived, or when nReadTotalMultiplierMs x size +
// nReadTotalConstantMs have passed (when either is nonzero), or when nReadIntervalMs passed after
// a byte without another (when nonzero, counted from the first byte). nReadIntervalMs =
// kSerialReadNoWait with both read-total fields 0 returns at once with what has arrived. With
// every read field 0 a read waits until the asked size has arrived.
// A write ends when all bytes are out or nWriteTotalMultiplierMs x length +
// nWriteTotalConstantMs have passed (when either is nonzero). There is no flow control, so a
// write to a serial device or pseudo-terminal also ends once its bytes and those queued before
// them would have gone out at the line's rate: what the far end has not taken by then is lost,
// counted as written, with one debug line per stalled burst.
struct SerialTimeoutsT {
    uint32_t nReadIntervalMs = 0;
    uint32_t nReadTotalMultiplierMs = 0;
    uint32_t nReadTotalConstantMs = 0;
    uint32_t nWriteTotalMultiplierMs = 0;
    uint32_t nWriteTotalConstantMs = 0;
};
constexpr uint32_t kSerialReadNoWait = 0xFFFFFFFFu;

// Purge flags: the abort flags end a read or write in progress, the clear flags drop the bytes
// waiting in the receive buffer or the output queue.
constexpr uint32_t kPurgeTxAbort = 0x1;
constexpr uint32_t kPurgeRxAbort = 0x2;
constexpr uint32_t kPurgeTxClear = 0x4;
constexpr uint32_t kPurgeRxClear = 0x8;

// Event bits of SetEventMask and WaitEvent.
constexpr uint32_t kSerialEventRxChar = 0x0001;   // a byte arrived
constexpr uint32_t kSerialEventCarrier = 0x0020;  // the carrier (receive-line signal) changed

// Results of SerialPort::Open.
constexpr int kSerialOpenOk = 0;
constexpr int kSerialOpenNoMap = 1;        // ports.conf is missing or cannot be read
constexpr int kSerialOpenBadMap = 2;       // ports.conf has a bad line (printed to the debug output)
constexpr int kSerialOpenUnknownName = 3;  // ports.conf has no line for the device name
constexpr int kSerialOpenBusy = 4;         // the device is already open in this process
constexpr int kSerialOpenFailed = 5;       // the device is missing or refused to open

// Bytes the receive buffer of a host device holds before the device is no longer read.
constexpr size_t kSerialQueueBytes = 2048;

// Told of every SerialPort::Open that fails, besides its debug line: the device name, its
// binding as ports.conf gives it ("tty:/dev/ttyS1"; empty when the map has none) and why, in the
// thread of the open. A host shows it on its console. An empty function removes it.
using SerialOpenFailureListener =
    std::function<void(const std::string& sDeviceName, const std::string& sBinding, const std::string& sWhy)>;
void SetSerialOpenFailureListener(SerialOpenFailureListener fnListener);

// True while the device bound to sDeviceName (any case) is open in this process.
[[nodiscard]] bool SerialDeviceOpen(std::string_view sDeviceName);

class SerialPort {
public:
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device bound to sDeviceName (matched without regard to case) exclusively; the
    // line keeps the device's settings until SetLine, the time-outs are all 0, the event mask is
    // empty and DTR is as the device had it. Returns null on failure, with *pnResult set to one
    // of the kSerialOpen codes (when given).
    [[nodiscard]] static std::unique_ptr<SerialPort> Open(std::string_view sDeviceName,
                                                          int* pnResult = nullptr);

    [[nodiscard]] const std::string& DeviceName() const { return m_sDeviceName; }

    // Applies rate, data bits and parity; false when the device refuses them (the line stays).
    [[nodiscard]] bool SetLine(const SerialLineT& stLine);
    [[nodiscard]] SerialLineT Line() const;
    void SetTimeouts(const SerialTimeoutsT& stTimeouts);
    [[nodiscard]] SerialTimeoutsT Timeouts() const;

    // Reads up to nSize bytes within the read time-outs; nRead says how many arrived (maybe 0).
    // False when a purge with kPurgeRxAbort ended the read.
    [[nodiscard]] bool Read(void* pBuffer, size_t nSize, size_t& nRead);
    // Writes within the write time-out; nWritten may be short of nLength when it passed. False
    // when the device failed or a purge with kPurgeTxAbort ended the write.
    [[nodiscard]] bool Write(const void* pData, size_t nLength, size_t& nWritten);
    // nFlags: kPurge bits. On a pseudo-terminal, a receive clear before the first read keeps what
    // arrived (see NewAtOpen). Always true.
    bool Purge(uint32_t nFlags);
    // False when the device has no DTR line (a pseudo-terminal).
    bool SetDtr(bool bRaised);
    [[nodiscard]] bool Dtr() const;

    // Selects the kSerialEvent bits that WaitEvent reports and forgets the pending ones.
    void SetEventMask(uint32_t nMask);
    // Waits for a selected event. True with nEvents holding every selected event that occurred
    // since the last report (or SetEventMask); false with nEvents 0 after the time-out.
    [[nodiscard]] bool WaitEvent(uint32_t& nEvents, uint32_t nTimeoutMs);
    // The carrier (receive-line signal): on a pseudo-terminal, up while a program holds its other
    // side open; on a device without modem lines, always up.
    [[nodiscard]] bool Carrier() const;

protected:
    SerialPort(std::string sDeviceName, const SerialLineT& stLine, bool bCarrier, bool bDtr);

    // Back-end hooks; the public calls above have done their checks.
    virtual bool ApplyLine(const SerialLineT& stLine) = 0;
    // Called at the start of every Read; a back end that can hold its reader blocks here.
    virtual void WaitWhileReadsHeld() {}
    // nTimeoutMs: kInfinite for no time-out.
    virtual bool WriteBytes(const uint8_t* pData, size_t nLength, size_t& nWritten, uint32_t nTimeoutMs) = 0;
    virtual void AbortWrite() = 0;
    virtual void DropOutput() = 0;
    virtual void DropInput() = 0;
    virtual bool ApplyDtr(bool bRaised) = 0;
    // True for a line made new by the open (a pseudo-terminal): until the owner's first read, all
    // it received came from a peer that connected after the port appeared, such as a client's
    // first sentence, so a receive purge keeps it.
    [[nodiscard]] virtual bool NewAtOpen() const { return false; }

    // For back ends: bytes that arrived, and a carrier that changed. The Locked forms expect the
    // platform's wait lock to be held.
    void Deliver(std::span<const uint8_t> aBytes);
    void DeliverLocked(std::span<const uint8_t> aBytes);
    void SetCarrier(bool bCarrier);
    void SetCarrierLocked(bool bCarrier);
    [[nodiscard]] size_t QueuedBytes() const;
    [[nodiscard]] size_t QueuedBytesLocked() const { return m_dqReceived.size(); }

private:
    // Signalled while received bytes wait, or once a receive abort ended the current read.
    class ReceivedC final : public Waitable {
    public:
        explicit ReceivedC(const SerialPort& oPort) : m_oPort(oPort) {}
        ~ReceivedC() override = default;
        using Waitable::SignalledLocked;
        bool IsSignalledLocked() const override;

    private:
        const SerialPort& m_oPort;
    };
    // Signalled while a selected event is pending.
    class EventsC final : public Waitable {
    public:
        explicit EventsC(const SerialPort& oPort) : m_oPort(oPort) {}
        ~EventsC() override = default;
        using Waitable::SignalledLocked;
        bool IsSignalledLocked() const override;

    private:
        const SerialPort& m_oPort;
    };

    void RaiseEventLocked(uint32_t nEvent);

    const std::string m_sDeviceName;
    // Guarded by the wait lock:
    std::deque<uint8_t> m_dqReceived;
    uint64_t m_nRxAbortCount = 0;  // receive aborts so far
    uint64_t m_nRxAbortMark = 0;   // the count when the current (or last) read began
    bool m_bReadBegun = false;     // a read has begun since the open
    uint32_t m_nEventMask = 0;
    uint32_t m_nEventsPending = 0;
    bool m_bCarrier;
    bool m_bDtr;
    SerialLineT m_stLine;
    SerialTimeoutsT m_stTimeouts;
    ReceivedC m_oReceived{*this};
    EventsC m_oEvents{*this};
};

}  // namespace platform
