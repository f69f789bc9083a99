/*
 * Turns field-spec lists into SQL text with bound values and runs it on one SQLite connection. A
 * spec such as "Port%d" carries two facts: the text before "%" names the column and its parameter,
 * and the last letter picks the declared type, the bind call and the read call. Values from the
 * lists travel as bound parameters, while table names, column names and conditions become part of
 * the SQL text. Query results stay in a map under the caller's number between calls, so a read
 * runs as open, test for end, read fields, step, close.
 */
#include "store/DBMgrC.h"

#include <string_view>

#include "platform/Debug.h"
#include "store/SQLiteExceptionC.h"
#include "store/SQLiteStatementC.h"

namespace {

// The column name of a spec: the text before the "%".
std::string_view ColumnName(std::string_view sSpec) { return sSpec.substr(0, sSpec.find('%')); }

// The type letter of a spec: its last character.
char TypeLetter(std::string_view sSpec) { return sSpec.empty() ? '\0' : sSpec.back(); }

// An unknown letter gives an empty type, and SQLite accepts a column declared without one. A new
// letter needs a case here, in BindFields and in getFieldsValueFromRec, or its values are neither
// bound nor read.
const char* DeclaredType(char cLetter) {
    switch (cLetter) {
        case 'b': return "BLOB";
        case 'd':
        case 'u': return "integer";
        case 'f':
        case 'g': return "double";
        case 's': return "TEXT";
        case 't': return "char(24)";
        default: return "";
    }
}

std::string QuoteIdentifier(const std::string& sName) {
    std::string sQuoted = "\"";
    for (char c : sName) {
        sQuoted += c;
        // An inner quote is doubled, so a"b becomes "a""b" and the name cannot end the identifier
        // early.
        if (c == '"') {
            sQuoted += '"';
        }
    }
    return sQuoted + "\"";
}

// Binds each value to the parameter ":" + its column name, as its letter says.
void BindFields(SQLiteStatementC& oStmt, std::span<const DBFieldT> vFields) {
    for (const DBFieldT& f : vFields) {
        std::string sParam = ":" + std::string(ColumnName(f.sSpec));
        switch (TypeLetter(f.sSpec)) {
            case 'd':
            case 'u':
                // The held type must fit the letter: "Port%d" with an int32_t binds :Port, but
                // with a std::string it binds nothing. SQLite treats a parameter that was never
                // bound as NULL, so a mismatch raises no error here.
                if (const auto* p = std::get_if<int32_t>(&f.value)) oStmt.bind(sParam, *p);
                break;
            case 'f':
            case 'g':
                if (const auto* p = std::get_if<double>(&f.value)) oStmt.bind(sParam, *p);
                break;
            case 's':
            case 't':
                if (const auto* p = std::get_if<std::string>(&f.value)) oStmt.bind(sParam, std::string_view(*p));
                break;
            case 'b':
                if (const auto* p = std::get_if<std::vector<uint8_t>>(&f.value)) {
                    oStmt.bind(sParam, std::span<const uint8_t>(*p));
                }
                break;
            default:
                break;
        }
    }
}

void PrintFailure(const char* pszOperation, const SQLiteExceptionC& e) {
    platform::DebugPrintf("%s errorCode:%d-%s\n", pszOperation, e.errorCode(), e.errorMessage());
}

}  // namespace

DBMgrC::DBMgrC() : m_pLock(std::make_unique<CriticalSectionC>()) {}

// The catch matters because an exception that leaves a destructor ends the program. oLock is a
// local, so it releases the lock before the member m_pLock is destroyed.
DBMgrC::~DBMgrC() {
    ScopedLockC oLock(m_pLock.get());
    try {
        // Recordsets go before the connection, since SQLite's plain close refuses a connection
        // that still has unfinalized statements.
        for (auto& [nId, oQuery] : m_mapRecordsets) {
            oQuery.finalize();
        }
        m_mapRecordsets.clear();
        m_oDatabase.close();
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("close", e);
    }
}

int DBMgrC::openDB(const std::string& sPath) {
    ScopedLockC oLock(m_pLock.get());
    try {
        m_oDatabase.open(sPath);
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("openDB", e);
        return 0;
    }
}

// There is no result to return, so a failure shows only in the debug print.
void DBMgrC::closeDB() {
    ScopedLockC oLock(m_pLock.get());
    try {
        m_oDatabase.close();
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("closeDB", e);
    }
}

