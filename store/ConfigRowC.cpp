/*
 * Maps a settings record to its table row for loading and saving. load reads the row or, when
 * there is none, inserts the caller's current values; save updates first and inserts only when the
 * update touched no row.
 */
#include "store/ConfigRowC.h"

#include "common/CriticalSectionC.h"
#include "store/DBMgrC.h"

namespace {
constexpr int32_t RECORDSET = -1;
}

ConfigRowC::ConfigRowC(DBMgrC* pDB, const char* pszTable, int32_t nWorkMode)
    : m_pDB(pDB), m_sTable(pszTable), m_nWorkMode(nWorkMode) {}

std::string ConfigRowC::condition() const {
    return m_nWorkMode == ONE_ROW ? std::string() : "WHERE WorkMode=" + std::to_string(m_nWorkMode);
}

int ConfigRowC::load(std::span<const DBFieldRefT> vRead, std::span<const DBFieldT> vRow) const {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oLock(m_pDB->getLock());
    int nResult = 1;
    // Set once a row is found, even if reading its fields fails, so a failed read does not add a
    // second row.
    bool bRowRead = false;
    if (m_pDB->isTableExists(m_sTable) == 1) {
        std::string sSql = "SELECT * FROM " + m_sTable;
        if (m_nWorkMode != ONE_ROW) {
            sSql += " " + condition();
        }
        nResult &= m_pDB->openRecordsetBySql(sSql, RECORDSET);
        if (m_pDB->RecEOF(RECORDSET) == 0) {
            nResult &= m_pDB->getFieldsValueFromRec(RECORDSET, vRead);
            bRowRead = true;
        }
        m_pDB->closeRecordset(RECORDSET);
    } else {
        nResult &= m_pDB->createTable(m_sTable, vRow);
    }
    if (!bRowRead) {
        nResult &= m_pDB->addFieldsValueToTbl(m_sTable, vRow);
    }
    return nResult;
}

int ConfigRowC::save(std::span<const DBFieldT> vSet, std::span<const DBFieldT> vRow) const {
    if (m_pDB == nullptr) {
        return 0;
    }
    ScopedLockC oLock(m_pDB->getLock());
    int nChanged = 0;
    int nResult = m_pDB->updateTblFieldsValue(m_sTable, condition(), vSet, {}, &nChanged);
    // Zero changed rows means a missing row only when the update itself succeeded; a failed update
    // is returned without trying an insert.
    if (nResult == 1 && nChanged == 0 && !m_pDB->rowInsertsStopped()) {
        return m_pDB->addFieldsValueToTbl(m_sTable, vRow);
    }
    return nResult;
}

int ConfigRowC::saveColumn(std::string_view sSpec, std::span<const DBFieldT> vRow) const {
    for (const DBFieldT& f : vRow) {
        if (f.sSpec == sSpec) {
            // The span covers just this element of vRow, while the full vRow goes along in case
            // the row has to be inserted.
            return save(std::span(&f, 1), vRow);
        }
    }
    return 0;
}
