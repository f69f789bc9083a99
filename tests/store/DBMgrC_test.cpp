#include "store/DBMgrC.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/Debug.h"
#include "platform/Files.h"

namespace {

// The file name must stay the same as the one Cli passes to HostPath, or the two would look at
// different files.
constexpr const char* DB_PATH = "\\Internal Memory\\t.db";

class DBMgrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_oDB.openDB(DB_PATH), 1); }
    std::string Cli(const std::string& sCommand) { return storetest::Sqlite3(m_oRoot.HostPath("t.db"), sCommand); }

    storetest::StoreRoot m_oRoot;
    DBMgrC m_oDB;
};

TEST_F(DBMgrTest, OpenCreatesAnEmptyOwnerOnlyFile) {
    struct stat st {};
    ASSERT_EQ(::stat(m_oRoot.HostPath("t.db").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The old entry shows that the list is emptied even when no table is found.
    std::vector<std::string> vNames{"stale"};
    EXPECT_EQ(m_oDB.getAllTables(vNames), 0);
    EXPECT_TRUE(vNames.empty());
}

TEST(DBMgrC, OpenFailsWithItsLineWhenTheFolderIsMissing) {
    storetest::StoreRoot oRoot;
    platform::DebugCapture oCapture;
    // A manager of its own, because the fixture's SetUp would already have opened a database in
    // the existing folder.
    DBMgrC oDB;
    EXPECT_EQ(oDB.openDB("\\No Such Folder\\t.db"), 0);
    // 14 is SQLite's SQLITE_CANTOPEN: opening creates a missing file but not a missing folder.
    EXPECT_EQ(oCapture.Text(), "openDB errorCode:14-unable to open database file\n");
}

// A file that cannot be written (here its folder is read-only) is opened read-only, and the open
// says so to the platform's listener, which the host shows on its console; a writable one says
// nothing.
TEST(DBMgrC, AReadOnlyOpenIsReported) {
    storetest::StoreRoot oRoot;
    std::vector<std::string> vHeard;
    platform::SetReadOnlyOpenListener([&](const std::string& sPath) { vHeard.push_back(sPath); });
    {
        DBMgrC oDB;
        EXPECT_EQ(oDB.openDB(DB_PATH), 1);
    }
    EXPECT_TRUE(vHeard.empty());
    ASSERT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory", platform::kFileAttributeReadOnly));
    {
        DBMgrC oDB;
        EXPECT_EQ(oDB.openDB(DB_PATH), 1);
    }
    ASSERT_TRUE(platform::SetFileAttributeBits(L"\\Internal Memory", platform::kFileAttributeNormal));
    platform::SetReadOnlyOpenListener(nullptr);
    EXPECT_EQ(vHeard, std::vector<std::string>{DB_PATH});
}

TEST_F(DBMgrTest, CreateTableWritesTheDeclaredTypesOfEveryLetter) {
    const DBFieldT aSat[] = {{"Glonass%d", 1}, {"Galileo%d", 1}, {"Beidou%d", 1}};
    EXPECT_EQ(m_oDB.createTable("TAB_SATELLITE", aSat), 1);
    // The letter decides the column type, not the value: S and T both hold an empty string, yet
    // become TEXT and char(24).
    const DBFieldT aAll[] = {{"B%b", std::vector<uint8_t>{}}, {"D%d", 0}, {"U%u", 0}, {"F%f", 0.0},
                             {"G%g", 0.0},                      {"S%s", ""}, {"T%t", ""}};
    EXPECT_EQ(m_oDB.createTable("ALL_TYPES", aAll), 1);
    EXPECT_EQ(Cli(".schema"),
              "CREATE TABLE TAB_SATELLITE(Glonass integer,Galileo integer,Beidou integer);\n"
              "CREATE TABLE ALL_TYPES(B BLOB,D integer,U integer,F double,G double,S TEXT,T char(24));\n");

    platform::DebugCapture oCapture;
    // Creating a table twice is an error, so callers that may meet an existing one have to check
    // first.
    EXPECT_EQ(m_oDB.createTable("TAB_SATELLITE", aSat), 0);
    EXPECT_EQ(oCapture.Text(), "createTable execDML errorCode:1-table TAB_SATELLITE already exists\n");
}

TEST_F(DBMgrTest, ValuesOfEveryTypeRoundTripThroughBoundParameters) {
    // The text would end its own literal if pasted into SQL, and the blob starts with a zero byte,
    // which would cut it short if handled as a C string.
    const DBFieldT aRow[] = {{"N%d", -7},
                             {"X%f", 0.0885},
                             {"S%s", std::string("it's \"quoted\"; DROP TABLE T; --")},
                             {"B%b", std::vector<uint8_t>{0, 1, 0xFF}}};
    ASSERT_EQ(m_oDB.createTable("T", aRow), 1);
    ASSERT_EQ(m_oDB.addFieldsValueToTbl("T", aRow), 1);

    int32_t n = 0;
    double x = 0.0;
    std::string s;
    std::vector<uint8_t> b;
    const DBFieldRefT aRead[] = {{"N%d", &n}, {"X%f", &x}, {"S%s", &s}, {"B%b", &b}};
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT * FROM T", -1), 1);
    ASSERT_EQ(m_oDB.RecEOF(-1), 0);
    EXPECT_EQ(m_oDB.getFieldsValueFromRec(-1, aRead), 1);
    m_oDB.closeRecordset(-1);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(x, 0.0885);
    EXPECT_EQ(s, "it's \"quoted\"; DROP TABLE T; --");
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 1, 0xFF}));
    // Read back by the separate tool as well, so matching errors in writing and reading cannot
    // cancel out. The blob is shown as hex because it is not text.
    EXPECT_EQ(Cli("SELECT N, X, S, hex(B) FROM T"), "-7|0.0885|it's \"quoted\"; DROP TABLE T; --|0001FF\n");
}

