/*
 * Looks up one antenna model by name in TAB_ANTENNA and holds its offsets in memory. load takes
 * the record's lock and then the database lock, has ensureTable build the table when it is
 * missing, and falls back to fixed offsets when no row matches. Offsets that were read are not
 * written back.
 */
#include "store/AntennaConfigC.h"

#include "store/DBMgrC.h"

namespace {
constexpr int32_t RECORDSET = -1;
}

AntennaConfigC::AntennaConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

int AntennaConfigC::ensureTable() {
    if (m_pDB == nullptr) {
        return 0;
    }
    // load calls this while already holding the same lock, so the lock has to be re-entrant.
    ScopedLockC oLock(m_pDB->getLock());
    if (m_pDB->isTableExists(TABLE) == 1) {
        return 1;
    }
    const DBFieldT aRow[] = {{"Name%s", std::string(DEFAULT_NAME)},
                             {"HorizontalOffset%f", 0.0},
                             {"VerticalOffset%f", 0.0},
                             {"L1VerPhaseOff%f", 0.086},
                             {"L2VerPhaseOff%f", 0.091}};
    // A failure is printed by DBMgrC; the lookup that follows reports the missing row.
    (void)m_pDB->createTable(TABLE, aRow);
    (void)m_pDB->addFieldsValueToTbl(TABLE, aRow);
    return 1;
}

int AntennaConfigC::load(const std::string& sName) {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oValuesLock(m_oValues.lock());
    ScopedLockC oLock(m_pDB->getLock());
    if (m_pDB->isTableExists(TABLE) == 0) {
        (void)ensureTable();
    }
    ValuesT& v = m_oValues.held();
    const DBFieldT aKey[] = {{"KeyName%s", sName}};
    // The name is bound as :KeyName, not pasted into the SQL, so quotes in it cannot change the
    // statement.
    int nResult = m_pDB->openRecordsetBySql("SELECT * FROM TAB_ANTENNA WHERE Name=:KeyName", RECORDSET, aKey);
    if (m_pDB->RecEOF(RECORDSET) == 1) {
        v.HorizontalOffset = 0.0;
        v.VerticalOffset = 0.0;
        v.L1VerPhaseOff = 0.086;
        v.L2VerPhaseOff = 0.091;
        // Overrides the query's own result, so the caller can tell these fallback offsets from a
        // stored row.
        nResult = 0;
    } else {
        const DBFieldRefT aRead[] = {{"HorizontalOffset%f", &v.HorizontalOffset},
                                     {"VerticalOffset%f", &v.VerticalOffset},
                                     {"L1VerPhaseOff%f", &v.L1VerPhaseOff},
                                     {"L2VerPhaseOff%f", &v.L2VerPhaseOff}};
        nResult &= m_pDB->getFieldsValueFromRec(RECORDSET, aRead);
        v.Name = sName;
    }
    m_pDB->closeRecordset(RECORDSET);
    return nResult;
}
