/*
 * Carries the board's bytes over a serial port that is polled: reads take what is there without
 * waiting, and no waitable is offered.
 */
#include "sim/SerialPortLinkC.h"

#include "platform/Debug.h"

namespace sim {

SerialPortLinkC::SerialPortLinkC(std::unique_ptr<platform::SerialPort> pPort) : m_pPort(std::move(pPort)) {
    platform::SerialTimeoutsT st;
    st.nReadIntervalMs = platform::kSerialReadNoWait;
    m_pPort->SetTimeouts(st);
}

size_t SerialPortLinkC::Read(std::span<uint8_t> aBuffer) {
    size_t nRead = 0;
    if (!m_pPort->Read(aBuffer.data(), aBuffer.size(), nRead)) {
        return 0;
    }
    return nRead;
}

bool SerialPortLinkC::Write(std::string_view sBytes) {
    size_t nWritten = 0;
    // A short write counts as a failure, so true means that the port took every byte.
    return m_pPort->Write(sBytes.data(), sBytes.size(), nWritten) && nWritten == sBytes.size();
}

platform::Waitable* SerialPortLinkC::Readable() { return nullptr; }

void SerialPortLinkC::ApplyBoardLine(const platform::SerialLineT& stLine) {
    if (!m_pPort->SetLine(stLine)) {
        platform::DebugPrintf("SerialPortLinkC::ApplyBoardLine: %s refused %u baud\n", m_pPort->DeviceName().c_str(),
                              stLine.nBaudRate);
    }
}

// The port gives no view of the far end's settings, so a match is assumed.
bool SerialPortLinkC::FarEndMatches() const { return true; }

}  // namespace sim
