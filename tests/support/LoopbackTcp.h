#pragma once
// TCP on 127.0.0.1 for the tests: a listening server the library's client connects to, the
// connected far end of either side, and ports picked by the host.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace druvtest {

// One connected TCP stream, closed with the object.
class TcpPeerC {
public:
    explicit TcpPeerC(int fd) : m_fd(fd) {}
    ~TcpPeerC();
    TcpPeerC(const TcpPeerC&) = delete;
    TcpPeerC& operator=(const TcpPeerC&) = delete;

    // Connects to 127.0.0.1:nPort, trying again until nRealMs passed; null when it never took.
    static std::unique_ptr<TcpPeerC> Connect(uint16_t nPort, int nRealMs = 5000);

    [[nodiscard]] bool Send(std::string_view sBytes);
    // Reads until sText is among the bytes read so far, the other side closed, or nRealMs
    // passed; returns everything read so far (also by earlier calls).
    std::string ReadUntil(std::string_view sText, int nRealMs);
    // Reads until nBytes bytes were read in all, or as ReadUntil ends.
    std::string ReadBytes(size_t nBytes, int nRealMs);
    // True when the other side closed within nRealMs (bytes that arrive meanwhile are kept).
    bool WaitClosed(int nRealMs);
    // Closes the connection now.
    void Close();
    // Ends this side's sending; what the other side sends is still read.
    void ShutdownSending();
    // Resets the connection now: the other side gets a reset instead of the end of the stream.
    void Reset();
    [[nodiscard]] const std::string& Received() const { return m_sGot; }

private:
    // Reads what comes within nRealMs; false once the other side closed.
    bool ReadSome(int nRealMs);
    int m_fd;
    bool m_bClosed = false;
    std::string m_sGot;
};

// A server listening on 127.0.0.1 at a port the host picked.
class LoopbackServerC {
public:
    LoopbackServerC();
    ~LoopbackServerC();
    LoopbackServerC(const LoopbackServerC&) = delete;
    LoopbackServerC& operator=(const LoopbackServerC&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_nPort; }
    // The next connection, waiting up to nRealMs; null when none came.
    std::unique_ptr<TcpPeerC> Accept(int nRealMs = 5000);

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
};

// A listener on 127.0.0.1 whose backlog is full and that never accepts: the SYN of every further
// connection is dropped, so a connect to it hangs until the host's connect time-out.
class SynDroppingListenerC {
public:
    SynDroppingListenerC();
    ~SynDroppingListenerC();
    SynDroppingListenerC(const SynDroppingListenerC&) = delete;
    SynDroppingListenerC& operator=(const SynDroppingListenerC&) = delete;

    // 0 when the backlog could not be filled.
    [[nodiscard]] uint16_t Port() const { return m_nPort; }

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
    std::vector<int> m_vFillers;  // the connections that fill the backlog
};

// A port on 127.0.0.1 that was free a moment ago, for a program the test starts.
uint16_t FreeTcpPort();

}  // namespace druvtest
