/*
 * Loads firmware as a state machine whose state is the status text itself. Reset clears the image
 * and makes way for Setup or an S0 record, which opens the loader for Data; Commit then starts a
 * timed sequence. Time comes from the caller: NextChangeMs tells when the next step is due, and
 * Advance plays the steps out.
 */
#include "SoftloadC.h"

#include <cstdint>
#include <iterator>

namespace sim {

namespace {
// The last step is the verdict (COMPLETE unless a test set another).
constexpr const char* kCommitSteps[] = {"VERIFYING_DATA", "DATA_VERIFIED", "WRITING_FLASH", "WROTE_FLASH", nullptr};
// Index 4, the null entry; Advance puts the verdict there and does not read the table.
constexpr int kLastStep = static_cast<int>(std::size(kCommitSteps)) - 1;
constexpr int kHoldStep = 2;  // a commit that never completes stays at WRITING_FLASH
constexpr uint64_t kStepMs = 1000;
}  // namespace

std::string SoftloadC::Status() const {
    std::lock_guard<std::mutex> oLock(m_mutex);
    return m_sStatus;
}

int SoftloadC::Reset() {
    std::lock_guard<std::mutex> oLock(m_mutex);
    // No status is checked, so a reset also cuts off a running commit; step -1 keeps Advance idle.
    if (m_stFaults.bRefuseReset) {
        return SOFTLOAD_REFUSED;
    }
    m_sStatus = "READY_FOR_SETUP";
    m_mImage.clear();
    m_nDataMessages = 0;
    m_bCommitted = false;
    m_nCommitStep = -1;
    return SOFTLOAD_OK;
}

int SoftloadC::Setup() {
    std::lock_guard<std::mutex> oLock(m_mutex);
    // A repeated setup is accepted and keeps the data stored so far.
    if (m_sStatus != "READY_FOR_SETUP" && m_sStatus != "READY_FOR_DATA") {
        return SOFTLOAD_WRONG_STATE;
    }
    m_sStatus = "READY_FOR_DATA";
    return SOFTLOAD_OK;
}

int SoftloadC::Data(uint32_t nAddress, std::string_view sBytes) {
    std::lock_guard<std::mutex> oLock(m_mutex);
    if (m_sStatus != "READY_FOR_DATA") {
        return SOFTLOAD_WRONG_STATE;
    }
    if (sBytes.empty()) {
        return SOFTLOAD_BAD_FIELD;
    }
    // Counted before the fault check, so a refused message uses up its number: with
    // nFailDataMessage 3, the third message fails and its repeat, the fourth, is stored.
    ++m_nDataMessages;
    if (m_stFaults.nFailDataMessage != 0 && m_nDataMessages == m_stFaults.nFailDataMessage) {
        return SOFTLOAD_REFUSED;
    }
    for (size_t i = 0; i < sBytes.size(); ++i) {
        m_mImage[nAddress + static_cast<uint32_t>(i)] = static_cast<uint8_t>(sBytes[i]);
    }
    return SOFTLOAD_OK;
}

int SoftloadC::SRecord(std::string_view sRecord) {
    std::lock_guard<std::mutex> oLock(m_mutex);
    if (sRecord.size() < 4 || sRecord[0] != 'S') {
        return SOFTLOAD_BAD_FIELD;
    }
    // An S0 record carries the setup (platform, version, data type) of a file sent record by record.
    if (sRecord[1] == '0' && (m_sStatus == "READY_FOR_SETUP" || m_sStatus == "READY_FOR_DATA")) {
        m_sStatus = "READY_FOR_DATA";
        return SOFTLOAD_OK;
    }
    return m_sStatus == "READY_FOR_DATA" ? SOFTLOAD_OK : SOFTLOAD_WRONG_STATE;
}

int SoftloadC::Commit(uint64_t nNowMs) {
    std::lock_guard<std::mutex> oLock(m_mutex);
    if (m_stFaults.bRefuseCommit) {
        return SOFTLOAD_REFUSED;
    }
    if (m_sStatus != "READY_FOR_DATA" || m_mImage.empty()) {
        return SOFTLOAD_WRONG_STATE;
    }
    m_bCommitted = true;
    m_nCommitStep = 0;
    m_sStatus = kCommitSteps[0];
    m_nNextStepMs = nNowMs + kStepMs;
    return SOFTLOAD_OK;
}

bool SoftloadC::Advance(uint64_t nNowMs) {
    std::lock_guard<std::mutex> oLock(m_mutex);
    bool bChanged = false;
    // A late call catches up: after a commit at 0, a first call at 2500 passes 1000 and 2000,
    // leaving WRITING_FLASH with the next step due at 3000.
    while (m_nCommitStep >= 0 && nNowMs >= m_nNextStepMs) {
        if (m_stFaults.bNeverComplete && m_nCommitStep == kHoldStep) {
            m_nCommitStep = -1;
            break;
        }
        ++m_nCommitStep;
        m_sStatus = m_nCommitStep == kLastStep ? m_stFaults.sCommitVerdict : kCommitSteps[m_nCommitStep];
        bChanged = true;
        if (m_nCommitStep == kLastStep) {
            m_nCommitStep = -1;
        } else {
            // Counts from the due time, not from now, so late calls do not stretch the sequence.
            m_nNextStepMs += kStepMs;
        }
    }
    return bChanged;
}

uint64_t SoftloadC::NextChangeMs() const {
    std::lock_guard<std::mutex> oLock(m_mutex);
    return m_nCommitStep >= 0 ? m_nNextStepMs : UINT64_MAX;
}

void SoftloadC::SetFaults(const SoftloadFaultsT& stFaults) {
    std::lock_guard<std::mutex> oLock(m_mutex);
    m_stFaults = stFaults;
}

uint32_t SoftloadC::DataErrorId() const {
    std::lock_guard<std::mutex> oLock(m_mutex);
    return m_stFaults.nDataErrorId;
}

SoftloadReportT SoftloadC::Report() const {
    std::lock_guard<std::mutex> oLock(m_mutex);
    SoftloadReportT st;
    st.sStatus = m_sStatus;
    st.nDataMessages = m_nDataMessages;
    st.bCommitted = m_bCommitted;
    if (!m_mImage.empty()) {
        st.nImageStart = m_mImage.begin()->first;
        for (const auto& [nAddress, nByte] : m_mImage) {
            // Addresses come in rising order, so each resize grows the image and fills gaps: bytes
            // at 0x100 and 0x103 give four bytes, the middle two 0xFF.
            st.vImage.resize(nAddress - st.nImageStart + 1, 0xFF);
            st.vImage[nAddress - st.nImageStart] = nByte;
        }
    }
    return st;
}

}  // namespace sim
