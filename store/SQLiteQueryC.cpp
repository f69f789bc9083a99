/*
 * Walks the rows of a prepared statement and converts their columns to C++ values. The constructor
 * already makes the first step, so a caller tests eof, reads fields, calls nextRow and tests
 * again. Field reads go through columnType, which checks statement, row and index before SQLite is
 * asked for a value. The statement is finalized once, by finalize or release, and both clear the
 * pointer.
 */
#include "store/SQLiteQueryC.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "store/SQLiteExceptionC.h"

// m_bEof starts false because nextRow leaves it alone when it finds a row and sets it only at the
// end or on an error.
SQLiteQueryC::SQLiteQueryC(sqlite3* pDb, sqlite3_stmt* pStmt) : m_pDb(pDb), m_pStmt(pStmt), m_bEof(false) {
    try {
        nextRow();
    } catch (...) {
        release();  // no destructor runs for an object whose constructor threw
        throw;
    }
}

SQLiteQueryC::~SQLiteQueryC() { release(); }

// The source is left without a statement, so its destructor finalizes nothing and its eof()
// throws.
SQLiteQueryC::SQLiteQueryC(SQLiteQueryC&& o) noexcept
    : m_pDb(std::exchange(o.m_pDb, nullptr)),
      m_pStmt(std::exchange(o.m_pStmt, nullptr)),
      m_bEof(std::exchange(o.m_bEof, true)),
      m_nLastStep(std::exchange(o.m_nLastStep, 0)) {}

SQLiteQueryC& SQLiteQueryC::operator=(SQLiteQueryC&& o) noexcept {
    if (this != &o) {
        release();
        m_pDb = std::exchange(o.m_pDb, nullptr);
        m_pStmt = std::exchange(o.m_pStmt, nullptr);
        m_bEof = std::exchange(o.m_bEof, true);
        m_nLastStep = std::exchange(o.m_nLastStep, 0);
    }
    return *this;
}

// Ignores the result of sqlite3_finalize, as neither the destructor nor the noexcept move
// assignment can report it; finalize() is the reporting variant.
void SQLiteQueryC::release() noexcept {
    if (m_pStmt != nullptr) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    m_bEof = true;
    m_nLastStep = 0;
}

void SQLiteQueryC::checkStatement() const {
    if (m_pStmt == nullptr) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Query holds no statement");
    }
}

bool SQLiteQueryC::eof() const {
    checkStatement();
    return m_bEof;
}

void SQLiteQueryC::nextRow() {
    checkStatement();
    int nResult = sqlite3_step(m_pStmt);
    if (nResult == SQLITE_ROW) {
        m_nLastStep = 0;
        return;
    }
    // Set for an error as well as for the end, so that later field reads throw instead of touching
    // a row that is not there.
    m_bEof = true;
    if (nResult == SQLITE_DONE) {
        m_nLastStep = 0;
        return;
    }
    m_nLastStep = nResult;
    throw SQLiteExceptionC(nResult, sqlite3_errmsg(m_pDb));
}

void SQLiteQueryC::finalize() {
    if (m_pStmt == nullptr) {
        return;
    }
    int nResult = sqlite3_finalize(m_pStmt);
    // The message is copied and the members are cleared before the throw, so the destructor cannot
    // finalize the same statement again.
    std::string sMessage = nResult != SQLITE_OK ? sqlite3_errmsg(m_pDb) : "";
    m_pStmt = nullptr;
    m_bEof = true;
    m_nLastStep = 0;
    if (nResult != SQLITE_OK) {
        throw SQLiteExceptionC(nResult, sMessage);
    }
}

int SQLiteQueryC::numFields() const {
    checkStatement();
    return sqlite3_column_count(m_pStmt);
}

// Compares names exactly, including case, and returns the first match when two columns share a
// name. Needs no current row, so it also works at end of rows.
int SQLiteQueryC::fieldIndex(std::string_view sName) const {
    checkStatement();
    int nCount = sqlite3_column_count(m_pStmt);
    for (int i = 0; i < nCount; ++i) {
        const char* pszName = sqlite3_column_name(m_pStmt, i);
        if (pszName != nullptr && sName == pszName) {
            return i;
        }
    }
    throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Unknown column: " + std::string(sName));
}

// Getters call this before fetching the value, because SQLite leaves the reported type undefined
// once a fetch has converted the column.
int SQLiteQueryC::columnType(int nField) const {
    checkStatement();
    if (m_bEof) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "No current row");
    }
    if (nField < 0 || nField >= sqlite3_column_count(m_pStmt)) {
        throw SQLiteExceptionC(SQLiteExceptionC::OWN_ERROR, "Column index out of range");
    }
    return sqlite3_column_type(m_pStmt, nField);
}

bool SQLiteQueryC::fieldIsNull(int nField) const { return columnType(nField) == SQLITE_NULL; }

int32_t SQLiteQueryC::getIntField(int nField, int32_t nNullValue) const {
    if (columnType(nField) == SQLITE_NULL) {
        return nNullValue;
    }
    // SQLite converts other types and keeps the low 32 bits of a larger integer: 4294967297 reads
    // as 1.
    return sqlite3_column_int(m_pStmt, nField);
}

double SQLiteQueryC::getFloatField(int nField, double dNullValue) const {
    if (columnType(nField) == SQLITE_NULL) {
        return dNullValue;
    }
    return sqlite3_column_double(m_pStmt, nField);
}

std::string SQLiteQueryC::getStringField(int nField, std::string_view sNullValue) const {
    if (columnType(nField) == SQLITE_NULL) {
        return std::string(sNullValue);
    }
    // The text is fetched before its length, since the fetch may convert the value and change the
    // byte count. Using the length keeps embedded zero bytes.
    const unsigned char* pText = sqlite3_column_text(m_pStmt, nField);
    int nBytes = sqlite3_column_bytes(m_pStmt, nField);
    return pText != nullptr ? std::string(reinterpret_cast<const char*>(pText), static_cast<size_t>(nBytes))
                            : std::string();
}

std::vector<uint8_t> SQLiteQueryC::getBlobField(int nField) const {
    if (columnType(nField) == SQLITE_NULL) {
        return {};
    }
    const auto* pBytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_pStmt, nField));
    int nBytes = sqlite3_column_bytes(m_pStmt, nField);
    // SQLite returns a null pointer for a zero-length blob, so empty and NULL look alike here;
    // fieldIsNull tells them apart.
    return pBytes != nullptr ? std::vector<uint8_t>(pBytes, pBytes + nBytes) : std::vector<uint8_t>();
}

// The overloads by name search the columns on each call; for many rows, look up fieldIndex once
// and read by index.
int32_t SQLiteQueryC::getIntField(std::string_view sName, int32_t nNullValue) const {
    return getIntField(fieldIndex(sName), nNullValue);
}

double SQLiteQueryC::getFloatField(std::string_view sName, double dNullValue) const {
    return getFloatField(fieldIndex(sName), dNullValue);
}

std::string SQLiteQueryC::getStringField(std::string_view sName, std::string_view sNullValue) const {
    return getStringField(fieldIndex(sName), sNullValue);
}

std::vector<uint8_t> SQLiteQueryC::getBlobField(std::string_view sName) const {
    return getBlobField(fieldIndex(sName));
}
