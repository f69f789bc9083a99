#include "links/TCPClientC.h"

#include <cstring>

#include "links/RasDialerMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/StopRequest.h"
#include "platform/TcpSocket.h"
#include "remote/CmdMsgHandler.h"

namespace {

constexpr uint32_t kSelectTimeoutMs = 1000;
constexpr uint32_t kCloseWaitMs = 2000;
constexpr uint32_t kPartPauseMs = 200;

}  // namespace

TCPClientC::~TCPClientC() { (void)Close(); }

void TCPClientC::SetCallbacks(DisconnectFn pfnOnDisconnect, ReadFn pfnOnRead, ErrorFn pfnOnError,
                              PeerClosedFn pfnOnPeerClosed, std::atomic<uint8_t>* pDataFlowing) {
    m_pfnOnDisconnect = pfnOnDisconnect;
    m_pfnOnRead = pfnOnRead;
    m_pfnOnError = pfnOnError;
    m_pfnOnPeerClosed = pfnOnPeerClosed;
    m_pbDataFlowing = pDataFlowing;
}

void TCPClientC::SetHost(std::string_view sHost) {
    ScopedLockC lock(&m_csSocket);
    m_sHost = std::string(sHost);
}

void TCPClientC::SetPort(int32_t nPort) {
    ScopedLockC lock(&m_csSocket);
    m_nPort = nPort;
}

// Hands out a counted reference, so a caller's socket object stays alive even if Open replaces
// m_pSocket meanwhile, and no lock is held during a slow send or connect.
std::shared_ptr<platform::TcpSocket> TCPClientC::Socket() {
    ScopedLockC lock(&m_csSocket);
    return m_pSocket;
}

