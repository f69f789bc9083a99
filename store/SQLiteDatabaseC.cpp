#include "store/SQLiteDatabaseC.h"

#include <sqlite3.h>

#include "platform/DevicePath.h"
#include "platform/FileMode.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "store/SQLiteExceptionC.h"

SQLiteDatabaseC::~SQLiteDatabaseC() {
    if (m_pDb != nullptr) {
        // Unlike sqlite3_close, close_v2 accepts live statements: SQLite frees the connection once
        // the last of them is finalized.
        sqlite3_close_v2(m_pDb);
    }
}

void SQLiteDatabaseC::open(const std::string& sDevicePath) {
    close();
    std::string sHostPath;
    // A read-only file or folder is honoured here as well (the host may be root, who writes
    // anything): the connection is then read-only, every write fails and no file is created.
    const bool bWritable = platform::CanWriteFile(platform::Utf8ToWide(sDevicePath));
    if (!bWritable) {
        platform::ReportReadOnlyOpen(sDevicePath);
    }
    // The file is made owner-only before SQLite creates it with the default mode; its journal
    // takes the same mode.
    if (!platform::MapDevicePath(sDevicePath, sHostPath) ||
        (bWritable && !platform::CreateOwnerOnlyFile(sDevicePath))) {
        throw SQLiteExceptionC(SQLITE_CANTOPEN, "unable to open database file");
    }
    const int nFlags = bWritable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    sqlite3* pDb = nullptr;
    int nResult = sqlite3_open_v2(sHostPath.c_str(), &pDb, nFlags, nullptr);
    if (nResult != SQLITE_OK) {
        std::string sMessage = pDb != nullptr ? sqlite3_errmsg(pDb) : sqlite3_errstr(nResult);
        sqlite3_close_v2(pDb);
        throw SQLiteExceptionC(nResult, sMessage);
    }
    sqlite3_busy_timeout(pDb, BUSY_TIMEOUT_MS);
    m_pDb = pDb;
}

void SQLiteDatabaseC::close() {
    if (m_pDb == nullptr) {
        return;
    }
    int nResult = sqlite3_close(m_pDb);
    if (nResult != SQLITE_OK) {
        throw SQLiteExceptionC(nResult, sqlite3_errmsg(m_pDb));
    }
    m_pDb = nullptr;
}

void SQLiteDatabaseC::checkOpen() const {
    if (m_pDb == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Database not open");
    }
}

SQLiteStatementC SQLiteDatabaseC::compileStatement(const std::string& sSql) {
    checkOpen();
    sqlite3_stmt* pStmt = nullptr;
    int nResult = sqlite3_prepare_v2(m_pDb, sSql.c_str(), static_cast<int>(sSql.size()), &pStmt, nullptr);
    if (nResult != SQLITE_OK) {
        throw SQLiteExceptionC(nResult, sqlite3_errmsg(m_pDb));
    }
    // Text of blanks or comments alone compiles with SQLITE_OK but yields no statement.
    if (pStmt == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Empty statement");
    }
    return SQLiteStatementC(m_pDb, pStmt);
}

int SQLiteDatabaseC::execDML(const std::string& sSql) { return compileStatement(sSql).execDML(); }

SQLiteQueryC SQLiteDatabaseC::execQuery(const std::string& sSql) { return compileStatement(sSql).execQuery(); }

bool SQLiteDatabaseC::tableExists(const std::string& sTable) {
    // count(*) returns one row even without a match, then holding 0. The name comparison is
    // case-sensitive.
    SQLiteStatementC oStmt = compileStatement("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:name");
    oStmt.bind(":name", std::string_view(sTable));
    SQLiteQueryC oQuery = oStmt.execQuery();
    return !oQuery.eof() && oQuery.getIntField(0) > 0;
}
