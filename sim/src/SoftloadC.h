#pragma once
// The board's firmware loader: SOFTLOADRESET, SOFTLOADSETUP, SOFTLOADDATA (text and binary),
// SOFTLOADSREC and SOFTLOADCOMMIT move it through the states that the SOFTLOADSTATUSA log
// reports. After a commit it verifies and writes the image in timed steps, one per second, and
// ends in COMPLETE.

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class SoftloadC {
public:
    // Results of the commands: the board answers "<OK" for SOFTLOAD_OK, else "<ERROR:" + the
    // state word that refused it, or an invalid field.
    static constexpr int SOFTLOAD_OK = 0;
    static constexpr int SOFTLOAD_WRONG_STATE = 1;
    static constexpr int SOFTLOAD_BAD_FIELD = 2;

    [[nodiscard]] const std::string& Status() const { return m_sStatus; }

    void Reset();
    [[nodiscard]] int Setup();
    // nBytes of image data at nAddress; the board only counts them.
    [[nodiscard]] int Data(uint32_t nAddress, uint32_t nBytes);
    [[nodiscard]] int SRecord(std::string_view sRecord);
    // Starts verifying and writing at nNowMs.
    [[nodiscard]] int Commit(uint64_t nNowMs);

    // Moves a running commit on to nNowMs; true when the status changed.
    [[nodiscard]] bool Advance(uint64_t nNowMs);
    // When the status changes next by itself (UINT64_MAX when it does not).
    [[nodiscard]] uint64_t NextChangeMs() const;

private:
    std::string m_sStatus = "READY_FOR_SETUP";
    uint64_t m_nDataBytes = 0;
    int m_nCommitStep = -1;  // index into the commit steps while committing
    uint64_t m_nNextStepMs = 0;
};

}  // namespace sim
