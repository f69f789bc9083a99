/*
 * Keeps the general settings in memory and moves them to and from their single table row through
 * ConfigRowC. The antenna height is not a column: it is worked out again from the antenna's own
 * row whenever a load, a reset or a new antenna name may change it. Multi-step work holds the
 * record's lock throughout and enters the database inside it, so that lock always comes first.
 */
#include "store/GeneralConfigC.h"

#include <vector>

#include "store/AntennaConfigC.h"
#include "store/ConfigRowC.h"
#include "store/DBMgrC.h"

namespace {
double HeightOf(const AntennaConfigC& oAntenna) {
    return oAntenna.getVerticalOffset() + (oAntenna.getL1VerPhaseOff() + oAntenna.getL2VerPhaseOff()) * 0.5;
}
}  // namespace

std::vector<DBFieldT> GeneralConfigC::rowOf(const ValuesT& v) {
    return {{"WorkMode%d", v.WorkMode}, {"CutoffAngle%f", v.CutoffAngle}, {"AntennaName%s", v.AntennaName}};
}

GeneralConfigC::GeneralConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

GeneralConfigC& GeneralConfigC::operator=(const GeneralConfigC& o) {
    if (this != &o) {
        // copy() releases the other record's lock before assign() takes this one, so two threads
        // assigning in opposite directions cannot deadlock.
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

void GeneralConfigC::deriveHeight() {
    ValuesT& v = m_oValues.held();
    // Cleared first, so the height of a former antenna does not survive an empty name or a failed
    // load.
    v.PhaseCenterHeight = 0.0;
    if (v.AntennaName.empty()) {
        return;
    }
    AntennaConfigC oAntenna(m_pDB);
    if (oAntenna.load(v.AntennaName) == 1) {
        v.PhaseCenterHeight = HeightOf(oAntenna);
    }
}

int GeneralConfigC::load() {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    const DBFieldRefT aRead[] = {
        {"WorkMode%d", &v.WorkMode}, {"CutoffAngle%f", &v.CutoffAngle}, {"AntennaName%s", &v.AntennaName}};
    int nResult = ConfigRowC(m_pDB, TABLE).load(aRead, rowOf(v));
    // Runs even after a failed read, so the height follows the name now in memory. A missing
    // antenna does not change the result.
    deriveHeight();
    return nResult;
}

int GeneralConfigC::save() {
    ScopedLockC oLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    return ConfigRowC(m_pDB, TABLE).save(vRow, vRow);
}

int GeneralConfigC::saveWorkMode() {
    ScopedLockC oLock(m_oValues.lock());
    return ConfigRowC(m_pDB, TABLE).saveColumn("WorkMode%d", rowOf(m_oValues.held()));
}

int GeneralConfigC::saveCutoffAngle() {
    ScopedLockC oLock(m_oValues.lock());
    return ConfigRowC(m_pDB, TABLE).saveColumn("CutoffAngle%f", rowOf(m_oValues.held()));
}

int GeneralConfigC::setAntennaName(const std::string& sName) {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oLock(m_oValues.lock());
    AntennaConfigC oAntenna(m_pDB);
    // The antenna is loaded into a local first, so an unknown name leaves the record untouched.
    // Once found, memory changes before the write, and a failed write returns 0 with the new name
    // kept.
    if (oAntenna.load(sName) == 0) {
        return 0;
    }
    ValuesT& v = m_oValues.held();
    v.PhaseCenterHeight = HeightOf(oAntenna);
    v.AntennaName = sName;
    return ConfigRowC(m_pDB, TABLE).saveColumn("AntennaName%s", rowOf(v));
}

int GeneralConfigC::reset() {
    ScopedLockC oLock(m_oValues.lock());
    ValuesT& v = m_oValues.held();
    v.WorkMode = 1;
    v.CutoffAngle = 0.0;
    v.AntennaName = AntennaConfigC::DEFAULT_NAME;
    deriveHeight();
    // save() takes the same lock again, which works because it is recursive.
    return save();
}
