/*
 * Keeps the settings records and the task table on one shared DBMgrC. Construction opens the
 * database first, makes HCX_Task when it is missing and then loads the records; after that the
 * task calls go straight to the table, while the records are held in memory. clearTables and
 * deleteDatabaseFile act on the stored data only and leave the loaded records as they were.
 */
#include "store/ConfigDatabaseC.h"

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "store/AntennaConfigC.h"
#include "store/PortConfigC.h"

namespace {
constexpr int32_t RECORDSET = -1;
constexpr const char* TASK_TABLE = "HCX_Task";
constexpr const char* CREATE_TASK_TABLE = "CREATE TABLE HCX_Task (SN integer PRIMARY KEY,TaskMsg TEXT, SourcePort integer)";
// The same file as DATABASE_PATH: device paths ignore case.
constexpr const wchar_t* DELETE_PATH = L"\\Internal memory\\Q7.db";
}  // namespace

ConfigDatabaseC* ConfigDatabaseC::getInstance() {
    static ConfigDatabaseC* s_poInstance = new ConfigDatabaseC();  // lives until the process ends
    return s_poInstance;
}

// m_oDBMgr is declared before the records, so it is constructed before them and destroyed after
// them; the pointer they receive stays valid.
ConfigDatabaseC::ConfigDatabaseC()
    : m_oGeneral(&m_oDBMgr),
      m_oStatic(&m_oDBMgr),
      m_oBase(&m_oDBMgr, 0),
      m_oRover(&m_oDBMgr, 1),
      m_oSatellite(&m_oDBMgr),
      m_oCoordTrans(&m_oDBMgr) {
    // Failures are printed by DBMgrC; a record whose load fails keeps its construction values.
    (void)m_oDBMgr.openDB(DATABASE_PATH);
    if (m_oDBMgr.isTableExists(TASK_TABLE) == 0) {
        (void)m_oDBMgr.excuteSQL(CREATE_TASK_TABLE);
    }
    (void)m_oStatic.load();
    (void)m_oBase.load();
    (void)m_oRover.load();
    (void)m_oSatellite.load();
    (void)m_oGeneral.load();
    (void)m_oCoordTrans.load();
}

WorkModeConfigC& ConfigDatabaseC::getWorkModeConfig(int nWorkMode) { return nWorkMode != 0 ? m_oRover : m_oBase; }

int ConfigDatabaseC::resetAll() {
    // Each step prints its own failure; the coordinate transformation's save gives the result.
    (void)m_oGeneral.reset();
    (void)m_oStatic.reset();
    (void)m_oBase.reset();
    (void)m_oRover.reset();
    (void)m_oSatellite.reset();
    (void)PortConfigC(&m_oDBMgr).deleteAll();
    return m_oCoordTrans.reset();
}

int ConfigDatabaseC::clearTables() {
    std::vector<std::string> vTables;
    if (m_oDBMgr.getAllTables(vTables) == 0) {
        return 0;
    }
    // Must come before the first table is emptied: ConfigRowC::save inserts the in-memory row when
    // its update finds none, which would refill a table just cleared.
    m_oDBMgr.stopRowInserts();
    int nResult = 1;
    // With TAB_ANTENNA, TAB_COORDTRANS and TAB_RADIO listed, the first is dropped, the second
    // emptied and the third skipped. A failed drop does not affect the result.
    for (const std::string& sTable : vTables) {
        if (sTable == AntennaConfigC::TABLE) {
            (void)m_oDBMgr.dropTable(sTable);  // created again with its default row at the next start
        } else if (sTable != RadioConfigC::TABLE) {
            nResult = m_oDBMgr.clearTable(sTable);
            if (nResult == 0) {
                break;
            }
        }
    }
    return nResult;
}

int ConfigDatabaseC::deleteDatabaseFile() {
    m_oDBMgr.closeDB();
    return platform::RemoveFile(DELETE_PATH) ? 1 : 0;
}

// SN is the primary key, so a leftover row with the same SN would make the insert fail. Storing SN
// 5 with a text already kept as SN 3 for the same port removes rows 3 and 5, then inserts 5.
void ConfigDatabaseC::addTask(int nSN, const std::string& sTaskMsg, int nSourcePort) {
    const DBFieldT aKey[] = {{"KeyTaskMsg%s", sTaskMsg}};
    const DBFieldT aRow[] = {{"SN%d", nSN}, {"TaskMsg%s", sTaskMsg}, {"SourcePort%d", nSourcePort}};
    // One hold covers the delete and the insert, so loadTasks on another thread cannot run between
    // them and miss the task.
    ScopedLockC oLock(m_oDBMgr.getLock());
    // Failures are printed by DBMgrC; the operation has no result.
    (void)m_oDBMgr.excuteSQL("DELETE FROM HCX_Task WHERE SN=" + std::to_string(nSN) +
                                 " OR (TaskMsg=:KeyTaskMsg AND SourcePort=" + std::to_string(nSourcePort) + ")",
                             aKey);
    (void)m_oDBMgr.addFieldsValueToTbl(TASK_TABLE, aRow);
}

// An SN without a row is not inserted here.
void ConfigDatabaseC::updateTask(int nSN, const std::string& sTaskMsg) {
    const DBFieldT aSet[] = {{"TaskMsg%s", sTaskMsg}};
    (void)m_oDBMgr.updateTblFieldsValue(TASK_TABLE, "WHERE SN=" + std::to_string(nSN), aSet);
}

void ConfigDatabaseC::deleteTask(int nSN) {
    (void)m_oDBMgr.excuteSQL("DELETE FROM HCX_Task WHERE SN=" + std::to_string(nSN));
}

int ConfigDatabaseC::loadTasks(std::span<TaskRecordT, TASK_CAPACITY> aTasks) {
    ScopedLockC oLock(m_oDBMgr.getLock());
    int32_t nHighest = 0;
    size_t nFilled = 0;
    (void)m_oDBMgr.openRecordsetBySql("SELECT * FROM HCX_Task ORDER BY SN", RECORDSET);
    while (m_oDBMgr.RecEOF(RECORDSET) == 0) {
        int32_t nSN = 0;
        // With 102 rows numbered 1 to 102, the first 100 fill the array and the last two take the
        // else branch, so the result is 102.
        if (nFilled < aTasks.size()) {
            TaskRecordT& t = aTasks[nFilled++];
            const DBFieldRefT aRead[] = {{"SN%d", &t.SN}, {"TaskMsg%s", &t.TaskMsg}, {"SourcePort%d", &t.SourcePort}};
            (void)m_oDBMgr.getFieldsValueFromRec(RECORDSET, aRead);
            nSN = t.SN;
        } else {
            // Rows past the array still count for the highest SN, so that new numbers stay unique.
            const DBFieldRefT aRead[] = {{"SN%d", &nSN}};
            (void)m_oDBMgr.getFieldsValueFromRec(RECORDSET, aRead);
        }
        nHighest = std::max(nHighest, nSN);
        // Stops when the cursor cannot advance, so that the same row is not read over and over.
        if (m_oDBMgr.moveNext(RECORDSET) == 0) {
            break;
        }
    }
    m_oDBMgr.closeRecordset(RECORDSET);
    // A full array gets no end entry, so readers must also stop at TASK_CAPACITY.
    if (nFilled < aTasks.size()) {
        aTasks[nFilled] = TaskRecordT{-1, "", -1};
    }
    return nHighest;
}
