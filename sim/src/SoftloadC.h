#pragma once
// The board's firmware loader: SOFTLOADRESET, SOFTLOADSETUP (or an S0 record by SOFTLOADSREC),
// SOFTLOADDATA (text and binary), SOFTLOADSREC and SOFTLOADCOMMIT move it through the states
// that the SOFTLOADSTATUSA log reports. It keeps the data by address, so a test can read the
// image back. After a commit it verifies and writes the image in timed steps, one per second,
// and ends in COMPLETE or the verdict a test set.
//
// Threads: the board thread drives it; a test reads the image and sets the faults from its own
// thread, so every call takes the object's lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/GnssBoardSimC.h"

namespace sim {

class SoftloadC {
public:
    // Results of the commands: the board answers "<OK" for SOFTLOAD_OK, else "<ERROR:" + the
    // state word that refused it, or an invalid field; SOFTLOAD_REFUSED carries the faults'
    // error id (binary) or refusal (text).
    static constexpr int SOFTLOAD_OK = 0;
    static constexpr int SOFTLOAD_WRONG_STATE = 1;
    static constexpr int SOFTLOAD_BAD_FIELD = 2;
    static constexpr int SOFTLOAD_REFUSED = 3;

    [[nodiscard]] std::string Status() const;

    [[nodiscard]] int Reset();
    [[nodiscard]] int Setup();
    // The bytes of one data message at nAddress.
    [[nodiscard]] int Data(uint32_t nAddress, std::string_view sBytes);
    [[nodiscard]] int SRecord(std::string_view sRecord);
    // Starts verifying and writing at nNowMs.
    [[nodiscard]] int Commit(uint64_t nNowMs);

    // Moves a running commit on to nNowMs; true when the status changed.
    [[nodiscard]] bool Advance(uint64_t nNowMs);
    // When the status changes next by itself (UINT64_MAX when it does not).
    [[nodiscard]] uint64_t NextChangeMs() const;

    void SetFaults(const SoftloadFaultsT& stFaults);
    // The error id of a refused data message (the faults' id).
    [[nodiscard]] uint32_t DataErrorId() const;
    [[nodiscard]] SoftloadReportT Report() const;

private:
    mutable std::mutex m_mutex;
    SoftloadFaultsT m_stFaults;
    std::string m_sStatus = "READY_FOR_SETUP";
    std::map<uint32_t, uint8_t> m_mImage;  // every data byte by its address
    uint32_t m_nDataMessages = 0;
    bool m_bCommitted = false;
    int m_nCommitStep = -1;  // index into the commit steps while committing
    uint64_t m_nNextStepMs = 0;
};

}  // namespace sim
