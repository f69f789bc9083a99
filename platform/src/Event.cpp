/*
 * Implements an event as one flag guarded by the lock of detail::Core. Set raises it and calls
 * SignalledLocked with the lock still held. IsSignalledLocked and ConsumeLocked take no lock
 * themselves, so their caller must hold it.
 */
#include "platform/Event.h"

#include <map>
#include <mutex>
#include <string>

#include "Core.h"

namespace platform {

Event::Event(bool bManualReset, bool bInitialState)
    : m_bManualReset(bManualReset), m_bSignalled(bInitialState) {}

std::shared_ptr<Event> Event::OpenNamed(std::string_view sName, bool bManualReset, bool bInitialState) {
    static std::mutex s_mtx;
    // Weak pointers let an event end with its last owner; the next open of that name makes a new
    // one. While one lives, both flags passed in are ignored.
    static auto* s_pNamed = new std::map<std::string, std::weak_ptr<Event>, std::less<>>();
    std::lock_guard<std::mutex> lk(s_mtx);
    auto it = s_pNamed->find(sName);
    if (it != s_pNamed->end()) {
        if (auto p = it->second.lock()) {
            return p;
        }
    }
    auto p = std::make_shared<Event>(bManualReset, bInitialState);
    (*s_pNamed)[std::string(sName)] = p;
    return p;
}

void Event::Set() {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_bSignalled = true;
    SignalledLocked();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_bSignalled = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_bSignalled;
}

bool Event::IsSignalledLocked() const { return m_bSignalled; }

void Event::ConsumeLocked() {
    // A manual-reset event stays set until Reset.
    if (!m_bManualReset) {
        m_bSignalled = false;
    }
}

}  // namespace platform
