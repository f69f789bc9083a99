/*
 * Holds one compiled statement from binding to its run. Each bind resolves the parameter name
 * through paramIndex and passes SQLite's result to checkBind. execDML keeps the statement for
 * another run, while execQuery gives it away; after execQuery or finalize, m_pStmt is null and a
 * further bind or run throws.
 */
#include "store/SQLiteStatementC.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "store/SQLiteExceptionC.h"

SQLiteStatementC::SQLiteStatementC(sqlite3* pDb, sqlite3_stmt* pStmt) : m_pDb(pDb), m_pStmt(pStmt) {}

SQLiteStatementC::~SQLiteStatementC() {
    if (m_pStmt != nullptr) {
        sqlite3_finalize(m_pStmt);
    }
}

SQLiteStatementC::SQLiteStatementC(SQLiteStatementC&& o) noexcept
    : m_pDb(std::exchange(o.m_pDb, nullptr)), m_pStmt(std::exchange(o.m_pStmt, nullptr)) {}

int SQLiteStatementC::paramIndex(std::string_view sParam) const {
    if (m_pStmt == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Statement holds no statement");
    }
    // The view may lack a terminating zero, so it is copied into a string first. SQLite numbers
    // parameters from 1, which leaves 0 to mean not found.
    int nIndex = sqlite3_bind_parameter_index(m_pStmt, std::string(sParam).c_str());
    if (nIndex == 0) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Unknown parameter: " + std::string(sParam));
    }
    return nIndex;
}

void SQLiteStatementC::checkBind(int nResult) const {
    if (nResult != SQLITE_OK) {
        throw SQLiteExceptionC(nResult, sqlite3_errmsg(m_pDb));
    }
}

void SQLiteStatementC::bind(std::string_view sParam, int32_t nValue) {
    checkBind(sqlite3_bind_int(m_pStmt, paramIndex(sParam), nValue));
}

void SQLiteStatementC::bind(std::string_view sParam, double dValue) {
    checkBind(sqlite3_bind_double(m_pStmt, paramIndex(sParam), dValue));
}

void SQLiteStatementC::bind(std::string_view sParam, std::string_view sValue) {
    int nIndex = paramIndex(sParam);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may go before the
    // statement runs.
    checkBind(sqlite3_bind_text64(m_pStmt, nIndex, sValue.data(), sValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SQLiteStatementC::bind(std::string_view sParam, std::span<const uint8_t> vBlob) {
    int nIndex = paramIndex(sParam);
    // A zero-length blob still binds as a blob, not as NULL.
    checkBind(vBlob.empty() ? sqlite3_bind_zeroblob(m_pStmt, nIndex, 0)
                            : sqlite3_bind_blob64(m_pStmt, nIndex, vBlob.data(), vBlob.size(), SQLITE_TRANSIENT));
}

int SQLiteStatementC::execDML() {
    if (m_pStmt == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Statement holds no statement");
    }
    int nResult = sqlite3_step(m_pStmt);
    // SQLITE_ROW counts as success too: a statement that yields a row is stepped once and the row
    // is dropped.
    if (nResult != SQLITE_DONE && nResult != SQLITE_ROW) {
        // Copied before the reset, which may replace the connection's error text.
        std::string sMessage = sqlite3_errmsg(m_pDb);
        sqlite3_reset(m_pStmt);
        throw SQLiteExceptionC(nResult, sMessage);
    }
    // An UPDATE that matches no row gives 0. Statements such as CREATE TABLE leave SQLite's
    // counter at the value of the previous change.
    int nChanged = sqlite3_changes(m_pDb);
    // The reset keeps the bound values, so a further run needs only the changed parameters bound
    // again.
    sqlite3_reset(m_pStmt);
    return nChanged;
}

SQLiteQueryC SQLiteStatementC::execQuery() {
    if (m_pStmt == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Statement holds no statement");
    }
    // Ownership passes before the first step; if that step fails, the query's constructor
    // finalizes the statement.
    return SQLiteQueryC(m_pDb, std::exchange(m_pStmt, nullptr));
}

void SQLiteStatementC::finalize() {
    if (m_pStmt == nullptr) {
        return;
    }
    // Cleared before the result is checked, so the destructor has nothing left to finalize after a
    // throw.
    int nResult = sqlite3_finalize(std::exchange(m_pStmt, nullptr));
    if (nResult != SQLITE_OK) {
        throw SQLiteExceptionC(nResult, sqlite3_errmsg(m_pDb));
    }
}
