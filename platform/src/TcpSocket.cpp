// Host TCP sockets. One watcher thread per socket: while it connects, the watcher polls for the
// end of the handshake and signals a platform event, so the connecting thread waits in a platform
// wait beside its stop events; while it reads, the watcher polls the socket and signals the
// platform event when it became readable; it then waits, without looking at the socket, until a
// Receive re-arms it, so a reader that has not taken the bytes yet is not woken again. The
// watcher is not a platform thread: bytes from the network arrive in real time anyway.

#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/Event.h"
#include "platform/StopRequest.h"

namespace platform {

static_assert(kSocketErrorWouldBlock == EWOULDBLOCK && kSocketErrorWouldBlock == EAGAIN);
static_assert(kSocketErrorNotConnected == ENOTCONN);
static_assert(kSocketErrorStopped == ECANCELED);

struct TcpSocket::StateT {
    std::mutex mtx;          // guards fd and the watcher; held for one host call at most
    int fd = -1;             // -1 once closed
    int fdControl = -1;      // eventfd: re-arms or ends the watcher
    bool bConnected = false;
    std::atomic<bool> bStopWatcher{false};
    std::thread thWatcher;
    Event oReadable{false, false};
    Event oConnectEnded{false, false};

    void Watch();
    void WatchConnect();
    // With mtx held: ends the watcher thread, if one runs.
    void StopWatcherLocked() {
        if (thWatcher.joinable()) {
            bStopWatcher.store(true);
            Signal();
            thWatcher.join();
            bStopWatcher.store(false);
            uint64_t n = 0;
            (void)!::read(fdControl, &n, sizeof(n));  // a signal the watcher did not take
        }
    }
    void Signal() const {
        const uint64_t n = 1;
        (void)!::write(fdControl, &n, sizeof(n));
    }
};

void TcpSocket::StateT::Watch() {
    bool bArmed = true;
    for (;;) {
        pollfd a[2] = {{fdControl, POLLIN, 0}, {bArmed ? fd : -1, POLLIN, 0}};
        if (::poll(a, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (a[0].revents != 0) {
            uint64_t n = 0;
            (void)!::read(fdControl, &n, sizeof(n));
            if (bStopWatcher.load()) {
                return;
            }
            bArmed = true;
            continue;
        }
        if (bArmed && (a[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            bArmed = false;
            oReadable.Set();
        }
    }
}

// Ends once the handshake completed or failed, or when it is told to stop, and then tells the
// connecting thread.
void TcpSocket::StateT::WatchConnect() {
    for (;;) {
        pollfd a[2] = {{fdControl, POLLIN, 0}, {fd, POLLOUT, 0}};
        if (::poll(a, 2, -1) < 0 && errno == EINTR) {
            continue;
        }
        if (a[0].revents != 0) {
            uint64_t n = 0;
            (void)!::read(fdControl, &n, sizeof(n));
            if (!bStopWatcher.load() && a[1].revents == 0) {
                continue;
            }
        }
        oConnectEnded.Set();
        return;
    }
}

TcpSocket::TcpSocket() : m_pState(std::make_unique<StateT>()) {}

TcpSocket::~TcpSocket() { (void)Close(); }

std::unique_ptr<TcpSocket> TcpSocket::Create() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return nullptr;
    }
    const int fdControl = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fdControl < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<TcpSocket> p(new TcpSocket());
    p->m_pState->fd = fd;
    p->m_pState->fdControl = fdControl;
    return p;
}

bool TcpSocket::ResolveHost(const std::string& sName, std::string& sAddress) {
    addrinfo stHints{};
    stHints.ai_family = AF_INET;
    stHints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (::getaddrinfo(sName.c_str(), nullptr, &stHints, &pResult) != 0 || pResult == nullptr) {
        return false;
    }
    char acText[INET_ADDRSTRLEN] = {};
    const auto* pAddr = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr);
    const bool bOk = ::inet_ntop(AF_INET, &pAddr->sin_addr, acText, sizeof(acText)) != nullptr;
    ::freeaddrinfo(pResult);
    if (bOk) {
        sAddress = acText;
    }
    return bOk;
}

int TcpSocket::Connect(const std::string& sAddress, uint16_t nPort, Waitable* pStop) {
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(nPort);
    if (::inet_pton(AF_INET, sAddress.c_str(), &stAddr.sin_addr) != 1) {
        return EINVAL;
    }
    StateT& s = *m_pState;
    {
        std::lock_guard<std::mutex> lk(s.mtx);
        if (s.fd < 0) {
            return kSocketErrorNotConnected;
        }
        if (s.bConnected || s.thWatcher.joinable()) {
            return EISCONN;
        }
        int nOn = 1;
        if (::ioctl(s.fd, FIONBIO, &nOn) != 0) {
            return errno;
        }
        // Interrupted, the handshake goes on all the same: it is waited for like one in progress.
        if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&stAddr), sizeof(stAddr)) == 0) {
            s.bConnected = true;
            return 0;
        }
        if (errno != EINPROGRESS && errno != EINTR) {
            return errno;
        }
        s.oConnectEnded.Reset();
        try {
            s.thWatcher = std::thread([pState = &s] { pState->WatchConnect(); });
        } catch (const std::system_error&) {
            return EAGAIN;
        }
    }
    Waitable* const aWait[] = {&s.oConnectEnded, &StopRequest(), pStop};
    const int nWait = WaitAny(std::span<Waitable* const>(aWait, pStop != nullptr ? 3 : 2), kInfinite);
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return kSocketErrorNotConnected;  // Close ended the wait (and the watcher)
    }
    s.StopWatcherLocked();
    if (nWait != 0) {
        return kSocketErrorStopped;
    }
    int nError = 0;
    socklen_t nSize = sizeof(nError);
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &nError, &nSize) != 0) {
        return errno;
    }
    if (nError != 0) {
        return nError;
    }
    s.bConnected = true;
    return 0;
}

bool TcpSocket::StartReading() {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0 || !s.bConnected || s.thWatcher.joinable()) {
        return false;
    }
    try {
        s.thWatcher = std::thread([pState = &s] { pState->Watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int TcpSocket::Send(const uint8_t* pData, size_t nLength, int& nError) {
    if (nLength == 0) {
        return 0;
    }
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        nError = kSocketErrorNotConnected;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(s.fd, pData, nLength, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            nError = errno;
            return -1;
        }
    }
}

int TcpSocket::Receive(uint8_t* pBuffer, size_t nSize, int& nError) {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        nError = kSocketErrorNotConnected;
        return -1;
    }
    ssize_t n = 0;
    do {
        n = ::recv(s.fd, pBuffer, nSize, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        nError = errno;
    }
    s.Signal();
    return n < 0 ? -1 : static_cast<int>(n);
}

Waitable& TcpSocket::Readable() { return m_pState->oReadable; }

bool TcpSocket::Close() {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return false;
    }
    s.StopWatcherLocked();
    const bool bClosed = ::close(s.fd) == 0;
    s.fd = -1;
    ::close(s.fdControl);
    s.fdControl = -1;
    s.bConnected = false;
    return bClosed;
}

}  // namespace platform
