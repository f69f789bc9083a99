#pragma once
// The value fields of one configuration record with the lock that guards them. Every read and
// write of a single field takes the lock, so no reader sees a half-written number or text; copy()
// and assign() move the whole set at once. A record's multi-step work (load, save, reset) holds
// lock() and works on held(). The lock is recursive and is taken before the database lock.

#include <utility>

#include "common/CriticalSectionC.h"

template <class ValuesT>
class LockedValuesC {
public:
    LockedValuesC() = default;
    LockedValuesC(const LockedValuesC&) = delete;
    LockedValuesC& operator=(const LockedValuesC&) = delete;

    template <class T>
    [[nodiscard]] T get(T ValuesT::*pField) const {
        ScopedLockC oLock(&m_oLock);
        return m_stValues.*pField;
    }
    template <class T, class U>
    void set(T ValuesT::*pField, U&& value) {
        ScopedLockC oLock(&m_oLock);
        m_stValues.*pField = std::forward<U>(value);
    }
    [[nodiscard]] ValuesT copy() const {
        ScopedLockC oLock(&m_oLock);
        return m_stValues;
    }
    void assign(ValuesT stValues) {
        ScopedLockC oLock(&m_oLock);
        m_stValues = std::move(stValues);
    }

    [[nodiscard]] CriticalSectionC* lock() const { return &m_oLock; }
    // Only while lock() is held.
    [[nodiscard]] ValuesT& held() { return m_stValues; }

private:
    mutable CriticalSectionC m_oLock;
    ValuesT m_stValues;
};
