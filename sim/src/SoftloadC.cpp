#include "SoftloadC.h"

#include <cstdint>
#include <iterator>

namespace sim {

namespace {
constexpr const char* kCommitSteps[] = {"VERIFYING_DATA", "DATA_VERIFIED", "WRITING_FLASH", "WROTE_FLASH", "COMPLETE"};
constexpr uint64_t kStepMs = 1000;
}  // namespace

void SoftloadC::Reset() {
    m_sStatus = "READY_FOR_SETUP";
    m_nDataBytes = 0;
    m_nCommitStep = -1;
}

int SoftloadC::Setup() {
    if (m_sStatus != "READY_FOR_SETUP" && m_sStatus != "READY_FOR_DATA") {
        return SOFTLOAD_WRONG_STATE;
    }
    m_sStatus = "READY_FOR_DATA";
    return SOFTLOAD_OK;
}

int SoftloadC::Data(uint32_t /*nAddress*/, uint32_t nBytes) {
    if (m_sStatus != "READY_FOR_DATA") {
        return SOFTLOAD_WRONG_STATE;
    }
    if (nBytes == 0) {
        return SOFTLOAD_BAD_FIELD;
    }
    m_nDataBytes += nBytes;
    return SOFTLOAD_OK;
}

int SoftloadC::SRecord(std::string_view sRecord) {
    if (m_sStatus != "READY_FOR_DATA") {
        return SOFTLOAD_WRONG_STATE;
    }
    return sRecord.size() >= 4 && sRecord[0] == 'S' ? SOFTLOAD_OK : SOFTLOAD_BAD_FIELD;
}

int SoftloadC::Commit(uint64_t nNowMs) {
    if (m_sStatus != "READY_FOR_DATA" || m_nDataBytes == 0) {
        return SOFTLOAD_WRONG_STATE;
    }
    m_nCommitStep = 0;
    m_sStatus = kCommitSteps[0];
    m_nNextStepMs = nNowMs + kStepMs;
    return SOFTLOAD_OK;
}

bool SoftloadC::Advance(uint64_t nNowMs) {
    bool bChanged = false;
    while (m_nCommitStep >= 0 && nNowMs >= m_nNextStepMs) {
        ++m_nCommitStep;
        m_sStatus = kCommitSteps[m_nCommitStep];
        bChanged = true;
        if (m_nCommitStep + 1 == static_cast<int>(std::size(kCommitSteps))) {
            m_nCommitStep = -1;
        } else {
            m_nNextStepMs += kStepMs;
        }
    }
    return bChanged;
}

uint64_t SoftloadC::NextChangeMs() const { return m_nCommitStep >= 0 ? m_nNextStepMs : UINT64_MAX; }

}  // namespace sim
