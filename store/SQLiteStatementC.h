#pragma once
// A compiled statement with parameters bound by name (":WorkMode"). Run it once as a change
// (execDML, which resets it for another run) or hand it over as a query (execQuery). Move-only;
// finalizes its statement when it goes. Not locked: DBMgrC serialises every use. Failures throw
// SQLiteExceptionC.

#include <cstdint>
#include <span>
#include <string_view>

#include "store/SQLiteQueryC.h"

struct sqlite3;
struct sqlite3_stmt;

class SQLiteStatementC {
public:
    // Takes over a prepared statement of connection pDb.
    SQLiteStatementC(sqlite3* pDb, sqlite3_stmt* pStmt);
    ~SQLiteStatementC();
    SQLiteStatementC(const SQLiteStatementC&) = delete;
    SQLiteStatementC& operator=(const SQLiteStatementC&) = delete;
    SQLiteStatementC(SQLiteStatementC&& o) noexcept;
    SQLiteStatementC& operator=(SQLiteStatementC&&) = delete;

    // Bind a value to the named parameter (with its ':'); the value is copied. Throw when the name
    // is not a parameter of the statement.
    void bind(std::string_view sParam, int32_t nValue);
    void bind(std::string_view sParam, double dValue);
    void bind(std::string_view sParam, std::string_view sValue);
    void bind(std::string_view sParam, std::span<const uint8_t> vBlob);

    // Steps once and resets; returns the number of rows changed. Throws on an SQLite error.
    int execDML();
    // Steps once and hands the statement to the query it returns (this object is empty after).
    [[nodiscard]] SQLiteQueryC execQuery();
    // Finalizes the statement; throws with the last step's code when that step had failed.
    void finalize();

private:
    [[nodiscard]] int paramIndex(std::string_view sParam) const;
    void checkBind(int nResult) const;

    sqlite3* m_pDb;
    sqlite3_stmt* m_pStmt;
};
