#pragma once
// In-process serial lines: a device bound to sim:NAME in the port map opens the near end of the
// line of that device; the far end is this object, used by the simulator registered as NAME or
// taken by a test. The far end sees the line settings the near end set, so a simulator can refuse
// to understand a wrong rate, and it holds the line's faults: a short or failed write, a refused
// open, the carrier.
//
// Every call is safe from any thread. The line of a device lives for the whole process.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/Wait.h"

namespace platform {

namespace detail {
class SimSerialPort;
std::unique_ptr<SerialPort> OpenSimSerial(const std::string& sDeviceName, const std::string& sSimulator);
}

// Bytes a line holds each way for a reader that has not taken them, as a UART's buffers would;
// what a write brings beyond that is lost, counted as written.
constexpr size_t kSimLineBytes = 64 * 1024;

class SimSerialLine {
public:
    // The far end of the line of a device name ("TTY2:", any case), made on first use. A line
    // whose far end was taken before its device is opened is driven by its taker: the open
    // starts no simulator for it.
    [[nodiscard]] static std::shared_ptr<SimSerialLine> Get(std::string_view sDeviceName);

    SimSerialLine(const SimSerialLine&) = delete;
    SimSerialLine& operator=(const SimSerialLine&) = delete;
    ~SimSerialLine() = default;

    // Sends bytes to the near end. Bytes sent while the near end is closed are lost, as on a
    // line nobody listens to; returns false then. Beyond kSimLineBytes unread, bytes are lost.
    bool Write(std::span<const uint8_t> aBytes);
    bool Write(std::string_view sText);
    // Takes up to aBuffer.size() bytes that the near end wrote, waiting up to nTimeoutMs on the
    // process clock for the first; returns the count (0 after the time-out).
    [[nodiscard]] size_t Read(std::span<uint8_t> aBuffer, uint32_t nTimeoutMs);
    // Takes everything the near end wrote so far, without waiting.
    [[nodiscard]] std::string TakeAll();
    // Signalled while bytes from the near end wait; for WaitAny.
    [[nodiscard]] Waitable& Received() { return m_oReceived; }

    // The near end's state.
    [[nodiscard]] bool NearOpen() const;
    [[nodiscard]] SerialLineT Line() const;
    [[nodiscard]] bool Dtr() const;

    // Raises or lowers the carrier; an open near end gets a carrier event on each change. A new
    // line has the carrier up.
    void SetCarrier(bool bUp);
    // The next write of the near end takes only nAccept bytes (successive calls queue further
    // writes).
    void ShortNextWrite(size_t nAccept);
    // The next write of the near end fails without taking a byte (queued like ShortNextWrite).
    void FailNextWrite();
    // While set, opening the near end fails as for a missing device.
    void RefuseOpen(bool bRefuse);
    // While held, every read of the near end blocks, whatever its time-outs, until released: a
    // reader thread that cannot be stopped.
    void HoldNearReads(bool bHold);

private:
    friend class detail::SimSerialPort;
    friend std::unique_ptr<SerialPort> detail::OpenSimSerial(const std::string&, const std::string&);
    SimSerialLine() = default;

    // The line of a device, made on first use; bFarEnd marks its far end taken.
    static std::shared_ptr<SimSerialLine> Line(std::string_view sDeviceName, bool bFarEnd);
    static bool FarEndTaken(std::string_view sDeviceName);

    class ReceivedC final : public Waitable {
    public:
        explicit ReceivedC(const SimSerialLine& oLine) : m_oLine(oLine) {}
        ~ReceivedC() override = default;
        using Waitable::SignalledLocked;
        bool IsSignalledLocked() const override;

    private:
        const SimSerialLine& m_oLine;
    };

    // A queued write fault: fail, or take at most nAccept bytes.
    struct WriteFaultT {
        bool bFail = false;
        size_t nAccept = 0;
    };

    // Guarded by the wait lock:
    detail::SimSerialPort* m_pNear = nullptr;  // the open near end
    SerialLineT m_stLine;
    bool m_bDtr = false;
    bool m_bCarrier = true;
    bool m_bRefuseOpen = false;
    bool m_bFarTaken = false;  // Get was called for the line
    bool m_bNearStalled = false;  // the near end's last write lost bytes
    bool m_bFarStalled = false;   // the far end's last write lost bytes
    std::deque<WriteFaultT> m_dqFaults;
    std::deque<uint8_t> m_dqFromNear;
    ReceivedC m_oReceived{*this};
    Event m_oReadsReleased{true, true};  // reset while reads are held
};

// A simulator that takes the far ends of the devices bound to its name.
class SimSerialPeer {
public:
    virtual ~SimSerialPeer() = default;
    // Called once per device bound to the peer's name, on the registering thread.
    virtual void AttachLine(const std::string& sDeviceName, std::shared_ptr<SimSerialLine> pLine) = 0;
};

// Hands oPeer the line of every device that the port map binds to sim:sName. Returns
// kSerialOpenOk, or kSerialOpenNoMap / kSerialOpenBadMap (nothing attached).
[[nodiscard]] int RegisterSimSerialPeer(std::string_view sName, SimSerialPeer& oPeer);

// Registers how the simulator named sName comes to life: fnStart runs once, on the first open of
// a device that the port map binds to sim:sName, and makes, attaches and starts the simulator,
// which then lives until the process ends. libdruv-sim.so registers its simulators ("board",
// "gsm", "radio") this way when it is loaded, so the port map alone decides whether a device is
// real or simulated. Opening a device bound to one of those names while none of them registered
// fails, with a line naming libdruv-sim.so, unless a test took the device's far end first. A
// later registration of the same name replaces one that has not run yet.
void RegisterSimSerialStarter(std::string_view sName, std::function<void()> fnStart);

}  // namespace platform
