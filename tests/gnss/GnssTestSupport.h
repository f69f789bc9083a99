#pragma once
// Helpers of the board-line tests: the recorded logs cut into lines as the board link delivers
// them, checksum encoders of their own (so that a fault shared with the library cannot cancel
// out), and an environment that records what the parsers hand to other subsystems.

#include <cstdint>
#include <string>
#include <vector>

#include "gnss/GnssEnvironmentC.h"

namespace gnsstest {

// The lines of a file in the shared test data, each without its CR LF; empty lines and comment
// lines ('#' not followed by a letter) left out.
std::vector<std::string> BoardLines(const std::string& sFile);

// XOR of the bytes after the leading '$' up to the first '*' (or the end).
uint8_t NmeaXor(const std::string& sLine);
// NovAtel CRC-32 (table-driven) of the bytes after the leading '#' up to the first '*'.
uint32_t NovatelCrc(const std::string& sLine);
// The body followed by "*" and its checksum: "%02X" XOR, or "%08x" CRC-32.
std::string WithXor(const std::string& sBody);
std::string WithCrc(const std::string& sBody);

// Records the POS LED modes set; gives the configured height and recording state.
class FakeEnvironmentC : public GnssEnvironmentC {
public:
    double PhaseCenterHeight() const override { return m_dHeight; }
    void SetPosLed(int32_t nMode) override { m_vLedModes.push_back(nMode); }
    bool IsRecording() const override { return m_bRecording; }

    double m_dHeight = 0.0;
    bool m_bRecording = false;
    std::vector<int32_t> m_vLedModes;
};

}  // namespace gnsstest
