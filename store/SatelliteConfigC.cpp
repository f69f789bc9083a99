/*
 * Moves the three satellite system settings between memory and their table through ConfigRowC,
 * built here without a row key.
 */
#include "store/SatelliteConfigC.h"

#include "store/ConfigRowC.h"

SatelliteConfigC::SatelliteConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

SatelliteConfigC& SatelliteConfigC::operator=(const SatelliteConfigC& o) {
    if (this != &o) {
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> SatelliteConfigC::rowOf(const ValuesT& v) {
    return {{"Glonass%d", v.Glonass}, {"Galileo%d", v.Galileo}, {"Beidou%d", v.Beidou}};
}

int SatelliteConfigC::load() {
    // The lock covers the whole read, as aRead points into the guarded values.
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    const DBFieldRefT aRead[] = {{"Glonass%d", &v.Glonass}, {"Galileo%d", &v.Galileo}, {"Beidou%d", &v.Beidou}};
    return ConfigRowC(m_pDB, TABLE).load(aRead, rowOf(v));
}

int SatelliteConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    // With no key column to leave out, the same three fields serve for update and insert.
    return ConfigRowC(m_pDB, TABLE).save(vRow, vRow);
}

int SatelliteConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    m_oValues.held() = ValuesT{};
    // Saved under the lock already held, so no other thread can change the defaults before they
    // are written; save locks again on this thread.
    return save();
}
