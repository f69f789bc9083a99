/*
 * Checks the classes around the SQLite connection, statement and query directly, without DBMgrC.
 * They report failure by throwing SQLiteExceptionC, whose code is SQLite's own or OWN_ERROR for
 * misuse they detect themselves. execQuery returns a query already standing on its first row,
 * nextRow moves it on until eof, and its statement must be finalized before the connection can
 * close.
 */
#include "store/SQLiteQueryC.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "store/SQLiteDatabaseC.h"
#include "store/SQLiteExceptionC.h"
#include "store/SQLiteStatementC.h"

namespace {

class SQLiteWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oDb.open("\\Internal Memory\\w.db");
        m_oDb.execDML("CREATE TABLE T(N integer PRIMARY KEY, X double, S TEXT, B BLOB)");
    }
    // Runs fn and returns the code of the exception it threw, or -1 when it threw none.
    template <class F>
    static int CodeOf(F fn) {
        // Other exception types are not caught here and fail the test.
        try {
            fn();
        } catch (const SQLiteExceptionC& e) {
            return e.errorCode();
        }
        return -1;
    }

    storetest::StoreRoot m_oRoot;
    SQLiteDatabaseC m_oDb;
};

TEST_F(SQLiteWrapperTest, StatementsBindByNameAndRunAgainAfterEachExec) {
    SQLiteStatementC oInsert = m_oDb.compileStatement("INSERT INTO T VALUES(:N, :X, :S, :B)");
    const uint8_t aBlob[] = {9, 8};
    for (int32_t n = 1; n <= 3; ++n) {
        oInsert.bind(":N", n);
        oInsert.bind(":X", n * 0.5);
        oInsert.bind(":S", std::string_view("s"));
        oInsert.bind(":B", std::span<const uint8_t>(aBlob));
        // The result is the number of changed rows, one per insert.
        EXPECT_EQ(oInsert.execDML(), 1);
    }
    EXPECT_EQ(CodeOf([&] { oInsert.bind(":Missing", 1); }), SQLiteExceptionC::OWN_ERROR);
    // The primary key refuses a repeated N with SQLite's own code.
    oInsert.bind(":N", 1);
    EXPECT_EQ(CodeOf([&] { oInsert.execDML(); }), SQLITE_CONSTRAINT);
    oInsert.finalize();
    EXPECT_EQ(m_oDb.execDML("UPDATE T SET X=0"), 3);
}

TEST_F(SQLiteWrapperTest, QueriesReadColumnsByIndexAndName) {
    m_oDb.execDML("INSERT INTO T VALUES(1, 2.5, 'one', x'0102'), (2, NULL, NULL, NULL)");
    SQLiteQueryC oQuery = m_oDb.execQuery("SELECT * FROM T ORDER BY N");
    ASSERT_FALSE(oQuery.eof());
    EXPECT_EQ(oQuery.numFields(), 4);
    EXPECT_EQ(oQuery.fieldIndex("S"), 2);
    EXPECT_EQ(oQuery.getIntField(0), 1);
    EXPECT_EQ(oQuery.getFloatField("X"), 2.5);
    EXPECT_EQ(oQuery.getStringField(2), "one");
    EXPECT_EQ(oQuery.getBlobField("B"), (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(oQuery.fieldIsNull(1));
    oQuery.nextRow();
    ASSERT_FALSE(oQuery.eof());
    EXPECT_TRUE(oQuery.fieldIsNull(1));
    // The second argument is returned only because the column is null; without one a null reads as
    // zero or empty.
    EXPECT_EQ(oQuery.getFloatField(1, -1.0), -1.0);
    EXPECT_EQ(oQuery.getStringField("S", "none"), "none");
    // The four columns have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(CodeOf([&] { (void)oQuery.getIntField(4); }), SQLiteExceptionC::OWN_ERROR);
    EXPECT_EQ(CodeOf([&] { (void)oQuery.getIntField("Nope"); }), SQLiteExceptionC::OWN_ERROR);
    oQuery.nextRow();
    EXPECT_TRUE(oQuery.eof());
    // The column is valid, but after the last row there is nothing to read.
    EXPECT_EQ(CodeOf([&] { (void)oQuery.getIntField(0); }), SQLiteExceptionC::OWN_ERROR);
}

TEST_F(SQLiteWrapperTest, AnEmptyQueryThrowsAndAssignmentReplacesTheStatement) {
    SQLiteQueryC oQuery;
    EXPECT_EQ(CodeOf([&] { (void)oQuery.eof(); }), SQLiteExceptionC::OWN_ERROR);
    oQuery = m_oDb.execQuery("SELECT 1");
    EXPECT_FALSE(oQuery.eof());
    // The replaced statement is finalized: otherwise the close below would be refused.
    oQuery = m_oDb.execQuery("SELECT 2");
    oQuery.finalize();
    EXPECT_EQ(CodeOf([&] { (void)oQuery.eof(); }), SQLiteExceptionC::OWN_ERROR);
    EXPECT_EQ(CodeOf([&] { m_oDb.close(); }), -1);
    EXPECT_FALSE(m_oDb.isOpen());
    // A closed connection is noticed before SQLite is called, hence the wrapper's own code.
    EXPECT_EQ(CodeOf([&] { m_oDb.execDML("SELECT 1"); }), SQLiteExceptionC::OWN_ERROR);
}

TEST_F(SQLiteWrapperTest, TableExistsBindsTheName) {
    EXPECT_TRUE(m_oDb.tableExists("T"));
    EXPECT_FALSE(m_oDb.tableExists("t2"));
    EXPECT_FALSE(m_oDb.tableExists("x' OR '1'='1"));
    // An unknown table already fails in execQuery, not at the first read, and with SQLite's code.
    EXPECT_EQ(CodeOf([&] { (void)m_oDb.execQuery("SELECT * FROM Missing"); }), SQLITE_ERROR);
}

}  // namespace
