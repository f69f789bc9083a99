/*
 * Keeps the recording settings in memory and exchanges them with their table row through a
 * ConfigRowC made for each call. Loads and saves hold the record's lock across the database call,
 * so other threads wait for it and see no half-loaded row.
 */
#include "store/StaticConfigC.h"

#include "store/ConfigRowC.h"

StaticConfigC::StaticConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

StaticConfigC& StaticConfigC::operator=(const StaticConfigC& o) {
    if (this != &o) {
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> StaticConfigC::rowOf(const ValuesT& v) {
    return {{"LogRate%d", v.LogRate},
            {"LogSegment%d", v.LogSegment},
            {"JobName%s", v.JobName},
            {"AntennaHeight%f", v.AntennaHeight},
            {"CurrentSegmentNum%d", v.CurrentSegmentNum}};
}

int StaticConfigC::load() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    // The targets point into the locked values, so the lock must last until load returns; rowOf(v)
    // is built beforehand and carries the values from before the read.
    const DBFieldRefT aRead[] = {{"LogRate%d", &v.LogRate},
                                 {"LogSegment%d", &v.LogSegment},
                                 {"JobName%s", &v.JobName},
                                 {"AntennaHeight%f", &v.AntennaHeight},
                                 {"CurrentSegmentNum%d", &v.CurrentSegmentNum}};
    return ConfigRowC(m_pDB, TABLE).load(aRead, rowOf(v));
}

int StaticConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    return ConfigRowC(m_pDB, TABLE).save(vRow, vRow);
}

int StaticConfigC::saveCurrentSegmentNum() {
    ScopedLockC oLock(m_oValues.lock());
    return ConfigRowC(m_pDB, TABLE).saveColumn("CurrentSegmentNum%d", rowOf(m_oValues.held()));
}

int StaticConfigC::saveAntennaHeight() {
    ScopedLockC oLock(m_oValues.lock());
    return ConfigRowC(m_pDB, TABLE).saveColumn("AntennaHeight%f", rowOf(m_oValues.held()));
}

int StaticConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    m_oValues.held() = ValuesT{};
    // save enters the same lock again, so it must be one a thread can take twice.
    return save();
}
