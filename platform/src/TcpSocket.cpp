// Host TCP sockets. One watcher thread per reading socket polls the socket and signals the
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
#include <system_error>
#include <thread>

#include "platform/Event.h"

namespace platform {

// Host errno values are handed to callers unchanged, so these constants must equal them.
static_assert(kSocketErrorWouldBlock == EWOULDBLOCK && kSocketErrorWouldBlock == EAGAIN);
static_assert(kSocketErrorNotConnected == ENOTCONN);

struct TcpSocket::StateT {
    std::mutex mtx;          // guards fd and the watcher; held for one host call at most
    int fd = -1;             // -1 once closed
    int fdControl = -1;      // eventfd: re-arms or ends the watcher
    bool bConnected = false;
    std::atomic<bool> bStopWatcher{false};
    std::thread thWatcher;
    Event oReadable{false, false};

    void Watch();
    // Adds 1 to the eventfd counter. Several signals sent before the watcher reads collapse into
    // one wake-up, which is enough because the watcher only needs to know that something changed.
    void Signal() const {
        const uint64_t n = 1;
        (void)!::write(fdControl, &n, sizeof(n));
    }
};

// Runs on the watcher thread and must not take mtx, because Close holds mtx while it joins this
// thread. Reading fd and fdControl without the lock works because Close changes them only after
// the join.
void TcpSocket::StateT::Watch() {
    bool bArmed = true;
    for (;;) {
        // poll skips a negative descriptor, so while disarmed the thread sleeps on fdControl
        // alone.
        pollfd a[2] = {{fdControl, POLLIN, 0}, {bArmed ? fd : -1, POLLIN, 0}};
        if (::poll(a, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Control is handled before readiness, so a stop request wins. After a re-arm the next
        // poll reports bytes that are still unread, so none are missed.
        if (a[0].revents != 0) {
            uint64_t n = 0;
            (void)!::read(fdControl, &n, sizeof(n));
            if (bStopWatcher.load()) {
                return;
            }
            bArmed = true;
            continue;
        }
        // Hang-up and error count as readable too, so the reader wakes and learns of them from
        // Receive.
        if (bArmed && (a[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            bArmed = false;
            oReadable.Set();
        }
    }
}

TcpSocket::TcpSocket() : m_pState(std::make_unique<StateT>()) {}

TcpSocket::~TcpSocket() { (void)Close(); }

// Returns null if either descriptor cannot be made. From the assignments on, the object owns both
// and Close releases them.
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

// Looks up IPv4 only and takes the first result. sAddress receives dotted text in the form Connect
// expects, and stays unchanged on failure.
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

// Returns 0 or an errno value. The address must be dotted IPv4; a host name yields EINVAL and has
// to go through ResolveHost first.
int TcpSocket::Connect(const std::string& sAddress, uint16_t nPort) {
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(nPort);
    if (::inet_pton(AF_INET, sAddress.c_str(), &stAddr.sin_addr) != 1) {
        return EINVAL;
    }
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return kSocketErrorNotConnected;
    }
    while (::connect(s.fd, reinterpret_cast<const sockaddr*>(&stAddr), sizeof(stAddr)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    s.bConnected = true;
    return 0;
}

bool TcpSocket::StartReading() {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    // thWatcher stays joinable until Close, so reading can be started only once per socket.
    if (s.fd < 0 || !s.bConnected || s.thWatcher.joinable()) {
        return false;
    }
    int nOn = 1;
    if (::ioctl(s.fd, FIONBIO, &nOn) != 0) {
        return false;
    }
    try {
        s.thWatcher = std::thread([pState = &s] { pState->Watch(); });
    } catch (const std::system_error&) {
        // thWatcher is still empty here, so a later call may try again.
        return false;
    }
    return true;
}

// May send fewer bytes than asked; the caller must send the rest. MSG_NOSIGNAL turns a broken
// connection into an error instead of SIGPIPE, and MSG_DONTWAIT reports a full send buffer as
// would-block.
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

// Returns the byte count, 0 once the peer has ended its stream, or -1 with nError set.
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
        // Saved before Signal, whose write could overwrite errno.
        nError = errno;
    }
    // Re-arms after every recv, also after a failed or partial one; otherwise a reader that took
    // only some of the bytes would not be woken for the rest.
    s.Signal();
    return n < 0 ? -1 : static_cast<int>(n);
}

// The reference is valid as long as this TcpSocket exists, also after Close.
Waitable& TcpSocket::Readable() { return m_pState->oReadable; }

// Returns false if already closed or if the host reports an error. The stop flag is stored before
// the signal so the woken watcher sees it, and the join precedes closing so the watcher never
// polls a descriptor number that has been reused.
bool TcpSocket::Close() {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return false;
    }
    if (s.thWatcher.joinable()) {
        s.bStopWatcher.store(true);
        s.Signal();
        s.thWatcher.join();
    }
    const bool bClosed = ::close(s.fd) == 0;
    s.fd = -1;
    ::close(s.fdControl);
    s.fdControl = -1;
    s.bConnected = false;
    return bClosed;
}

}  // namespace platform
