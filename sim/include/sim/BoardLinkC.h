#pragma once
// One serial line of the simulated board, as the board sees it: bytes from the far end (the
// library or a person's program), bytes to it, and whether the far end runs the line at the
// board's settings. The board thread is the only caller.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/SerialPort.h"
#include "platform/Wait.h"

namespace sim {

class BoardLinkC {
public:
    virtual ~BoardLinkC() = default;

    // Takes what has arrived, without waiting; returns the count (0 when nothing waits).
    [[nodiscard]] virtual size_t Read(std::span<uint8_t> aBuffer) = 0;
    // Reads until nothing waits, handing each piece to fnBytes.
    void ReadEach(const std::function<void(std::string_view sBytes)>& fnBytes) {
        uint8_t ab[1024];
        for (size_t n = Read(ab); n > 0; n = Read(ab)) {
            fnBytes(std::string_view(reinterpret_cast<const char*>(ab), n));
        }
    }
    // Sends bytes; false when nobody listens or the line failed.
    virtual bool Write(std::string_view sBytes) = 0;
    // Signalled while received bytes wait; null when the line cannot tell, and the board then
    // looks at it every kPollMs.
    [[nodiscard]] virtual platform::Waitable* Readable() = 0;
    // The board port now runs with stLine; a real line takes the settings, an in-process line
    // remembers them.
    virtual void ApplyBoardLine(const platform::SerialLineT& stLine) = 0;
    // True when the far end runs the line as the board port does (rate, data bits, parity), so
    // that the bytes either way make sense.
    [[nodiscard]] virtual bool FarEndMatches() const = 0;

    static constexpr uint32_t kPollMs = 10;
};

}  // namespace sim
