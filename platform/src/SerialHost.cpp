// Serial devices and pseudo-terminals of the host. One pump thread per open port moves received
// bytes into the port's platform buffer and watches the carrier, so readers and event waiters only
// ever block in platform waits. The pump is not a platform thread: a virtual clock never waits
// for it, since host bytes arrive in real time anyway.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "SerialBackEnds.h"
#include "platform/Debug.h"
#include "platform/Wait.h"

namespace fs = std::filesystem;

namespace platform::detail {

namespace {

struct BaudT {
    uint32_t nRate;
    speed_t nSpeed;
};
constexpr BaudT kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool RateToSpeed(uint32_t nRate, speed_t& nSpeed) {
    for (const BaudT& b : kBauds) {
        if (b.nRate == nRate) {
            nSpeed = b.nSpeed;
            return true;
        }
    }
    return false;
}

uint32_t SpeedToRate(speed_t nSpeed) {
    for (const BaudT& b : kBauds) {
        if (b.nSpeed == nSpeed) {
            return b.nRate;
        }
    }
    return 9600;
}

// Raw bytes, one stop bit, no flow control; the modem lines do not gate open or read.
void MakeRaw(termios& t) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CRTSCTS | CSTOPB);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

SerialLineT LineOf(const termios& t) {
    SerialLineT st;
    st.nBaudRate = SpeedToRate(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5: st.nByteSize = 5; break;
        case CS6: st.nByteSize = 6; break;
        case CS7: st.nByteSize = 7; break;
        default: st.nByteSize = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        st.nParity = kParityNone;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        st.nParity = (t.c_cflag & PARODD) != 0 ? kParityMark : kParitySpace;
    } else {
        st.nParity = (t.c_cflag & PARODD) != 0 ? kParityOdd : kParityEven;
    }
    return st;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void Signal(int fdEvent) {
    const uint64_t n = 1;
    (void)!::write(fdEvent, &n, sizeof(n));
}

void Drain(int fdEvent) {
    uint64_t n = 0;
    (void)!::read(fdEvent, &n, sizeof(n));
}

// Polls in the host while the calling platform thread counts as idle.
int IdlePoll(pollfd* pFds, nfds_t nFds, int nTimeoutMs) {
    IdleScope idle;
    return ::poll(pFds, nFds, nTimeoutMs);
}

}  // namespace

class HostSerialPort final : public SerialPort {
public:
    static std::unique_ptr<SerialPort> Open(const std::string& sDeviceName, const PortBindingT& stBinding);

    ~HostSerialPort() override {
        Signal(m_fdStop);
        if (m_thPump.joinable()) {
            m_thPump.join();
        }
        if (m_bPty) {
            std::error_code ec;
            if (fs::is_symlink(m_sLink, ec) && fs::read_symlink(m_sLink, ec).string() == m_sSlave) {
                fs::remove(m_sLink, ec);
            }
        }
        CloseFd(m_fd);
        CloseFd(m_fdStop);
        CloseFd(m_fdWriteAbort);
    }

protected:
    bool ApplyLine(const SerialLineT& stLine) override {
        termios t{};
        speed_t nSpeed = B0;
        if (!RateToSpeed(stLine.nBaudRate, nSpeed) || ::tcgetattr(m_fd, &t) != 0) {
            return false;
        }
        ::cfsetispeed(&t, nSpeed);
        ::cfsetospeed(&t, nSpeed);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
        constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= kSizes[stLine.nByteSize - 5];
        switch (stLine.nParity) {
            case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
            case kParityEven: t.c_cflag |= PARENB; break;
            case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
            case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
            default: break;
        }
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    bool WriteBytes(const uint8_t* pData, size_t nLength, size_t& nWritten, uint32_t nTimeoutMs) override {
        // With nobody on the other side of a pseudo-terminal the bytes are lost, as on a line
        // that nobody listens to.
        if (m_bPty && !Carrier()) {
            nWritten = nLength;
            return true;
        }
        Drain(m_fdWriteAbort);
        // A UART without flow control never waits for its far end: the write lasts at most as long
        // as its bytes and those already queued take at the line's rate, and what the far end has
        // not taken by then is lost. Only a shorter write time-out ends it with a short count.
        const uint32_t nLineMs = LineTimeMs(nLength + OutputQueued());
        const bool bLineBound = nLineMs < nTimeoutMs;
        const uint32_t nWaitMs = bLineBound ? nLineMs : nTimeoutMs;
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
        while (nWritten < nLength) {
            const ssize_t n = ::write(m_fd, pData + nWritten, nLength - nWritten);
            if (n > 0) {
                nWritten += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                if (m_bPty && errno == EIO) {
                    nWritten = nLength;  // the other side went away during the write
                    return true;
                }
                return false;
            }
            int nWait = -1;
            if (nWaitMs != kInfinite) {
                const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       tpEnd - std::chrono::steady_clock::now()).count();
                if (nLeft <= 0) {
                    if (bLineBound) {
                        DropStalled(nLength - nWritten);
                        nWritten = nLength;
                    }
                    return true;
                }
                nWait = static_cast<int>(std::min<int64_t>(nLeft, INT_MAX));
            }
            pollfd a[2] = {{m_fd, POLLOUT, 0}, {m_fdWriteAbort, POLLIN, 0}};
            if (IdlePoll(a, 2, nWait) > 0 && a[1].revents != 0) {
                Drain(m_fdWriteAbort);
                return false;
            }
        }
        m_bStalled.store(false);
        return true;
    }

