#pragma once
// A recording of board output (NovAtel ASCII logs and NMEA sentences, one a line) cut into
// epochs for replay. Blank lines and comment lines ('#' not followed by a letter) are skipped.
// A line whose time tag (the GPS seconds of a NovAtel header, the UTC field of a timed NMEA
// sentence) differs from the current epoch's begins a new epoch; lines without a time tag join
// the current one. The board plays one epoch per second and starts again after the last.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class BoardReplayC {
public:
    // Replaces the recording; returns the number of epochs (0: nothing to play).
    size_t Load(std::string_view sRecording);
    [[nodiscard]] bool Empty() const { return m_vEpochs.empty(); }
    // The lines of the next epoch, each with CR LF; wraps after the last epoch.
    [[nodiscard]] std::string NextEpoch();

    static constexpr uint32_t kEpochMs = 1000;

private:
    std::vector<std::string> m_vEpochs;
    size_t m_nNext = 0;
};

}  // namespace sim
