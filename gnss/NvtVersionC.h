#pragma once
// The board's version line as the command-port reader captured it: a text of at most 400 bytes
// with its terminator, kept from the first capture on (nothing empties it again). The reader
// captures it; the board-command engine and the INF request read it. Every call takes the lock,
// so readers on other threads always see a whole line.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"

class NvtVersionC {
public:
    static constexpr size_t CAPACITY = 400;  // bytes of the text, its zero byte included

    NvtVersionC() = default;
    NvtVersionC(const NvtVersionC&) = delete;
    NvtVersionC& operator=(const NvtVersionC&) = delete;

    // Stores the text, cut to CAPACITY - 1 bytes, when nothing is stored yet. Returns true when
    // it was stored, false when a version was already there (or the text is empty).
    bool capture(std::string_view sText);
    [[nodiscard]] bool empty() const;
    // A copy of the stored text ("" before the first capture).
    [[nodiscard]] std::string get() const;
    // Test door: empties the text, as at load.
    void resetForTest();

private:
    mutable CriticalSectionC m_csText;
    std::string m_sText;  // guarded by m_csText; never longer than CAPACITY - 1
};