    void AbortWrite() override { Signal(m_fdWriteAbort); }
    void DropOutput() override { (void)::tcflush(m_fd, TCOFLUSH); }
    void DropInput() override { (void)::tcflush(m_fd, TCIFLUSH); }

    bool NewAtOpen() const override { return m_bPty; }

    bool ApplyDtr(bool bRaised) override {
        if (m_bPty) {
            return false;
        }
        int nBits = TIOCM_DTR;
        return ::ioctl(m_fd, bRaised ? TIOCMBIS : TIOCMBIC, &nBits) == 0;
    }

private:
    HostSerialPort(const std::string& sDeviceName, const SerialLineT& stLine, bool bCarrier, bool bDtr, int fd,
                   bool bPty, std::string sLink, std::string sSlave)
        : SerialPort(sDeviceName, stLine, bCarrier, bDtr),
          m_fd(fd),
          m_bPty(bPty),
          m_sLink(std::move(sLink)),
          m_sSlave(std::move(sSlave)) {}

    // The carrier-detect line of a device; a device without modem lines reports it up.
    bool DeviceCarrier() const {
        int nBits = 0;
        return ::ioctl(m_fd, TIOCMGET, &nBits) != 0 || (nBits & TIOCM_CD) != 0;
    }

    void Pump();

    // The time nBytes take at the line's rate (start bit, data bits, parity, one stop bit),
    // rounded up to whole milliseconds.
    uint32_t LineTimeMs(size_t nBytes) const {
        const SerialLineT st = Line();
        const uint64_t nBitsPerByte = 2u + st.nByteSize + (st.nParity != kParityNone ? 1u : 0u);
        const uint64_t nMs = (nBytes * nBitsPerByte * 1000 + st.nBaudRate - 1) / st.nBaudRate;
        return static_cast<uint32_t>(std::min<uint64_t>(nMs, kInfinite - 1));
    }

