// Host TCP sockets. The end of a connect's handshake and the socket's readability are waitables
// that name the socket to the platform waits, so the waiting thread polls the socket itself,
// beside its stop events, and the host wakes it directly. Close marks both closed (a closed socket
// ends every wait on them at once) and closes the host socket only once no wait polls it.

#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <span>

#include "Core.h"
#include "platform/StopRequest.h"

namespace platform {

static_assert(kSocketErrorWouldBlock == EWOULDBLOCK && kSocketErrorWouldBlock == EAGAIN);
static_assert(kSocketErrorNotConnected == ENOTCONN);
static_assert(kSocketErrorStopped == ECANCELED);

namespace {

// The socket as a waitable: signalled once closed; while watched, a wait polls the socket for
// the events given. Its fields are guarded by the wait lock.
class SocketReadyC final : public Waitable {
public:
    // fd -1 stops the watching.
    void Watch(int fd, short nEvents) {
        std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
        m_fd = fd;
        m_nEvents = nEvents;
    }
    // Ends the waits on the object and returns once none polls the socket any more.
    void CloseLocked(std::unique_lock<std::mutex>& lk) {
        m_bClosed = true;
        m_fd = -1;
        SignalledLocked();
        detail::Core::Get().WaitUnpolledLocked(lk, *this);
    }

private:
    bool IsSignalledLocked() const override { return m_bClosed; }
    int PollDescriptorLocked(short& nEvents) const override {
        nEvents = m_nEvents;
        return m_fd;
    }

    int m_fd = -1;
    short m_nEvents = 0;
    bool m_bClosed = false;
};

}  // namespace

struct TcpSocket::StateT {
    std::mutex mtx;          // guards fd and the flags; held for one host call at most
    int fd = -1;             // -1 once closed
    bool bConnected = false;
    bool bConnecting = false;  // a connect waits for the handshake
    SocketReadyC oConnectEnded;  // watched for POLLOUT while a connect waits
    SocketReadyC oReadable;      // watched for POLLIN from StartReading on
};

TcpSocket::TcpSocket() : m_pState(std::make_unique<StateT>()) {}

TcpSocket::~TcpSocket() { (void)Close(); }

std::unique_ptr<TcpSocket> TcpSocket::Create() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<TcpSocket> p(new TcpSocket());
    p->m_pState->fd = fd;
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
        if (s.bConnected || s.bConnecting) {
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
        s.bConnecting = true;
        s.oConnectEnded.Watch(s.fd, POLLOUT);
    }
    Waitable* const aWait[] = {&s.oConnectEnded, &StopRequest(), pStop};
    const int nWait = WaitAny(std::span<Waitable* const>(aWait, pStop != nullptr ? 3 : 2), kInfinite);
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return kSocketErrorNotConnected;  // Close ended the wait
    }
    s.bConnecting = false;
    s.oConnectEnded.Watch(-1, 0);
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
    if (s.fd < 0 || !s.bConnected) {
        return false;
    }
    s.oReadable.Watch(s.fd, POLLIN);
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
    return n < 0 ? -1 : static_cast<int>(n);
}

// The reference is valid as long as this TcpSocket exists, also after Close.
Waitable& TcpSocket::Readable() { return m_pState->oReadable; }

bool TcpSocket::Close() {
    StateT& s = *m_pState;
    std::lock_guard<std::mutex> lk(s.mtx);
    if (s.fd < 0) {
        return false;
    }
    {
        std::unique_lock<std::mutex> lkWait(detail::Core::Get().Lock());
        s.oConnectEnded.CloseLocked(lkWait);
        s.oReadable.CloseLocked(lkWait);
    }
    const bool bClosed = ::close(s.fd) == 0;
    s.fd = -1;
    s.bConnected = false;
    s.bConnecting = false;
    return bClosed;
}

}  // namespace platform