int DBMgrC::excuteSQL(const std::string& sSql, std::span<const DBFieldT> vKeys) {
    ScopedLockC oLock(m_pLock.get());
    try {
        SQLiteStatementC oStmt = m_oDatabase.compileStatement(sSql);
        BindFields(oStmt, vKeys);
        oStmt.execDML();
        // Finalizing inside the try turns an exception raised at this point into result 0 as well.
        oStmt.finalize();
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("excuteSQL execDML", e);
        return 0;
    }
}

// A failed lookup also gives 0, so the caller cannot tell it from a missing table except by the
// debug print.
int DBMgrC::isTableExists(const std::string& sTable) {
    ScopedLockC oLock(m_pLock.get());
    try {
        return m_oDatabase.tableExists(sTable) ? 1 : 0;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("isTableExists tableExists", e);
        return 0;
    }
}

int DBMgrC::clearTable(const std::string& sTable) {
    ScopedLockC oLock(m_pLock.get());
    try {
        // The lock is held from this test to the DELETE, so no other operation of this object can
        // drop the table in between. A table that is already empty still returns 1.
        if (!m_oDatabase.tableExists(sTable)) {
            return 0;
        }
        m_oDatabase.execDML("DELETE FROM " + QuoteIdentifier(sTable));
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("clearTable execDML", e);
        return 0;
    }
}

int DBMgrC::dropTable(const std::string& sTable) {
    ScopedLockC oLock(m_pLock.get());
    try {
        if (!m_oDatabase.tableExists(sTable)) {
            return 0;
        }
        m_oDatabase.execDML("DROP TABLE " + QuoteIdentifier(sTable));
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("dropTable execDML", e);
        return 0;
    }
}

// The specs "WorkMode%d" and "CutoffAngle%f" for table T give "CREATE TABLE T(WorkMode
// integer,CutoffAngle double)". The text is built from arguments and locals alone, so the lock is
// taken only for running it. An existing table makes SQLite report an error, which gives 0.
int DBMgrC::createTable(const std::string& sTable, std::span<const DBFieldT> vFields) {
    std::string sSql = "CREATE TABLE " + sTable + "(";
    for (const DBFieldT& f : vFields) {
        sSql.append(ColumnName(f.sSpec)).append(" ").append(DeclaredType(TypeLetter(f.sSpec))).append(",");
    }
    sSql.pop_back();  // the last "," (or, for an empty list, the "(")
    sSql += ")";
    ScopedLockC oLock(m_pLock.get());
    try {
        m_oDatabase.execDML(sSql);
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("createTable execDML", e);
        return 0;
    }
}

int DBMgrC::openRecordsetBySql(const std::string& sSql, int32_t nId, std::span<const DBFieldT> vKeys) {
    ScopedLockC oLock(m_pLock.get());
    // The lookup creates an entry for a new id even when the query then fails, so closeRecordset
    // is due after a failed open too.
    SQLiteQueryC& oRecordset = m_mapRecordsets[nId];
    try {
        SQLiteStatementC oStmt = m_oDatabase.compileStatement(sSql);
        BindFields(oStmt, vKeys);
        // The assignment is reached only after the statement compiled and ran, which is why a
        // failure leaves the earlier result in place.
        oRecordset = oStmt.execQuery();
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("openRecordsetBySql execQuery", e);
        return 0;
    }
}

void DBMgrC::closeRecordset(int32_t nId) {
    ScopedLockC oLock(m_pLock.get());
    auto it = m_mapRecordsets.find(nId);
    if (it == m_mapRecordsets.end()) {
        return;
    }
    try {
        it->second.finalize();
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("closeRecordset finalize", e);
    }
    // The entry is erased outside the try, so the id is forgotten even when finalize failed.
    m_mapRecordsets.erase(it);
}

// Missing recordsets and failures count as end of rows, so a loop that runs while this returns 0
// stops instead of spinning on an error.
int DBMgrC::RecEOF(int32_t nId) {
    ScopedLockC oLock(m_pLock.get());
    auto it = m_mapRecordsets.find(nId);
    if (it == m_mapRecordsets.end()) {
        return 1;
    }
    try {
        return it->second.eof() ? 1 : 0;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("RecEOF eof", e);
        return 1;
    }
}

// A result of 1 means the step raised no error, not that a row is current: stepping off the last
// row also gives 1. Test RecEOF before reading again.
int DBMgrC::moveNext(int32_t nId) {
    ScopedLockC oLock(m_pLock.get());
    auto it = m_mapRecordsets.find(nId);
    if (it == m_mapRecordsets.end()) {
        return 0;
    }
    try {
        it->second.nextRow();
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("moveNext nextRow", e);
        return 0;
    }
}

