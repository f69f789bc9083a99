#pragma once
// One FIFO queue of the event manager: owned event pointers, a lock and a manual-reset event that
// is set exactly while the queue holds events, so the host can wait on it.

#include <cstdint>
#include <list>
#include <memory>

#include "common/CriticalSectionC.h"
#include "platform/Event.h"

class TSEventC;

class EventQueueC {
public:
    EventQueueC();
    ~EventQueueC();
    EventQueueC(const EventQueueC&) = delete;
    EventQueueC& operator=(const EventQueueC&) = delete;

    // Appends the event at the tail; the queue owns it from now on.
    void pushEvent(TSEventC* poEvent);
    // Waits up to u32TimeoutMs (platform::kInfinite: no limit) for an event and removes the
    // front one. Returns it (the caller owns it), or null when nothing came in time.
    [[nodiscard]] TSEventC* popEvent(uint32_t u32TimeoutMs);
    [[nodiscard]] bool isEmpty();
    [[nodiscard]] uint32_t size();
    // Drops the list nodes (not the events they point to) and resets the event.
    void clear();
    // Deletes every queued event and leaves a null pointer in its place; clear() drops the nodes.
    void deleteEvents();
    // True when a queued timer event has that timer id.
    [[nodiscard]] bool hasTimer(uint16_t u16TimerId);
    // The event that is set while the queue holds events.
    [[nodiscard]] platform::Event& event() { return m_oEvent; }

private:
    std::unique_ptr<CriticalSectionC> m_pLock;
    platform::Event m_oEvent{true, false};
    std::list<TSEventC*> m_lstEvents;  // guarded by m_pLock
    uint32_t m_u32Count = 0;           // guarded by m_pLock
};
