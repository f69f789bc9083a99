#pragma once
// The one gateway to the configuration database file. Owns one connection; runs plain
// statements; builds the CREATE, INSERT and UPDATE statements of the configuration tables from
// field-spec lists (DBFieldT.h, DBFieldRefT.h); keeps query results as recordsets numbered by the
// caller, stepped and read field by field. Every failure of the SQLite wrapper is caught here,
// printed as "<operation> errorCode:<code>-<message>" and turned into the failure result, so no
// caller sees an exception from the database.
//
// Any thread may call any operation: each one holds the lock for its whole duration. A read of
// several operations (open, test, read, step, close on one recordset id) is atomic only when the
// caller holds getLock() across it; the lock is recursive, and a record's own lock is taken
// before this one, never after.
//
// Results are 1 for success and 0 for failure unless stated.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/CriticalSectionC.h"
#include "store/DBFieldRefT.h"
#include "store/DBFieldT.h"
#include "store/SQLiteDatabaseC.h"
#include "store/SQLiteQueryC.h"

class DBMgrC {
public:
    DBMgrC();
    // Finalizes every recordset and closes the connection.
    virtual ~DBMgrC();
    DBMgrC(const DBMgrC&) = delete;
    DBMgrC& operator=(const DBMgrC&) = delete;

    // Opens the file of that device path; a missing file is created empty, owner-only.
    [[nodiscard]] int openDB(const std::string& sPath);
    // Closes the connection when one is open.
    void closeDB();
    // Runs one statement that returns no rows, with vKeys bound by parameter name (":" and the
    // spec's column name); 1 whatever the number of changed rows.
    [[nodiscard]] int excuteSQL(const std::string& sSql, std::span<const DBFieldT> vKeys = {});
    // 1 when a table of that name exists, else 0.
    [[nodiscard]] int isTableExists(const std::string& sTable);
    // Empties (clearTable) or drops (dropTable) an existing table and returns 1; a missing table
    // returns 0 and runs nothing. The name is quoted as an identifier: it may come from the file.
    [[nodiscard]] int clearTable(const std::string& sTable);
    [[nodiscard]] int dropTable(const std::string& sTable);
    // Runs "CREATE TABLE <name>(<column> <type>,...)" with the specs of vFields in their order
    // (their values are not used).
    [[nodiscard]] int createTable(const std::string& sTable, std::span<const DBFieldT> vFields);

    // Runs the query into recordset nId (a previous result under nId is finalized and replaced),
    // with vKeys bound by parameter name. The recordset then stands on its first row or at end of
    // rows. On failure the recordset keeps what it held (a new id holds an empty result).
    [[nodiscard]] int openRecordsetBySql(const std::string& sSql, int32_t nId, std::span<const DBFieldT> vKeys = {});
    // Finalizes and forgets recordset nId; nothing for an id without recordset.
    void closeRecordset(int32_t nId);
    // 1 at end of rows, for an id without recordset and on failure; 0 while a row is current.
    [[nodiscard]] int RecEOF(int32_t nId);
    // Steps recordset nId to its next row; 0 for an id without recordset and on failure.
    [[nodiscard]] int moveNext(int32_t nId);
    // Reads the current row of recordset nId into the destinations, column by name, one field
    // after the other. 0 for an empty list, an id without recordset, or a failed read (the fields
    // before the failing one are written).
    [[nodiscard]] int getFieldsValueFromRec(int32_t nId, std::span<const DBFieldRefT> vFields);

    // Runs "INSERT INTO <name>(<columns>) VALUES (:<columns>)" with the values bound.
    [[nodiscard]] int addFieldsValueToTbl(const std::string& sTable, std::span<const DBFieldT> vFields);
    // Runs "UPDATE <name> SET <column>=:<column>,... <condition>" with the values and vKeys bound;
    // an empty condition updates every row. *pnChangedRows (when given) receives the number of
    // rows changed, 0 on failure. Key specs must not repeat a column of vFields.
    [[nodiscard]] int updateTblFieldsValue(const std::string& sTable, const std::string& sCondition,
                                           std::span<const DBFieldT> vFields, std::span<const DBFieldT> vKeys = {},
                                           int* pnChangedRows = nullptr);
    // Fills the emptied list with the name of every table in name order; returns the count, 0 on
    // failure (list empty).
    [[nodiscard]] int getAllTables(std::vector<std::string>& vNames);

    // The lock of every operation, for callers that make one read of several operations.
    [[nodiscard]] CriticalSectionC* getLock() const { return m_pLock.get(); }

    // Set by the clearing of the tables: until the restart that follows, the records' saves leave
    // a missing row missing, so that the next start writes the first-run rows.
    void stopRowInserts() { m_bRowInsertsStopped.store(true); }
    [[nodiscard]] bool rowInsertsStopped() const { return m_bRowInsertsStopped.load(); }

private:
    SQLiteDatabaseC m_oDatabase;
    std::map<int32_t, SQLiteQueryC> m_mapRecordsets;
    std::unique_ptr<CriticalSectionC> m_pLock;
    std::atomic<bool> m_bRowInsertsStopped{false};
};
