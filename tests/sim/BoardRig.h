#pragma once
// A simulated board on the in-process lines "TTY2:" and "TTY4:" (sim:board), with the library's
// ends of both lines opened at 115200 baud, on a virtual clock; and helpers that cut the board's
// output into lines and frames and check them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "sim/GnssBoardSimC.h"

namespace simtest {

class BoardRig {
public:
    // Starts the board unless sReplay is given and holds nothing to play.
    explicit BoardRig(const sim::BoardSettingsT& stSettings = {}, std::string_view sReplay = {});
    ~BoardRig();

    // Writes bytes on "TTY2:" (a command needs its own CR LF) and lets the board answer.
    void Send(std::string_view sBytes);
    // Everything that arrived on "TTY2:" (nCom 3) or "TTY4:" (nCom 1) so far.
    [[nodiscard]] std::string Take(int nCom = 3);
    void Advance(uint64_t nMs);
    // Sets the library's end of "TTY2:" to nBaud, 8 data bits, no parity.
    void SetNearBaud(uint32_t nBaud);
    void WriteCorrections(std::string_view sBytes);
    [[nodiscard]] sim::GnssBoardSimC& Board() { return *m_pBoard; }

private:
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    std::unique_ptr<sim::GnssBoardSimC> m_pBoard;
    std::unique_ptr<platform::SerialPort> m_pTty2;
    std::unique_ptr<platform::SerialPort> m_pTty4;
};

// Board output cut into its items, in order of kind: text lines without CR LF (a leading
// "[COM3]" prompt removed), NovAtel binary messages and RTCM 3 frames. sRest holds what
// follows the last complete item.
struct OutputT {
    std::vector<std::string> vLines;
    std::vector<std::string> vFrames;
    std::vector<std::string> vRtcm;
    std::string sRest;
};
[[nodiscard]] OutputT Split(std::string_view sOutput);

// The lines of vLines that begin with sPrefix.
[[nodiscard]] std::vector<std::string> LinesOf(const OutputT& st, std::string_view sPrefix);

// True when a '#' log's CRC-32 or a '$' sentence's XOR checksum is present and matches, checked
// both with the library's sentence class and against the board's own checksum code.
[[nodiscard]] bool LineChecks(const std::string& sLine);
// True when a binary message's last four bytes are the CRC-32 of the rest.
[[nodiscard]] bool FrameChecks(std::string_view sFrame);

}  // namespace simtest
