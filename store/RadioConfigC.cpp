/*
 * Moves one radio record between memory and its table row through ConfigRowC, with the record's
 * lock held until the row call returns.
 */
#include "store/RadioConfigC.h"

#include <span>

#include "store/ConfigRowC.h"

RadioConfigC::RadioConfigC(DBMgrC* pDB, int32_t nWorkMode) : m_pDB(pDB), m_nWorkMode(nWorkMode) {}

RadioConfigC& RadioConfigC::operator=(const RadioConfigC& o) {
    if (this != &o) {
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> RadioConfigC::rowOf(const ValuesT& v) const {
    return {{"WorkMode%d", m_nWorkMode}, {"Name%s", v.Name}, {"Channel%d", v.Channel}};
}

int RadioConfigC::load() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    const DBFieldRefT aRead[] = {{"Name%s", &v.Name}, {"Channel%d", &v.Channel}};
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).load(aRead, rowOf(v));
}

int RadioConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    // subspan(1) drops the leading WorkMode, so an update carries just Name and Channel; an insert
    // gets all three.
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).save(std::span(vRow).subspan(1), vRow);
}

int RadioConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    m_oValues.held() = ValuesT{};
    // save takes the lock again on the same thread, so this relies on a re-entrant lock.
    return save();
}
