/*
 * Joins a board to a simulated serial line; bytes pass straight through, and the board's line
 * settings are kept to compare with the other end's.
 */
#include "sim/SimLineLinkC.h"

namespace sim {

SimLineLinkC::SimLineLinkC(std::shared_ptr<platform::SimSerialLine> pLine) : m_pLine(std::move(pLine)) {}

size_t SimLineLinkC::Read(std::span<uint8_t> aBuffer) { return m_pLine->Read(aBuffer, 0); }

bool SimLineLinkC::Write(std::string_view sBytes) { return m_pLine->Write(sBytes); }

platform::Waitable* SimLineLinkC::Readable() { return &m_pLine->Received(); }

void SimLineLinkC::ApplyBoardLine(const platform::SerialLineT& stLine) { m_stBoardLine = stLine; }

bool SimLineLinkC::FarEndMatches() const {
    // With the near end closed there is nothing to compare, so this is not a mismatch.
    if (!m_pLine->NearOpen()) {
        return true;
    }
    const platform::SerialLineT st = m_pLine->Line();
    return st.nBaudRate == m_stBoardLine.nBaudRate && st.nByteSize == m_stBoardLine.nByteSize &&
           st.nParity == m_stBoardLine.nParity;
}

}  // namespace sim
