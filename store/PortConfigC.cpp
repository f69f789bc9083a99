/*
 * Stores serial port settings as one row per port name and finds them again by that name. Load and
 * save run several database operations on one recordset, so they hold the record's lock and then
 * the database lock across the whole sequence. Values change in memory only when a row was found.
 */
#include "store/PortConfigC.h"

#include "store/DBMgrC.h"

namespace {
// One id serves every PortConfigC object, so it may be used only with the database lock held from
// open to close.
constexpr int32_t RECORDSET = -1;
// The parameter is KeyName, not Name, because the update in save() also binds :Name for the
// column.
constexpr const char* SELECT_BY_NAME = "SELECT * FROM TAB_PORT WHERE Name=:KeyName";
}  // namespace

PortConfigC::PortConfigC(DBMgrC* pDB) : m_pDB(pDB) {}

PortConfigC& PortConfigC::operator=(const PortConfigC& o) {
    if (this != &o) {
        m_oValues.assign(o.m_oValues.copy());
    }
    return *this;
}

std::vector<DBFieldT> PortConfigC::rowOf(const ValuesT& v) {
    return {{"Name%s", v.Name},       {"Type%d", v.Type},       {"BaudRate%d", v.BaudRate},
            {"Parity%d", v.Parity},   {"DataBit%d", v.DataBit}, {"StopBit%d", v.StopBit},
            {"FlowControl%d", v.FlowControl}};
}

int PortConfigC::load(const std::string& sName) {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oValuesLock(m_oValues.lock());
    ScopedLockC oLock(m_pDB->getLock());
    if (m_pDB->isTableExists(TABLE) == 0) {
        return 0;
    }
    const DBFieldT aKey[] = {{"KeyName%s", sName}};
    int nResult = m_pDB->openRecordsetBySql(SELECT_BY_NAME, RECORDSET, aKey);
    // A missing row and a failed query both end here with 0, and the values in memory stay as they
    // were.
    if (m_pDB->RecEOF(RECORDSET) == 1) {
        nResult = 0;
    } else {
        ValuesT& v = m_oValues.held();
        const DBFieldRefT aRead[] = {{"Name%s", &v.Name},         {"Type%d", &v.Type},
                                     {"BaudRate%d", &v.BaudRate}, {"Parity%d", &v.Parity},
                                     {"DataBit%d", &v.DataBit},   {"StopBit%d", &v.StopBit},
                                     {"FlowControl%d", &v.FlowControl}};
        // Both results are 1 or 0, so the & leaves 1 only when the query and the read both
        // succeeded.
        nResult &= m_pDB->getFieldsValueFromRec(RECORDSET, aRead);
    }
    m_pDB->closeRecordset(RECORDSET);
    return nResult;
}

int PortConfigC::save() {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oValuesLock(m_oValues.lock());
    const std::vector<DBFieldT> vRow = rowOf(m_oValues.held());
    const DBFieldT aKey[] = {{"KeyName%s", m_oValues.held().Name}};
    ScopedLockC oLock(m_pDB->getLock());
    if (m_pDB->isTableExists(TABLE) == 0) {
        (void)m_pDB->createTable(TABLE, vRow);  // a failure shows in the insert's result
        return m_pDB->addFieldsValueToTbl(TABLE, vRow);
    }
    int nResult = m_pDB->openRecordsetBySql(SELECT_BY_NAME, RECORDSET, aKey);
    bool bRowPresent = m_pDB->RecEOF(RECORDSET) == 0;
    // The recordset served only to test for the row, and it is closed before the table is written.
    m_pDB->closeRecordset(RECORDSET);
    if (bRowPresent) {
        return nResult & m_pDB->updateTblFieldsValue(TABLE, "WHERE Name=:KeyName", vRow, aKey);
    }
    return nResult & m_pDB->addFieldsValueToTbl(TABLE, vRow);
}

// Removes the rows but keeps the table and the values in memory, so the record's lock is not
// needed. A missing table is an SQL error and gives 0.
int PortConfigC::deleteAll() {
    if (m_pDB == nullptr) {
        return 0;
    }
    return m_pDB->excuteSQL("DELETE FROM TAB_PORT");
}