TEST_F(DBMgrTest, NullColumnsReadAsZeroAndEmpty) {
    Cli("CREATE TABLE T(N integer, X double, S TEXT, B BLOB); INSERT INTO T VALUES(NULL, NULL, NULL, NULL)");
    // Starting values other than zero and empty show that the read overwrites them and does not
    // just skip null columns.
    int32_t n = 5;
    double x = 5.0;
    std::string s = "old";
    std::vector<uint8_t> b{1};
    const DBFieldRefT aRead[] = {{"N%d", &n}, {"X%f", &x}, {"S%s", &s}, {"B%b", &b}};
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT * FROM T", -1), 1);
    EXPECT_EQ(m_oDB.getFieldsValueFromRec(-1, aRead), 1);
    m_oDB.closeRecordset(-1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(b.empty());
}

TEST_F(DBMgrTest, AnIdWithoutRecordsetIsAtEndAndReadsNothing) {
    platform::DebugCapture oCapture;
    int32_t n = 42;
    const DBFieldRefT aRead[] = {{"N%d", &n}};
    for (int32_t nId : {-1, 7}) {
        // Reporting the end for an unknown id lets a loop on RecEOF stop at once.
        EXPECT_EQ(m_oDB.RecEOF(nId), 1);
        EXPECT_EQ(m_oDB.moveNext(nId), 0);
        EXPECT_EQ(m_oDB.getFieldsValueFromRec(nId, aRead), 0);
        m_oDB.closeRecordset(nId);
    }
    // Closed again after use: the same as never opened.
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT 1 AS N", 3), 1);
    m_oDB.closeRecordset(3);
    EXPECT_EQ(m_oDB.RecEOF(3), 1);
    EXPECT_EQ(m_oDB.getFieldsValueFromRec(3, aRead), 0);
    // Fails even with no fields to read: the missing recordset counts, not the field list.
    EXPECT_EQ(m_oDB.getFieldsValueFromRec(3, {}), 0);
    EXPECT_EQ(n, 42);
    // An id that holds no recordset fails silently, so the return value is the only sign.
    EXPECT_EQ(oCapture.Text(), "");
}

TEST_F(DBMgrTest, RecordsetsStepAndAReopenedIdHoldsTheNewResult) {
    Cli("CREATE TABLE T(N integer); INSERT INTO T VALUES(1),(2),(3)");
    int32_t n = 0;
    const DBFieldRefT aRead[] = {{"N%d", &n}};
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT N FROM T ORDER BY N", 5), 1);
    std::vector<int32_t> vSeen;
    // The pattern for walking a result: test for the end, read, then step. The step past the last
    // row also returns 1, so the end shows only in RecEOF.
    while (m_oDB.RecEOF(5) == 0) {
        ASSERT_EQ(m_oDB.getFieldsValueFromRec(5, aRead), 1);
        vSeen.push_back(n);
        ASSERT_EQ(m_oDB.moveNext(5), 1);
    }
    EXPECT_EQ(vSeen, (std::vector<int32_t>{1, 2, 3}));

    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT N FROM T WHERE N=2", -1), 1);
    // Opening an id that is still in use replaces its result; no close is needed in between, and
    // id 5 is unaffected.
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT N FROM T WHERE N=3", -1), 1);
    ASSERT_EQ(m_oDB.getFieldsValueFromRec(-1, aRead), 1);
    EXPECT_EQ(n, 3);
    // A query without rows still opens with 1, and only RecEOF reveals that it is empty.
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT N FROM T WHERE N=9", -1), 1);
    EXPECT_EQ(m_oDB.RecEOF(-1), 1);
    m_oDB.closeRecordset(-1);
    m_oDB.closeRecordset(5);
}

TEST_F(DBMgrTest, KeyValuesAreBoundNotPasted) {
    Cli("CREATE TABLE T(Name TEXT, N integer); INSERT INTO T VALUES('a', 1), ('b', 2)");
    // KeyName without its type letter names the :KeyName parameter. Pasted into the text, this
    // value would match both rows.
    const DBFieldT aKey[] = {{"KeyName%s", std::string("x' OR '1'='1")}};
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT * FROM T WHERE Name=:KeyName", -1, aKey), 1);
    EXPECT_EQ(m_oDB.RecEOF(-1), 1);
    m_oDB.closeRecordset(-1);
    // Deleting no row at all still counts as success.
    EXPECT_EQ(m_oDB.excuteSQL("DELETE FROM T WHERE Name=:KeyName", aKey), 1);
    const DBFieldT aSet[] = {{"N%d", 9}};
    EXPECT_EQ(m_oDB.updateTblFieldsValue("T", "WHERE Name=:KeyName", aSet, aKey), 1);
    EXPECT_EQ(Cli("SELECT * FROM T"), "a|1\nb|2\n");
}

TEST_F(DBMgrTest, AReadStopsAtAColumnThatIsNotThere) {
    Cli("CREATE TABLE T(A integer, B integer); INSERT INTO T VALUES(1, 2)");
    int32_t a = 0;
    int32_t nope = 5;
    int32_t b = 0;
    const DBFieldRefT aRead[] = {{"A%d", &a}, {"Nope%d", &nope}, {"B%d", &b}};
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT * FROM T", -1), 1);
    platform::DebugCapture oCapture;
    // Fields are read in array order until one fails: A is filled, Nope keeps its 5 and B is not
    // reached.
    EXPECT_EQ(m_oDB.getFieldsValueFromRec(-1, aRead), 0);
    m_oDB.closeRecordset(-1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(nope, 5);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(oCapture.Text(), "getFieldsValueFromRec errorCode:65536-Unknown column: Nope\n");
}

TEST_F(DBMgrTest, ClearAndDropRunOnlyOnExistingTablesAndQuoteNames) {
    platform::DebugCapture oCapture;
    EXPECT_EQ(m_oDB.clearTable("MISSING"), 0);
    EXPECT_EQ(m_oDB.dropTable("MISSING"), 0);
    // A missing table gives 0 without a printed line, unlike a statement that fails.
    EXPECT_EQ(oCapture.Text(), "");

    // Names as a file may hold them: a blank, a quote, SQL after a semicolon.
    Cli("CREATE TABLE \"odd \"\"name\"(a); INSERT INTO \"odd \"\"name\" VALUES(1);"
        "CREATE TABLE \"T; DROP TABLE K\"(a); INSERT INTO \"T; DROP TABLE K\" VALUES(1);"
        "CREATE TABLE K(a); INSERT INTO K VALUES(1)");
    std::vector<std::string> vNames;
    ASSERT_EQ(m_oDB.getAllTables(vNames), 3);
    // The names come back sorted and not in order of creation; uppercase letters sort before
    // lowercase ones.
    EXPECT_EQ(vNames, (std::vector<std::string>{"K", "T; DROP TABLE K", "odd \"name"}));
    EXPECT_EQ(m_oDB.clearTable("odd \"name"), 1);
    // Without quotes around the name, the text after the semicolon would run as a statement of its
    // own and drop K.
    EXPECT_EQ(m_oDB.dropTable("T; DROP TABLE K"), 1);
    EXPECT_EQ(Cli("SELECT name FROM sqlite_master ORDER BY name"), "K\nodd \"name\n");
    EXPECT_EQ(Cli("SELECT count(*) FROM \"odd \"\"name\"; SELECT count(*) FROM K"), "0\n1\n");
    EXPECT_EQ(oCapture.Text(), "");
}

TEST_F(DBMgrTest, UpdateCountsChangedRowsAndAnEmptyConditionChangesAll) {
    Cli("CREATE TABLE T(N integer, M integer); INSERT INTO T VALUES(1, 0),(2, 0)");
    const DBFieldT aSet[] = {{"M%d", 7}};
    // Starts at -1 so that a count of 0 can only come from the call.
    int nChanged = -1;
    EXPECT_EQ(m_oDB.updateTblFieldsValue("T", "", aSet, {}, &nChanged), 1);
    EXPECT_EQ(nChanged, 2);
    // An update that matches nothing succeeds, and the count is what tells a caller that the row
    // was missing.
    EXPECT_EQ(m_oDB.updateTblFieldsValue("T", "WHERE N=9", aSet, {}, &nChanged), 1);
    EXPECT_EQ(nChanged, 0);
    EXPECT_EQ(m_oDB.excuteSQL("DELETE FROM T WHERE N=9"), 1);
    EXPECT_EQ(Cli("SELECT * FROM T"), "1|7\n2|7\n");
}

TEST_F(DBMgrTest, AfterCloseEveryOperationFailsWithItsLine) {
    Cli("CREATE TABLE T(N integer); INSERT INTO T VALUES(1)");
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT * FROM T", 2), 1);
    // Without this the close below would be refused and the cases would run on a live connection.
    m_oDB.closeRecordset(2);
    m_oDB.closeDB();
    const DBFieldT aRow[] = {{"N%d", 1}};
    int32_t n = 0;
    const DBFieldRefT aRead[] = {{"N%d", &n}};
    std::vector<std::string> vNames;
    constexpr const char* NOT_OPEN = "Database not open";
    // The failed open leaves recordset -1 empty: its own check speaks then, not the connection's.
    constexpr const char* EMPTY = "Query holds no statement";
    // nFailure is 0 except for RecEOF, whose failure value is 1 because it then reports the end.
    struct CaseT {
        const char* pszLine;
        std::function<int()> fnRun;
        int nFailure;
        const char* pszMessage;
    };
    // The order matters: the failed openRecordsetBySql leaves an empty recordset under -1, which
    // the next three cases then use. Without it, id -1 would be unknown and they would print
    // nothing.
    const CaseT aCases[] = {
        {"excuteSQL execDML", [&] { return m_oDB.excuteSQL("DELETE FROM T"); }, 0, NOT_OPEN},
        {"isTableExists tableExists", [&] { return m_oDB.isTableExists("T"); }, 0, NOT_OPEN},
        {"clearTable execDML", [&] { return m_oDB.clearTable("T"); }, 0, NOT_OPEN},
        {"dropTable execDML", [&] { return m_oDB.dropTable("T"); }, 0, NOT_OPEN},
        {"createTable execDML", [&] { return m_oDB.createTable("U", aRow); }, 0, NOT_OPEN},
        {"openRecordsetBySql execQuery", [&] { return m_oDB.openRecordsetBySql("SELECT * FROM T", -1); }, 0, NOT_OPEN},
        {"RecEOF eof", [&] { return m_oDB.RecEOF(-1); }, 1, EMPTY},
        {"moveNext nextRow", [&] { return m_oDB.moveNext(-1); }, 0, EMPTY},
        {"getFieldsValueFromRec", [&] { return m_oDB.getFieldsValueFromRec(-1, aRead); }, 0, EMPTY},
        {"addFieldsValueToTbl execDML", [&] { return m_oDB.addFieldsValueToTbl("T", aRow); }, 0, NOT_OPEN},
        {"updateTblFieldsValue execDML", [&] { return m_oDB.updateTblFieldsValue("T", "", aRow); }, 0, NOT_OPEN},
        {"getAllTables", [&] { return m_oDB.getAllTables(vNames); }, 0, NOT_OPEN},
    };
    for (const CaseT& c : aCases) {
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        platform::DebugCapture oCapture;
        EXPECT_EQ(c.fnRun(), c.nFailure) << c.pszLine;
        EXPECT_EQ(oCapture.Text(), std::string(c.pszLine) + " errorCode:65536-" + c.pszMessage + "\n");
    }
    platform::DebugCapture oCapture;
    // Closing again, and closing the emptied recordset, has to be harmless and silent.
    m_oDB.closeDB();
    m_oDB.closeRecordset(-1);
    EXPECT_EQ(oCapture.Text(), "");
    // The delete, drop and clear calls above failed without touching the file.
    EXPECT_EQ(Cli("SELECT * FROM T"), "1\n");
}

TEST_F(DBMgrTest, CloseIsRefusedWhileARecordsetIsOpen) {
    ASSERT_EQ(m_oDB.openRecordsetBySql("SELECT 1 AS N", -1), 1);
    platform::DebugCapture oCapture;
    m_oDB.closeDB();
    // 5 is SQLite's SQLITE_BUSY, returned while a statement is unfinished. rfind from position 0
    // compares just the start of the line, leaving the message text open.
    EXPECT_EQ(oCapture.Text().rfind("closeDB errorCode:5-", 0), 0u) << oCapture.Text();
    m_oDB.closeRecordset(-1);
    EXPECT_EQ(m_oDB.isTableExists("T"), 0);  // still connected
    // A missing table and a lost connection both give 0; the absence of a printed line shows that
    // it is the former.
    EXPECT_EQ(oCapture.Text().find("isTableExists"), std::string::npos);
}

}  // namespace
