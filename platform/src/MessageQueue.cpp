/*
 * Passes byte messages between threads through a queue that can be bounded. Two wait states drive
 * it: the queue itself is signalled while it holds a message, and m_oSpace while there is room for
 * one more. Write and Read try under the core lock, wait without it and try again, and each
 * success signals the other side. They return 0 when done, 2 when sizes do not fit and 20 when the
 * wait fails.
 */
#include "platform/MessageQueue.h"

#include <algorithm>
#include <mutex>

#include "Core.h"

namespace platform {

MessageQueue::MessageQueue(size_t nMaxMessages, size_t nMaxMessageSize)
    : m_nMaxMessages(nMaxMessages), m_nMaxMessageSize(nMaxMessageSize) {}

bool MessageQueue::IsSignalledLocked() const { return !m_dqMessages.empty(); }

MessageQueue::~MessageQueue() = default;

bool MessageQueue::SpaceC::IsSignalledLocked() const {
    // A maximum of 0 means no limit, so there is room at once.
    return m_oQueue.m_nMaxMessages == 0 || m_oQueue.m_dqMessages.size() < m_oQueue.m_nMaxMessages;
}

int MessageQueue::Write(std::span<const uint8_t> aMessage, uint32_t nTimeoutMs) {
    if (aMessage.size() > m_nMaxMessageSize) {
        return 2;
    }
    auto& core = detail::Core::Get();
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(core.Lock());
            if (m_oSpace.IsSignalledLocked()) {
                m_dqMessages.emplace_back(aMessage.begin(), aMessage.end());
                SignalledLocked();
                return 0;
            }
        }
        // The space may be taken by another writer between the wake and the relock: try again.
        if (!WaitOne(m_oSpace, nTimeoutMs)) {
            return 20;
        }
    }
}

int MessageQueue::Read(std::span<uint8_t> aBuffer, size_t& nRead, uint32_t nTimeoutMs) {
    nRead = 0;
    auto& core = detail::Core::Get();
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(core.Lock());
            if (!m_dqMessages.empty()) {
                auto& vFront = m_dqMessages.front();
                if (vFront.size() > aBuffer.size()) {
                    // The message stays at the front, so the caller can retry with a larger
                    // buffer.
                    return 2;
                }
                std::copy(vFront.begin(), vFront.end(), aBuffer.begin());
                nRead = vFront.size();
                m_dqMessages.pop_front();
                m_oSpace.SignalledLocked();
                return 0;
            }
        }
        // Another reader may take the message before the relock, hence the loop.
        if (!WaitOne(*this, nTimeoutMs)) {
            return 20;
        }
    }
}

size_t MessageQueue::Count() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_dqMessages.size();
}

}  // namespace platform