int DBMgrC::getFieldsValueFromRec(int32_t nId, std::span<const DBFieldRefT> vFields) {
    ScopedLockC oLock(m_pLock.get());
    auto it = m_mapRecordsets.find(nId);
    if (vFields.empty() || it == m_mapRecordsets.end()) {
        return 0;
    }
    const SQLiteQueryC& oQuery = it->second;
    try {
        for (const DBFieldRefT& f : vFields) {
            std::string_view sName = ColumnName(f.sSpec);
            switch (TypeLetter(f.sSpec)) {
                case 'd':
                case 'u':
                    // The variant holds the caller's pointer and p points at that pointer, hence
                    // the double dereference. When the pointer type does not fit the letter, the
                    // destination keeps its value and the call can still return 1.
                    if (auto* const* p = std::get_if<int32_t*>(&f.target)) **p = oQuery.getIntField(sName);
                    break;
                case 'f':
                case 'g':
                    if (auto* const* p = std::get_if<double*>(&f.target)) **p = oQuery.getFloatField(sName);
                    break;
                case 's':
                case 't':
                    if (auto* const* p = std::get_if<std::string*>(&f.target)) **p = oQuery.getStringField(sName);
                    break;
                case 'b':
                    if (auto* const* p = std::get_if<std::vector<uint8_t>*>(&f.target)) {
                        **p = oQuery.getBlobField(sName);
                    }
                    break;
                default:
                    break;
            }
        }
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("getFieldsValueFromRec", e);
        return 0;
    }
}

// Columns and parameters are built in step, so "Name%s" and "Type%d" for table T give "INSERT INTO
// T(Name,Type) VALUES (:Name,:Type)". The order of the list does not affect the binding, which
// goes by name.
int DBMgrC::addFieldsValueToTbl(const std::string& sTable, std::span<const DBFieldT> vFields) {
    std::string sColumns;
    std::string sParams;
    for (const DBFieldT& f : vFields) {
        if (!sColumns.empty()) {
            sColumns += ",";
            sParams += ",";
        }
        sColumns.append(ColumnName(f.sSpec));
        sParams.append(":").append(ColumnName(f.sSpec));
    }
    const std::string sSql = "INSERT INTO " + sTable + "(" + sColumns + ") VALUES (" + sParams + ")";
    ScopedLockC oLock(m_pLock.get());
    try {
        SQLiteStatementC oStmt = m_oDatabase.compileStatement(sSql);
        BindFields(oStmt, vFields);
        oStmt.execDML();
        oStmt.finalize();
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("addFieldsValueToTbl execDML", e);
        return 0;
    }
}

int DBMgrC::updateTblFieldsValue(const std::string& sTable, const std::string& sCondition,
                                 std::span<const DBFieldT> vFields, std::span<const DBFieldT> vKeys,
                                 int* pnChangedRows) {
    std::string sSet;
    for (const DBFieldT& f : vFields) {
        if (!sSet.empty()) {
            sSet += ",";
        }
        std::string_view sName = ColumnName(f.sSpec);
        sSet.append(sName).append("=:").append(sName);
    }
    // With field "Type%d", key "KeyName%s" and condition "WHERE Name=:KeyName", table T gets
    // "UPDATE T SET Type=:Type WHERE Name=:KeyName".
    const std::string sSql = "UPDATE " + sTable + " SET " + sSet + " " + sCondition;
    if (pnChangedRows != nullptr) {
        *pnChangedRows = 0;
    }
    ScopedLockC oLock(m_pLock.get());
    try {
        SQLiteStatementC oStmt = m_oDatabase.compileStatement(sSql);
        BindFields(oStmt, vFields);
        // Keys are bound second into the same set of parameters. A key spec named like a written
        // column would replace that column's new value, so keys need names of their own.
        BindFields(oStmt, vKeys);
        int nChanged = oStmt.execDML();
        oStmt.finalize();
        if (pnChangedRows != nullptr) {
            *pnChangedRows = nChanged;
        }
        return 1;
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("updateTblFieldsValue execDML", e);
        return 0;
    }
}

// A result of 0 stands for both a failure and a database without tables.
int DBMgrC::getAllTables(std::vector<std::string>& vNames) {
    vNames.clear();
    ScopedLockC oLock(m_pLock.get());
    try {
        // A private query: the walk cannot meet another reader's rows.
        SQLiteQueryC oQuery = m_oDatabase.execQuery("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        for (; !oQuery.eof(); oQuery.nextRow()) {
            vNames.push_back(oQuery.getStringField(0));
        }
        oQuery.finalize();
        return static_cast<int>(vNames.size());
    } catch (const SQLiteExceptionC& e) {
        PrintFailure("getAllTables", e);
        // Names gathered before the failure are dropped, so the caller never gets a partial list.
        vNames.clear();
        return 0;
    }
}
