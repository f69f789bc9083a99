#pragma once
// A point-to-point message queue of whole messages. The queue is signalled while it holds a
// message, so it can stand in WaitAny beside events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/Wait.h"

namespace platform {

class MessageQueue final : public Waitable {
public:
    // nMaxMessages: queue depth (0 = unbounded); nMaxMessageSize: largest message in bytes.
    MessageQueue(size_t nMaxMessages, size_t nMaxMessageSize);
    ~MessageQueue() override;

    // Returns 0, 2 for a message larger than the maximum, 20 when the queue stayed full for the
    // time-out.
    [[nodiscard]] int Write(std::span<const uint8_t> aMessage, uint32_t nTimeoutMs);
    // Copies the oldest message into aBuffer and sets nRead. Returns 0, 20 when nothing arrived
    // within the time-out, 2 when aBuffer is smaller than the message (which stays queued).
    [[nodiscard]] int Read(std::span<uint8_t> aBuffer, size_t& nRead, uint32_t nTimeoutMs);
    [[nodiscard]] size_t Count() const;
    [[nodiscard]] size_t MaxMessageSize() const { return m_nMaxMessageSize; }

private:
    class SpaceC final : public Waitable {
    public:
        explicit SpaceC(const MessageQueue& oQueue) : m_oQueue(oQueue) {}
        ~SpaceC() override = default;
        using Waitable::SignalledLocked;
        bool IsSignalledLocked() const override;

    private:
        const MessageQueue& m_oQueue;
    };

    bool IsSignalledLocked() const override;

    const size_t m_nMaxMessages;
    const size_t m_nMaxMessageSize;
    std::deque<std::vector<uint8_t>> m_dqMessages;  // guarded by the wait lock
    SpaceC m_oSpace{*this};                          // signalled while a write fits
};

}  // namespace platform
