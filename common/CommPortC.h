#pragma once
// The abstract byte port under every serial link. A link owns its port; the port has no lock and
// no thread of its own. Every operation of this base does nothing and reports 0.

#include <cstdint>
#include <memory>

namespace platform {
class SerialPort;
}

class CommPortC {
public:
    CommPortC() = default;
    virtual ~CommPortC() = default;
    CommPortC(const CommPortC&) = delete;
    CommPortC& operator=(const CommPortC&) = delete;

    // 1 when the port is open and configured, else 0.
    [[nodiscard]] virtual int Open() { return 0; }
    // 1 when an open port was closed, 0 when there was nothing to close.
    [[nodiscard]] virtual int Close() { return 0; }
    // 1 while open, else 0.
    [[nodiscard]] virtual int IsOpen() { return 0; }
    // Nonzero when the new rate was applied.
    [[nodiscard]] virtual int SetBaudRate(uint32_t /*nBaudRate*/) { return 0; }
    // Nonzero when the read succeeded; *pnRead says how many bytes arrived.
    [[nodiscard]] virtual int Read(void* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* /*pnRead*/) { return 0; }
    // 1 when every byte went out (and *pnWritten, when given, holds nLength), else 0.
    [[nodiscard]] virtual int Write(const void* /*pData*/, uint32_t /*nLength*/, uint32_t* /*pnWritten*/) {
        return 0;
    }
    // Nonzero when both directions were emptied.
    [[nodiscard]] virtual int Purge() { return 0; }
    // The open device, or null. A holder of the handle keeps the device object alive after a
    // Close (its operations then fail at once), so a reader never touches a freed device.
    [[nodiscard]] virtual std::shared_ptr<platform::SerialPort> GetHandle() { return nullptr; }
};
