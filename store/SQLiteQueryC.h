#pragma once
// The result of a query: a prepared statement stepped to its current row, with typed column
// access by index and by name. Move-only; owns its statement and finalizes it when it goes.
// Not locked: DBMgrC serialises every use. Failures throw SQLiteExceptionC.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SQLiteQueryC {
public:
    // An empty query: holds no statement, and eof() throws.
    SQLiteQueryC() = default;
    // Takes over a prepared statement of connection pDb and steps to its first row.
    SQLiteQueryC(sqlite3* pDb, sqlite3_stmt* pStmt);
    ~SQLiteQueryC();
    SQLiteQueryC(const SQLiteQueryC&) = delete;
    SQLiteQueryC& operator=(const SQLiteQueryC&) = delete;
    SQLiteQueryC(SQLiteQueryC&& o) noexcept;
    // Finalizes its own statement, then takes over the other's.
    SQLiteQueryC& operator=(SQLiteQueryC&& o) noexcept;

    // True at end of rows. Throws when the query holds no statement.
    [[nodiscard]] bool eof() const;
    // Steps to the next row; marks end of rows after the last one. Throws on an SQLite error.
    void nextRow();
    // Finalizes the statement (the query is empty afterwards). Throws with the code of the last
    // step when that step had failed; the statement is released in any case.
    void finalize();

    [[nodiscard]] int numFields() const;
    // The index of the result column of that name. Throws for a name that is not a column.
    [[nodiscard]] int fieldIndex(std::string_view sName) const;
    // Typed reads of the current row; NULL gives the value passed. Throw for a column index out of
    // range, or when no row is current.
    [[nodiscard]] int32_t getIntField(int nField, int32_t nNullValue = 0) const;
    [[nodiscard]] double getFloatField(int nField, double dNullValue = 0.0) const;
    [[nodiscard]] std::string getStringField(int nField, std::string_view sNullValue = "") const;
    [[nodiscard]] std::vector<uint8_t> getBlobField(int nField) const;
    [[nodiscard]] int32_t getIntField(std::string_view sName, int32_t nNullValue = 0) const;
    [[nodiscard]] double getFloatField(std::string_view sName, double dNullValue = 0.0) const;
    [[nodiscard]] std::string getStringField(std::string_view sName, std::string_view sNullValue = "") const;
    [[nodiscard]] std::vector<uint8_t> getBlobField(std::string_view sName) const;
    [[nodiscard]] bool fieldIsNull(int nField) const;

private:
    void checkStatement() const;
    // Checks the statement, the current row and the index; returns the column's SQLite type.
    [[nodiscard]] int columnType(int nField) const;
    void release() noexcept;

    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pStmt = nullptr;
    bool m_bEof = true;
    int m_nLastStep = 0;  // SQLite result of the last step that failed, 0 after a good one
};
