#pragma once
// Cuts what arrives on the board's command port into command lines (ended by CR or LF) and
// NovAtel binary messages (AA 44 12 ... CRC). A line longer than the buffer is dropped up to its
// end; a binary header announcing more than the buffer holds is dropped from its first byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

class BoardInputFramerC {
public:
    using LineFn = std::function<void(std::string_view sLine)>;
    using FrameFn = std::function<void(std::string_view sFrame)>;

    BoardInputFramerC(LineFn fnLine, FrameFn fnFrame);

    // Feeds received bytes; calls the line or frame function once per complete item, in order.
    void Feed(std::span<const uint8_t> aBytes);

    // The longest command line or binary message taken.
    static constexpr size_t kMaxItem = 8192;

private:
    void Scan();

    LineFn m_fnLine;
    FrameFn m_fnFrame;
    std::string m_sPending;     // bytes of an unfinished item
    bool m_bSkipLine = false;   // dropping an overlong line up to its end
};

}  // namespace sim
