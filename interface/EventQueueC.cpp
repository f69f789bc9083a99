/*
 * Keeps a list of event pointers in step with a counter and a manual-reset event, all changed
 * under one lock. pushEvent sets the event; popEvent waits on it without the lock, then takes the
 * front entry and sets or resets the event to match what is left. At teardown deleteEvents must
 * run before clear, which drops the pointers without freeing them.
 */
#include "interface/EventQueueC.h"

#include "interface/TSEventC.h"

EventQueueC::EventQueueC() : m_pLock(std::make_unique<CriticalSectionC>()) {}

EventQueueC::~EventQueueC() = default;

void EventQueueC::pushEvent(TSEventC* poEvent) {
    ScopedLockC oLock(m_pLock.get());
    m_lstEvents.push_back(poEvent);
    ++m_u32Count;
    m_oEvent.Set();
}

TSEventC* EventQueueC::popEvent(uint32_t u32TimeoutMs) {
    if (!platform::WaitOne(m_oEvent, u32TimeoutMs)) {
        return nullptr;
    }
    ScopedLockC oLock(m_pLock.get());
    TSEventC* poEvent = nullptr;
    // The wait ended before the lock was taken, so another consumer may have emptied the list; the
    // result is null then.
    if (!m_lstEvents.empty()) {
        poEvent = m_lstEvents.front();
        m_lstEvents.pop_front();
        --m_u32Count;
    }
    if (m_lstEvents.empty()) {
        m_oEvent.Reset();
    } else {
        m_oEvent.Set();
    }
    return poEvent;
}

bool EventQueueC::isEmpty() {
    ScopedLockC oLock(m_pLock.get());
    return m_lstEvents.empty();
}

uint32_t EventQueueC::size() {
    ScopedLockC oLock(m_pLock.get());
    return m_u32Count;
}

void EventQueueC::clear() {
    ScopedLockC oLock(m_pLock.get());
    m_lstEvents.clear();
    m_u32Count = 0;
    m_oEvent.Reset();
}

void EventQueueC::deleteEvents() {
    ScopedLockC oLock(m_pLock.get());
    for (TSEventC*& poEvent : m_lstEvents) {
        delete poEvent;
        poEvent = nullptr;
    }
}

bool EventQueueC::hasTimer(uint16_t u16TimerId) {
    {
        ScopedLockC oLock(m_pLock.get());
        if (m_lstEvents.empty()) {
            return false;
        }
    }
    ScopedLockC oLock(m_pLock.get());
    for (TSEventC* poEvent : m_lstEvents) {
        // Null entries remain between deleteEvents and clear.
        if (poEvent != nullptr && poEvent->GetTimerId() == u16TimerId) {
            return true;
        }
    }
    return false;
}
