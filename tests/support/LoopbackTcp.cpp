#include "LoopbackTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace druvtest {

namespace {

sockaddr_in Loopback(uint16_t nPort) {
    sockaddr_in st{};
    st.sin_family = AF_INET;
    st.sin_port = htons(nPort);
    st.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return st;
}

// The steady clock keeps deadlines unaffected by changes of the system time.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TcpPeerC::~TcpPeerC() { Close(); }

void TcpPeerC::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TcpPeerC::ShutdownSending() {
    if (m_fd >= 0) {
        (void)::shutdown(m_fd, SHUT_WR);
    }
}

void TcpPeerC::Reset() {
    if (m_fd >= 0) {
        const linger stLinger{1, 0};
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &stLinger, sizeof(stLinger));
    }
    Close();
}

std::unique_ptr<TcpPeerC> TcpPeerC::Connect(uint16_t nPort, int nRealMs) {
    const int64_t nEnd = NowMs() + nRealMs;
    // The loop body runs before the deadline is checked, so even nRealMs of 0 makes one attempt.
    // Each attempt takes a new socket, because one whose connect failed is not reliably usable
    // again.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in st = Loopback(nPort);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&st), sizeof(st)) == 0) {
            return std::make_unique<TcpPeerC>(fd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (NowMs() < nEnd);
    return nullptr;
}

bool TcpPeerC::Send(std::string_view sBytes) {
    size_t nDone = 0;
    while (m_fd >= 0 && nDone < sBytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process. send may take only part of the bytes, hence the
        // loop.
        const ssize_t n = ::send(m_fd, sBytes.data() + nDone, sBytes.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    return m_fd >= 0;
}

bool TcpPeerC::ReadSome(int nRealMs) {
    if (m_fd < 0 || m_bClosed) {
        return false;
    }
    pollfd f{m_fd, POLLIN, 0};
    if (::poll(&f, 1, nRealMs) <= 0) {
        // A timeout is not a closure: true only says that the stream may still deliver, and the
        // callers check their own deadline.
        return true;
    }
    char acBuf[4096];
    const ssize_t n = ::recv(m_fd, acBuf, sizeof(acBuf), 0);
    // A receive error is treated like an orderly close.
    if (n <= 0) {
        m_bClosed = true;
        return false;
    }
    m_sGot.append(acBuf, static_cast<size_t>(n));
    return true;
}

std::string TcpPeerC::ReadUntil(std::string_view sText, int nRealMs) {
    const int64_t nEnd = NowMs() + nRealMs;
    while (m_sGot.find(sText) == std::string::npos) {
        const int64_t nLeft = nEnd - NowMs();
        if (nLeft <= 0 || !ReadSome(static_cast<int>(nLeft))) {
            break;
        }
    }
    return m_sGot;
}

// The result can be longer than nBytes, since one read takes up to 4096 bytes and nothing is cut
// off.
std::string TcpPeerC::ReadBytes(size_t nBytes, int nRealMs) {
    const int64_t nEnd = NowMs() + nRealMs;
    while (m_sGot.size() < nBytes) {
        const int64_t nLeft = nEnd - NowMs();
        if (nLeft <= 0 || !ReadSome(static_cast<int>(nLeft))) {
            break;
        }
    }
    return m_sGot;
}

bool TcpPeerC::WaitClosed(int nRealMs) {
    const int64_t nEnd = NowMs() + nRealMs;
    while (!m_bClosed) {
        const int64_t nLeft = nEnd - NowMs();
        if (nLeft <= 0) {
            return false;
        }
        (void)ReadSome(static_cast<int>(nLeft));
    }
    return true;
}

LoopbackServerC::LoopbackServerC() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    // Port 0 lets the system choose a free port; getsockname then overwrites st with the one it
    // chose. If any step fails, Port() stays 0.
    sockaddr_in st = Loopback(0);
    socklen_t nLen = sizeof(st);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&st), sizeof(st)) == 0 && ::listen(m_fd, 4) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&st), &nLen) == 0) {
        m_nPort = ntohs(st.sin_port);
    }
}

LoopbackServerC::~LoopbackServerC() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<TcpPeerC> LoopbackServerC::Accept(int nRealMs) {
    pollfd f{m_fd, POLLIN, 0};
    if (::poll(&f, 1, nRealMs) <= 0) {
        return nullptr;
    }
    // Close-on-exec keeps programs started by the test from inheriting the connection and holding
    // it open.
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? std::make_unique<TcpPeerC>(fd) : nullptr;
}

SynDroppingListenerC::SynDroppingListenerC() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in st = Loopback(0);
    socklen_t nLen = sizeof(st);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&st), sizeof(st)) != 0 || ::listen(m_fd, 0) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&st), &nLen) != 0) {
        return;
    }
    const uint16_t nPort = ntohs(st.sin_port);
    // Connections complete until the backlog is full; the first that does not is the proof.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_in stTo = Loopback(nPort);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&stTo), sizeof(stTo));
        pollfd f{fd, POLLOUT, 0};
        const bool bConnected = ::poll(&f, 1, 300) == 1;
        m_vFillers.push_back(fd);
        if (!bConnected) {
            m_nPort = nPort;
            return;
        }
    }
}

SynDroppingListenerC::~SynDroppingListenerC() {
    for (const int fd : m_vFillers) {
        ::close(fd);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The server closes its socket on return, which frees the port for the caller's program. Nothing
// reserves it, so another process could take it in between.
uint16_t FreeTcpPort() {
    LoopbackServerC oServer;
    return oServer.Port();
}

}  // namespace druvtest
