#pragma once
// One connection to an SQLite database file named by device path. Created not connected; open
// creates a missing file owner-only (it may hold secrets) and applies the busy time-out, so that
// a statement waits up to that long for a file locked by another connection. Not locked: DBMgrC
// serialises every use. Failures throw SQLiteExceptionC.

#include <string>

#include "store/SQLiteQueryC.h"
#include "store/SQLiteStatementC.h"

struct sqlite3;

class SQLiteDatabaseC {
public:
    static constexpr int BUSY_TIMEOUT_MS = 60000;

    SQLiteDatabaseC() = default;
    // Closes the connection; a refusal is not reported.
    ~SQLiteDatabaseC();
    SQLiteDatabaseC(const SQLiteDatabaseC&) = delete;
    SQLiteDatabaseC& operator=(const SQLiteDatabaseC&) = delete;

    // Opens (or creates) the file, closing an earlier connection first; read-only, and reported
    // so (platform::ReportReadOnlyOpen), when the file, its folder or its file system is
    // (platform::CanWriteFile). Throws when the path cannot be mapped or the file cannot be
    // opened.
    void open(const std::string& sDevicePath);
    // Closes and forgets the connection; nothing when none is open. Throws when SQLite refuses
    // (a statement of the connection is still alive); the connection then stays open.
    void close();
    [[nodiscard]] bool isOpen() const { return m_pDb != nullptr; }

    // Runs one statement that returns no rows; returns the number of rows changed.
    int execDML(const std::string& sSql);
    // Prepares and steps once; the query stands on its first row or at end of rows.
    [[nodiscard]] SQLiteQueryC execQuery(const std::string& sSql);
    // Compiles the first statement of the text.
    [[nodiscard]] SQLiteStatementC compileStatement(const std::string& sSql);
    // True when the file has a table of that name (the name is bound, never pasted).
    [[nodiscard]] bool tableExists(const std::string& sTable);

private:
    void checkOpen() const;

    sqlite3* m_pDb = nullptr;
};
