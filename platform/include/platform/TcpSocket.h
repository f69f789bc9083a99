#pragma once
// IPv4 TCP client sockets of the host. A socket connects, sends and receives without blocking the
// host: the connect waits for the handshake in a platform wait that Close, the caller's stop event
// and the process stop request end as well. Its readability is a platform waitable, so a receive
// thread waits for "readable or stop" in a platform wait (the process clock drives its time-out,
// and a virtual clock sees the thread idle); that wait polls the socket itself, so the host wakes
// the receive thread directly, and Close ends it at once. The number of the host socket is closed exactly once
// and never used after that: Close, Send, Receive and the host calls of Connect exclude each
// other, so a send on one thread cannot reach a number that another thread closed and the host
// handed out again; no host call is held across the connect's wait.
//
// Threads: any thread may call any member; Send and Receive do not block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Wait.h"

namespace platform {

// Socket error codes as the host reports them.
constexpr int kSocketErrorWouldBlock = 11;    // nothing could be sent or received without waiting
constexpr int kSocketErrorNotConnected = 107; // the socket is closed or was never connected
constexpr int kSocketErrorStopped = 125;      // a stop ended the connect's wait

class TcpSocket {
public:
    // A new IPv4 stream socket; null when the host refused one.
    [[nodiscard]] static std::unique_ptr<TcpSocket> Create();
    // The dotted text of the first IPv4 address of a host name; false when the name does not
    // resolve.
    [[nodiscard]] static bool ResolveHost(const std::string& sName, std::string& sAddress);

    ~TcpSocket();  // Close
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to a dotted IPv4 address. The wait for the handshake lasts as long as a blocking
    // connect would, unless Close, pStop (when not null) or the process stop request ends it
    // first. Returns 0, or the socket error code (kSocketErrorNotConnected after Close,
    // kSocketErrorStopped when a stop ended the wait, 22 for an address that is not a dotted IPv4
    // text). After a stop the socket stays open until Close.
    [[nodiscard]] int Connect(const std::string& sAddress, uint16_t nPort, Waitable* pStop = nullptr);
    // After a successful Connect: Readable() starts reporting. False when the socket is not
    // connected.
    [[nodiscard]] bool StartReading();
    // Sends what the host takes at once. Returns the bytes sent (0 for nothing to send), or -1
    // with nError set (kSocketErrorWouldBlock when the host took nothing).
    [[nodiscard]] int Send(const uint8_t* pData, size_t nLength, int& nError);
    // Receives at most nSize bytes. Returns the bytes received, 0 when the peer closed the
    // connection, or -1 with nError set (kSocketErrorWouldBlock when nothing was waiting).
    [[nodiscard]] int Receive(uint8_t* pBuffer, size_t nSize, int& nError);
    // Signalled while bytes, the end of the stream or an error are waiting (a wait does not
    // consume it, as with select), and for good once the socket is closed.
    [[nodiscard]] Waitable& Readable();
    // Closes the host socket. True when this call closed it; false when it was closed already
    // (no host call is made then) or the host reported a failure.
    bool Close();

private:
    TcpSocket();
    struct StateT;
    std::unique_ptr<StateT> m_pState;
};

}  // namespace platform
