#pragma once
// The one exception of the SQLite wrapper: every failure of the database layer arrives as one,
// carrying the SQLite result code (or OWN_ERROR for the wrapper's own checks) and a message.
// Only the wrapper throws it; DBMgrC catches it, prints it and reports a failure result.

#include <string>

class SQLiteExceptionC {
public:
    // Code of the wrapper's own checks (no connection, no statement, unknown column or parameter);
    // outside the range of SQLite's result codes.
    static constexpr int OWN_ERROR = 65536;

    SQLiteExceptionC(int nErrorCode, std::string sMessage);

    [[nodiscard]] int errorCode() const { return m_nErrorCode; }
    [[nodiscard]] const char* errorMessage() const { return m_sMessage.c_str(); }

private:
    int m_nErrorCode;
    std::string m_sMessage;
};