    // Bytes written to the device that it has not sent yet.
    size_t OutputQueued() const {
        int n = 0;
        return ::ioctl(m_fd, TIOCOUTQ, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
    }

    // Drops the rest of a write that the far end did not take; the first drop of a stall says so.
    void DropStalled(size_t nDropped) {
        if (!m_bStalled.exchange(true)) {
            DebugPrintf("platform::SerialPort::Write, %s the far end takes no bytes; %zu dropped, and more until it "
                        "reads again\n",
                        DeviceName().c_str(), nDropped);
        }
    }

    int m_fd;
    const bool m_bPty;
    const std::string m_sLink;   // pty: where the other side is linked
    const std::string m_sSlave;  // pty: the other side's device
    int m_fdStop = -1;           // eventfd: ends the pump
    int m_fdWriteAbort = -1;     // eventfd: ends a write in progress
    std::thread m_thPump;
    std::atomic<bool> m_bStalled{false};  // the last write dropped bytes
};

void HostSerialPort::Pump() {
    uint8_t acBuf[512];
    for (;;) {
        // The device's state now: bytes to take, a hang-up, the carrier.
        pollfd f{m_fd, POLLIN, 0};
        (void)::poll(&f, 1, 0);
        // The carrier first: the answer to the first bytes of a client that has just connected
        // must find the line up, or it is dropped as unheard.
        SetCarrier(m_bPty ? (f.revents & POLLHUP) == 0 : DeviceCarrier());
        const size_t nQueued = QueuedBytes();
        const bool bRoom = nQueued < kSerialQueueBytes;
        if (bRoom && (f.revents & POLLIN) != 0) {
            const ssize_t n = ::read(m_fd, acBuf, std::min(sizeof(acBuf), kSerialQueueBytes - nQueued));
            if (n > 0) {
                Deliver(std::span<const uint8_t>(acBuf, static_cast<size_t>(n)));
            }
        }
        // The device is waited on while there is room and it reports no hang-up. A full queue is
        // looked at again every 20 ms; a hung-up device (a pty that no client holds open) every
        // 100 ms, which is when a client that opens it is seen. A tty is also looked at every
        // 100 ms for its carrier.
        const bool bHungUp = (f.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        const bool bActive = bRoom && !bHungUp;
        const int nTimeout = bHungUp ? 100 : (!bRoom ? 20 : (m_bPty ? -1 : 100));
        pollfd a[2] = {{m_fdStop, POLLIN, 0}, {m_fd, POLLIN, 0}};
        if (::poll(a, bActive ? 2 : 1, nTimeout) > 0 && a[0].revents != 0) {
            return;
        }
    }
}

std::unique_ptr<SerialPort> HostSerialPort::Open(const std::string& sDeviceName, const PortBindingT& stBinding) {
    const bool bPty = stBinding.eBackEnd == PORT_BACKEND::PORT_PTY;
    // Names the device, its binding and the system's error; the caller only learns of a failure.
    const auto fnFailed = [&](int& fd, const std::string& sError) {
        ReportOpenFailure(sDeviceName, BindingText(stBinding), sError);
        CloseFd(fd);
        return nullptr;
    };
    const auto fnErrno = [] { return std::error_code(errno, std::generic_category()).message(); };
    int fd = bPty ? ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                  : ::open(stBinding.sTarget.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fnFailed(fd, fnErrno());
    }
    std::string sSlave;
    termios t{};
    if (bPty) {
        char acName[128];
        if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, acName, sizeof(acName)) != 0) {
            return fnFailed(fd, fnErrno());
        }
        sSlave = acName;
    }
    if (::tcgetattr(fd, &t) != 0) {
        return fnFailed(fd, fnErrno());
    }
    MakeRaw(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        return fnFailed(fd, fnErrno());
    }
    bool bCarrier = false;
    bool bDtr = false;
    if (bPty) {
        // Opening and closing the other side once puts the master in the hang-up state, which
        // it leaves while a program holds that side open: that is how the carrier is read.
        int fdSlave = ::open(sSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        CloseFd(fdSlave);
        std::error_code ec;
        const fs::path pLink(stBinding.sTarget);
        fs::create_directories(pLink.parent_path(), ec);
        if (fs::is_symlink(pLink, ec)) {
            fs::remove(pLink, ec);
        }
        fs::create_symlink(sSlave, pLink, ec);
        if (ec) {
            return fnFailed(fd, "cannot link " + stBinding.sTarget + ": " + ec.message());
        }
    } else {
        int nBits = 0;
        bCarrier = ::ioctl(fd, TIOCMGET, &nBits) != 0 || (nBits & TIOCM_CD) != 0;
        bDtr = (nBits & TIOCM_DTR) != 0;
    }
    std::unique_ptr<HostSerialPort> p(
        new HostSerialPort(sDeviceName, LineOf(t), bCarrier, bDtr, fd, bPty, stBinding.sTarget, sSlave));
    int fdNone = -1;
    p->m_fdStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    p->m_fdWriteAbort = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (p->m_fdStop < 0 || p->m_fdWriteAbort < 0) {
        return fnFailed(fdNone, fnErrno());
    }
    try {
        p->m_thPump = std::thread([pPort = p.get()] { pPort->Pump(); });
    } catch (const std::system_error& e) {
        return fnFailed(fdNone, e.what());
    }
    return p;
}

std::unique_ptr<SerialPort> OpenHostSerial(const std::string& sDeviceName, const PortBindingT& stBinding) {
    return HostSerialPort::Open(sDeviceName, stBinding);
}

}  // namespace platform::detail
