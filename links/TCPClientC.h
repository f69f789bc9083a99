#pragma once
// A TCP client for one connection at a time, with its own receive thread and callbacks into its
// owner (the NTRIP client). The receive thread waits for "readable or stop" with a 1 s time-out
// on the process clock; each wake-up it also looks at the GSM dial-up connection, whose loss ends
// the stream.
//
// Threads: Open, Connect and Close run on the owner's threads (Close also from the command
// consumer); SendData on any thread; the read, error and peer-closed callbacks on the receive
// thread (the error callback also on a sending thread); the disconnect callback on the closing
// thread. The socket is shared between them under a lock and closed once; a thread never uses a
// socket after its close.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace platform {
class TcpSocket;
class Waitable;
}

class TCPClientC {
public:
    // Error callback codes besides the socket error codes of a failed receive or send.
    static constexpr int kErrorWaitFailed = 0;
    static constexpr int kErrorDialUpLost = 3;
    static constexpr size_t kReceiveBytes = 2046;  // per receive, followed by a zero byte
    static constexpr size_t kMaxHostChars = 99;

    using DisconnectFn = void (*)(void* pOwner);
    using ReadFn = void (*)(void* pOwner, const uint8_t* pData, int nLength);
    using ErrorFn = void (*)(void* pOwner, int nCode);
    // The peer closed the connection (a receive of 0 bytes); the receive thread then ends.
    using PeerClosedFn = void (*)(void* pOwner);

    TCPClientC() = default;
    TCPClientC(const TCPClientC&) = delete;
    TCPClientC& operator=(const TCPClientC&) = delete;
    virtual ~TCPClientC();  // Close

    // Installed once by the owner before the first Open. pDataFlowing: the owner's flag that
    // the receive thread clears before it reports the loss of the dial-up connection.
    void SetCallbacks(DisconnectFn pfnOnDisconnect, ReadFn pfnOnRead, ErrorFn pfnOnError,
                      PeerClosedFn pfnOnPeerClosed, std::atomic<uint8_t>* pDataFlowing);
    // Caster host (a name or a dotted IPv4 address, at most 99 characters) and TCP port (its
    // low 16 bits are used), set before Connect.
    void SetHost(std::string_view sHost);
    void SetPort(int32_t nPort);

    // Resets the stop event, stores the owner and creates a socket. True when it was created.
    bool Open(void* pOwner);
    // Resolves a host name, connects and starts the receive thread. The connect's wait ends on
    // Close, on pStop (when not null) and on the process stop request as well. False, without a
    // callback, while a firmware update runs, for a host longer than 99 characters or that does
    // not resolve, a failed or stopped connect (logged with its error code) or no thread.
    bool Connect(platform::Waitable* pStop = nullptr);
    // Sends all bytes, pausing 200 ms between parts the socket accepted. Returns 1 when all were
    // sent (also for nothing to send); 0 on the second would-block of the call (nothing else
    // happens) or on a socket error, which closes the socket and then goes to the error callback:
    // a send that the callback makes finds the socket closed and reports nothing.
    [[nodiscard]] int SendData(const uint8_t* pData, int nLength);
    // Ends the receive thread (up to 2000 ms, then it is left to end on its own), calls the
    // disconnect callback while an owner is set, then closes the socket. Returns whether this
    // closed the socket: false when it was closed already (after a receive-thread failure).
    bool Close();
    // True when every character is a digit or "."; also for an empty text. A text longer than
    // 99 characters is no address text.
    [[nodiscard]] static bool IsIPAddress(std::string_view sText);

private:
    void SocketThreadFunc(std::shared_ptr<platform::TcpSocket> pSocket);
    [[nodiscard]] std::shared_ptr<platform::TcpSocket> Socket();
    // Closes the socket and, when this call closed it, reports nCode to the error callback: each
    // connection's failure is reported once, and a send from the callback finds it closed.
    void CloseAndReport(platform::TcpSocket& oSocket, int nCode);

    DisconnectFn m_pfnOnDisconnect = nullptr;
    ReadFn m_pfnOnRead = nullptr;
    ErrorFn m_pfnOnError = nullptr;
    PeerClosedFn m_pfnOnPeerClosed = nullptr;
    std::atomic<uint8_t>* m_pbDataFlowing = nullptr;

    CriticalSectionC m_csSocket;  // guards m_pSocket, m_sHost and m_nPort
    std::shared_ptr<platform::TcpSocket> m_pSocket;
    std::string m_sHost;
    int32_t m_nPort = 0;
    platform::Event m_hStopEvent{false, false};
    CriticalSectionC m_csThread;  // guards m_tcpThreadHandle; held through the join in Close
    std::unique_ptr<platform::Thread> m_tcpThreadHandle;
    std::atomic<void*> m_pOwner{nullptr};
};
