/*
 * Maps the network settings of one work mode to the table row with that WorkMode, using ConfigRowC
 * for the access. The work mode is fixed at construction and selects the row, so it stands outside
 * the values that are copied, loaded and reset. CtmRequested is the reverse case: it is copied and
 * reset with the values but has no column.
 */
#include "store/NetConfigC.h"

#include <span>

#include "store/ConfigRowC.h"

NetConfigC::NetConfigC(DBMgrC* pDB, int32_t nWorkMode) : m_pDB(pDB), m_nWorkMode(nWorkMode) {}

NetConfigC& NetConfigC::operator=(const NetConfigC& o) {
    if (this != &o) {
        // Only the values move, so a rover record assigned to a base record still saves to the
        // base row.
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> NetConfigC::rowOf(const ValuesT& v) const {
    // WorkMode must stay first, because save() drops the first element by position.
    return {{"WorkMode%d", m_nWorkMode},   {"Name%s", v.Name},
            {"APN%s", v.APN},               {"PIN%s", v.PIN},
            {"PUK%s", v.PUK},               {"IP%s", v.IP},
            {"Port%d", v.Port},             {"MountPoint%s", v.MountPoint},
            {"User%s", v.User},             {"Password%s", v.Password},
            {"Ntrip%d", v.Ntrip},           {"AutoConnect%d", v.AutoConnect},
            {"GGARate%d", v.GGARate}};
}

int NetConfigC::load() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    // WorkMode is not read back, since it is the key that chose the row.
    const DBFieldRefT aRead[] = {{"Name%s", &v.Name},         {"APN%s", &v.APN},
                                 {"PIN%s", &v.PIN},           {"PUK%s", &v.PUK},
                                 {"IP%s", &v.IP},             {"Port%d", &v.Port},
                                 {"MountPoint%s", &v.MountPoint}, {"User%s", &v.User},
                                 {"Password%s", &v.Password}, {"Ntrip%d", &v.Ntrip},
                                 {"AutoConnect%d", &v.AutoConnect}, {"GGARate%d", &v.GGARate}};
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).load(aRead, rowOf(v));
}

int NetConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    // The first argument leaves out the key column and holds 12 of the 13 fields. The second is
    // the whole row, needed with its WorkMode when the row has to be inserted.
    return ConfigRowC(m_pDB, TABLE, m_nWorkMode).save(std::span(vRow).subspan(1), vRow);
}

int NetConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    v.Port = 0;
    v.Ntrip = 1;
    v.AutoConnect = 0;
    v.GGARate = 30;
    v.CtmRequested = 0;
    return save();
}
