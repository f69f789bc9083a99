#pragma once
// The board's end of a platform serial port (a tty or a pseudo-terminal bound in the port map),
// for the gnss-board-sim program. The line itself carries a rate mismatch, so the board takes
// every byte as understood.

#include <memory>

#include "platform/SerialPort.h"
#include "sim/BoardLinkC.h"

namespace sim {

class SerialPortLinkC final : public BoardLinkC {
public:
    // Takes the open port and sets reads that return at once.
    explicit SerialPortLinkC(std::unique_ptr<platform::SerialPort> pPort);
    ~SerialPortLinkC() override = default;

    [[nodiscard]] size_t Read(std::span<uint8_t> aBuffer) override;
    bool Write(std::string_view sBytes) override;
    // Null: a platform port offers no waitable for received bytes, so the board polls it.
    [[nodiscard]] platform::Waitable* Readable() override;
    // Sets the port's own line (a pseudo-terminal ignores the rate).
    void ApplyBoardLine(const platform::SerialLineT& stLine) override;
    [[nodiscard]] bool FarEndMatches() const override;

private:
    const std::unique_ptr<platform::SerialPort> m_pPort;
};

}  // namespace sim