bool TCPClientC::IsIPAddress(std::string_view sText) {
    if (sText.size() > kMaxHostChars) {
        return false;
    }
    for (char c : sText) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

bool TCPClientC::Open(void* pOwner) {
    // Clears a stop left by an earlier Close; otherwise the new receive thread would return at its
    // first check.
    m_hStopEvent.Reset();
    m_pOwner.store(pOwner);
    std::shared_ptr<platform::TcpSocket> pSocket = platform::TcpSocket::Create();
    ScopedLockC lock(&m_csSocket);
    m_pSocket = std::move(pSocket);
    return m_pSocket != nullptr;
}

bool TCPClientC::Connect(platform::Waitable* pStop) {
    if (gbUpgrading.load() != 0) {
        return false;
    }
    std::string sAddress;
    int32_t nPort = 0;
    {
        ScopedLockC lock(&m_csSocket);
        sAddress = m_sHost;
        nPort = m_nPort;
    }
    if (sAddress.size() > kMaxHostChars) {
        return false;
    }
    if (!IsIPAddress(sAddress)) {
        std::string sResolved;
        if (!platform::TcpSocket::ResolveHost(sAddress, sResolved) || !IsIPAddress(sResolved)) {
            return false;
        }
        sAddress = sResolved;
    }
    std::shared_ptr<platform::TcpSocket> pSocket = Socket();
    if (pSocket == nullptr) {
        return false;
    }
    const int nError = pSocket->Connect(sAddress, static_cast<uint16_t>(nPort & 0xFFFF), pStop);
    if (nError != 0) {
        platform::DebugPrintf("TCPClientC::Connect  connect error!---WSAGetLastError:%d\r\n", nError);
        return false;
    }
    if (!pSocket->StartReading()) {
        (void)pSocket->Close();
        return false;
    }
    ScopedLockC lock(&m_csThread);
    auto pThread = std::make_unique<platform::Thread>();
    if (!pThread->Start([this, pSocket] { SocketThreadFunc(pSocket); })) {
        (void)pSocket->Close();
        return false;
    }
    m_tcpThreadHandle = std::move(pThread);
    platform::DebugPrintf("TCPClient::m_tcpThreadHandle=%d\n", static_cast<int>(m_tcpThreadHandle->Id()));
    return true;
}

void TCPClientC::CloseAndReport(platform::TcpSocket& oSocket, int nCode) {
    if (!oSocket.Close()) {
        return;
    }
    void* pOwner = m_pOwner.load();
    if (pOwner != nullptr && m_pfnOnError != nullptr) {
        m_pfnOnError(pOwner, nCode);
    }
}

void TCPClientC::SocketThreadFunc(std::shared_ptr<platform::TcpSocket> pSocket) {
    if (m_pOwner.load() == nullptr || platform::WaitOne(m_hStopEvent, 0)) {
        return;
    }
    uint8_t acBuffer[kReceiveBytes + 2];
    for (;;) {
        // The process stop request ends the thread like the stop event; a socket closed on
        // another thread counts as readable, and its receive then fails.
        const int nWait =
            platform::WaitAny({&m_hStopEvent, &platform::StopRequest(), &pSocket->Readable()}, kSelectTimeoutMs);
        if (nWait == 0 || nWait == 1) {
            return;
        }
        uint32_t nState = 0;
        uint32_t nError = 0;
        (void)RasDialerMgr::Instance()->GetConnectStatusText(nState, nError);
        if (nState == RASCS_Disconnected) {
            if (m_pbDataFlowing != nullptr) {
                m_pbDataFlowing->store(0);
            }
            CloseAndReport(*pSocket, kErrorDialUpLost);
            return;
        }
        if (nWait == 2) {
            std::memset(acBuffer, 0, sizeof(acBuffer));
            int nError = 0;
            const int nRead = pSocket->Receive(acBuffer, kReceiveBytes, nError);
            if (nRead == 0) {
                // The caster closed the connection: the socket stays readable, so the thread
                // ends here instead of receiving nothing again and again.
                void* pOwner = m_pOwner.load();
                if (pSocket->Close() && pOwner != nullptr && m_pfnOnPeerClosed != nullptr) {
                    m_pfnOnPeerClosed(pOwner);
                }
                return;
            }
            if (nRead < 0 && nError != platform::kSocketErrorWouldBlock) {
                CloseAndReport(*pSocket, nError);
                return;
            }
            void* pOwner = m_pOwner.load();
            if (nRead > 0 && pOwner != nullptr && m_pfnOnRead != nullptr) {
                m_pfnOnRead(pOwner, acBuffer, nRead);
            }
        }
        if (platform::WaitOne(m_hStopEvent, 0)) {
            return;
        }
    }
}

int TCPClientC::SendData(const uint8_t* pData, int nLength) {
    if (nLength <= 0) {
        return 1;
    }
    std::shared_ptr<platform::TcpSocket> pSocket = Socket();
    if (pSocket == nullptr) {
        return 0;
    }
    int nSent = 0;
    int nWouldBlocks = 0;
    for (;;) {
        int nError = 0;
        int n = pSocket->Send(pData + nSent, static_cast<size_t>(nLength - nSent), nError);
        if (n < 0 && nError == platform::kSocketErrorWouldBlock) {
            if (++nWouldBlocks == 2) {
                return 0;
            }
            n = 0;
        } else if (n < 0 && nError == platform::kSocketErrorNotConnected) {
            return 0;  // closed already: nothing to report
        } else if (n < 0) {
            CloseAndReport(*pSocket, nError);
            return 0;
        }
        nSent += n;
        if (nSent >= nLength) {
            return 1;
        }
        platform::Sleep(kPartPauseMs);
    }
}

bool TCPClientC::Close() {
    m_hStopEvent.Set();
    {
        // The stop is set before this lock and the join, so the thread is already being told to
        // end while Close waits.
        ScopedLockC lock(&m_csThread);
        if (m_tcpThreadHandle != nullptr) {
            (void)m_tcpThreadHandle->JoinOrDetach(kCloseWaitMs);
            m_tcpThreadHandle.reset();
        }
    }
    // The exchange gives the owner to one closer, so the disconnect callback runs once per Open,
    // and later errors find no owner to report to.
    void* pOwner = m_pOwner.exchange(nullptr);
    if (pOwner != nullptr && m_pfnOnDisconnect != nullptr) {
        m_pfnOnDisconnect(pOwner);
    }
    std::shared_ptr<platform::TcpSocket> pSocket = Socket();
    return pSocket != nullptr && pSocket->Close();
}
