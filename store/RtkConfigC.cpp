/*
 * Moves one work mode's correction-link record between memory and its table row through
 * ConfigRowC, which gets the work mode as row key.
 */
#include "store/RtkConfigC.h"

#include <span>

#include "store/ConfigRowC.h"

RtkConfigC::RtkConfigC(DBMgrC* pDB, int32_t nWorkMode) : m_pDB(pDB), m_nWorkMode(nWorkMode) {}

RtkConfigC& RtkConfigC::operator=(const RtkConfigC& o) {
    if (this != &o) {
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> RtkConfigC::rowOf(const ValuesT& v) const {
    return {{"WorkMode%d", m_nWorkMode},         {"RtkPort%d", v.RtkPort},
            {"PortActive%d", v.PortActive},       {"DataFormat%d", v.DataFormat},
            {"RtcmVersion%d", v.RtcmVersion},     {"PointId%s", v.PointId},
            {"BaseLatitude%f", v.BaseLatitude},   {"BaseLongitude%f", v.BaseLongitude},
            {"BaseHeight%f", v.BaseHeight}};
}

int RtkConfigC::load() {
    // Held until the row call returns, because aRead points straight into the guarded values.
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    const DBFieldRefT aRead[] = {{"RtkPort%d", &v.RtkPort},
                                 {"PortActive%d", &v.PortActive},
                                 {"DataFormat%d", &v.DataFormat},
                                 {"RtcmVersion%d", &v.RtcmVersion},
                                 {"PointId%s", &v.PointId},
                                 {"BaseLatitude%f", &v.BaseLatitude},
                                 {"BaseLongitude%f", &v.BaseLongitude},
                                 {"BaseHeight%f", &v.BaseHeight}};
    // rowOf(v) is built before the read, so it carries the values the record held until now, for a
    // row that has to be created.
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).load(aRead, rowOf(v));
}

int RtkConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    // Depends on rowOf putting WorkMode first: of nine fields, the update gets the last eight.
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).save(std::span(vRow).subspan(1), vRow);
}

int RtkConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    m_oValues.held() = ValuesT{};
    // ValuesT starts with PortActive 1, so this must follow the assignment; a reset record is off
    // while a newly constructed one is on.
    m_oValues.held().PortActive = 0;
    return save();
}
