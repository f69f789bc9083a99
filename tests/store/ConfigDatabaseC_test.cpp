/*
 * Runs the configuration store on a database file in a root of its own and compares the outcome
 * with the exact text the sqlite3 tool prints for that file. Checks go two ways: the getters show
 * what the store holds in memory, and the tool, as a second reader, shows what has really been
 * written. Tests of a restart destroy one ConfigDatabaseC at the end of an inner block and
 * construct another on the same root, so that whatever the second one knows must have come from
 * the file. The expected schema and default rows are shared by the first-run, repair, clearing and
 * deletion tests, so a changed default has to be changed here once for all of them.
 */
#include "store/ConfigDatabaseC.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "StoreTestSupport.h"
#include "platform/Debug.h"
#include "store/PortConfigC.h"

namespace {

// Compared character for character with the tool's .schema output, so spacing, column order and
// the order of the tables all count.
const char* const FIRST_RUN_SCHEMA =
    "CREATE TABLE HCX_Task (SN integer PRIMARY KEY,TaskMsg TEXT, SourcePort integer);\n"
    "CREATE TABLE TAB_STATIC(LogRate integer,LogSegment integer,JobName TEXT,AntennaHeight double,"
    "CurrentSegmentNum integer);\n"
    "CREATE TABLE TAB_RTK(WorkMode integer,RtkPort integer,PortActive integer,DataFormat integer,"
    "RtcmVersion integer,PointId TEXT,BaseLatitude double,BaseLongitude double,BaseHeight double);\n"
    "CREATE TABLE TAB_RADIO(WorkMode integer,Name TEXT,Channel integer);\n"
    "CREATE TABLE TAB_NET(WorkMode integer,Name TEXT,APN TEXT,PIN TEXT,PUK TEXT,IP TEXT,Port integer,"
    "MountPoint TEXT,User TEXT,Password TEXT,Ntrip integer,AutoConnect integer,GGARate integer);\n"
    "CREATE TABLE TAB_SATELLITE(Glonass integer,Galileo integer,Beidou integer);\n"
    "CREATE TABLE TAB_GENERALCONFIG(WorkMode integer,CutoffAngle double,AntennaName TEXT);\n"
    "CREATE TABLE TAB_ANTENNA(Name TEXT,HorizontalOffset double,VerticalOffset double,L1VerPhaseOff double,"
    "L2VerPhaseOff double);\n"
    "CREATE TABLE TAB_COORDTRANS(SourceName TEXT,DestName TEXT,SourceRa double,SourceRb double,DestRa double,"
    "DestRb double,SevenCompFlag integer,SevenX double,SevenY double,SevenZ double,SevenR1 double,"
    "SevenR2 double,SevenR3 double,SevenScale double,ProjLatOri double,ProjLonOri double,ProjScale double,"
    "ProjFalseEast double,ProjFalseNorth double);\n";

// One table and the tool's complete output for it: columns joined by '|', a newline after each
// row, and an empty string for a table without rows.
struct DefaultRowsT {
    const char* pszTable;
    const char* pszRows;
};
// An empty text shows as nothing between two bars, and a double prints as 0.0 where an integer
// prints as 0, so these strings also pin the column types. Tables with a row per work mode list 0
// before 1.
const DefaultRowsT FIRST_RUN_ROWS[] = {
    {"HCX_Task", ""},
    {"TAB_STATIC", "0|0||0.0|0\n"},
    {"TAB_RTK", "0|255|1|255|0||0.0|0.0|0.0\n1|255|1|255|0||0.0|0.0|0.0\n"},
    {"TAB_RADIO", "0||1\n1||1\n"},
    {"TAB_NET", "0||||||0||||1|0|30\n1||||||0||||1|0|30\n"},
    {"TAB_SATELLITE", "1|1|1\n"},
    {"TAB_GENERALCONFIG", "1|5.0|VTRHALCOR15\n"},
    {"TAB_ANTENNA", "VTRHALCOR15|0.0|0.0|0.086|0.091\n"},
    {"TAB_COORDTRANS", "||0.0|0.0|0.0|0.0|0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|1.0|0.0|0.0\n"},
};

// GoogleTest builds a new fixture object for each test, so no test sees the rows of another.
class ConfigDatabaseTest : public ::testing::Test {
protected:
    // The tool has its own connection and therefore sees committed data only, even while a store
    // of the test is still open.
    std::string Cli(const std::string& sCommand) { return storetest::Sqlite3(m_oRoot.HostPath(), sCommand); }
    // Rows of a table in storage order.
    std::string Rows(const std::string& sTable) { return Cli("SELECT * FROM " + sTable + " ORDER BY rowid"); }
    // Checks all default tables but the named one. The default "" equals no table name, so nothing
    // is left out.
    void ExpectFirstRunRows(const char* pszExcept = "") {
        for (const DefaultRowsT& r : FIRST_RUN_ROWS) {
            if (std::string(r.pszTable) != pszExcept) {
                EXPECT_EQ(Rows(r.pszTable), r.pszRows) << r.pszTable;
            }
        }
    }

    // As a fixture member it exists before the test body constructs a store and outlives each
    // store that is local to the body.
    storetest::StoreRoot m_oRoot;
};

TEST_F(ConfigDatabaseTest, FirstRunCreatesEveryTableWithItsDefaultRows) {
    // Must precede the construction, or messages from the constructor would be missed.
    platform::DebugCapture oCapture;
    auto pDb = std::make_unique<ConfigDatabaseC>();
    EXPECT_EQ(oCapture.Text(), "");
    EXPECT_EQ(Cli(".schema"), FIRST_RUN_SCHEMA);
    ExpectFirstRunRows();
    // Port records get no table at the first start. Asking sqlite_master yields a count even
    // though the table is absent.
    EXPECT_EQ(Cli("SELECT count(*) FROM sqlite_master WHERE name='TAB_PORT'"), "0\n");
    struct stat st {};
    ASSERT_EQ(::stat(m_oRoot.HostPath().c_str(), &st), 0);
    // Only the owner may read or write the file, which holds the passwords of TAB_NET.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(pDb->getGeneralConfig().getWorkMode(), 1);
    EXPECT_EQ(pDb->getGeneralConfig().getCutoffAngle(), 5.0);
    // Agrees with the default antenna row: vertical offset 0.0 plus the mean of the phase offsets,
    // (0.086 + 0.091) / 2 = 0.0885. The value has no column of its own.
    EXPECT_DOUBLE_EQ(pDb->getGeneralConfig().getPhaseCenterHeight(), 0.0885);
    EXPECT_EQ(pDb->getWorkModeConfig(1).getNetConfig().getCtmRequested(), 0);
}

// Depends on nothing earlier in the process having called getInstance: the file appears in the
// root that is current at the first call, and later calls return the same object.
TEST_F(ConfigDatabaseTest, GetInstanceMakesOneStoreOnItsFirstCall) {
    EXPECT_FALSE(std::filesystem::exists(m_oRoot.HostPath()));
    ConfigDatabaseC* pFirst = ConfigDatabaseC::getInstance();
    EXPECT_EQ(ConfigDatabaseC::getInstance(), pFirst);
    EXPECT_EQ(Cli(".schema"), FIRST_RUN_SCHEMA);
}

TEST_F(ConfigDatabaseTest, ASecondStartLoadsWhatTheFirstSaved) {
    {
        ConfigDatabaseC oFirst;
        GeneralConfigC& oGeneral = oFirst.getGeneralConfig();
        oGeneral.setWorkMode(0);
        oGeneral.setCutoffAngle(15.0);
        // The single & runs both saves even if the first fails, and gives 1 only when both
        // returned 1.
        ASSERT_EQ(oGeneral.saveWorkMode() & oGeneral.saveCutoffAngle(), 1);
        StaticConfigC& oStatic = oFirst.getStaticConfig();
        oStatic.setLogRate(4);
        // The quotes would end an SQL string early if the text were put into a statement
        // unescaped.
        oStatic.setJobName("survey 'north'");
        oStatic.setAntennaHeight(1.8);
        ASSERT_EQ(oStatic.save(), 1);
        RtkConfigC& oRtk = oFirst.getWorkModeConfig(0).getRtkConfig();
        oRtk.setRtkPort(100);
        oRtk.setBaseLatitude(31.25);
        ASSERT_EQ(oRtk.save(), 1);
        NetConfigC& oNet = oFirst.getWorkModeConfig(1).getNetConfig();
        oNet.setIP("caster.example");
        oNet.setPort(2101);
        oNet.setPassword("pw");
        oNet.setCtmRequested(1);
        ASSERT_EQ(oNet.save(), 1);
        RadioConfigC& oRadio = oFirst.getWorkModeConfig(1).getRadioConfig();
        oRadio.setChannel(3);
        ASSERT_EQ(oRadio.save(), 1);
        oFirst.getSatelliteConfig().setBeidou(0);
        ASSERT_EQ(oFirst.getSatelliteConfig().save(), 1);
        CoordTransConfigC oSource;
        oSource.setProjScale(0.9996);
        // No save follows, because set itself writes the row: the second store reads 0.9996 back.
        ASSERT_EQ(oFirst.getCoordTransConfig().set(2, oSource), 1);
    }
    platform::DebugCapture oCapture;
    ConfigDatabaseC oSecond;
    EXPECT_EQ(oCapture.Text(), "");
    EXPECT_EQ(oSecond.getGeneralConfig().getWorkMode(), 0);
    EXPECT_EQ(oSecond.getGeneralConfig().getCutoffAngle(), 15.0);
    EXPECT_DOUBLE_EQ(oSecond.getGeneralConfig().getPhaseCenterHeight(), 0.0885);
    EXPECT_EQ(oSecond.getStaticConfig().getLogRate(), 4);
    EXPECT_EQ(oSecond.getStaticConfig().getJobName(), "survey 'north'");
    EXPECT_EQ(oSecond.getStaticConfig().getAntennaHeight(), 1.8);
    EXPECT_EQ(oSecond.getWorkModeConfig(0).getRtkConfig().getRtkPort(), 100);
    EXPECT_EQ(oSecond.getWorkModeConfig(0).getRtkConfig().getBaseLatitude(), 31.25);
    // Only the row of mode 0 was given port 100, so the rover must still have its default.
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getRtkConfig().getRtkPort(), 255);
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getNetConfig().getIP(), "caster.example");
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getNetConfig().getPort(), 2101);
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getNetConfig().getPassword(), "pw");
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getNetConfig().getCtmRequested(), 0);  // never stored
    EXPECT_EQ(oSecond.getWorkModeConfig(1).getRadioConfig().getChannel(), 3);
    EXPECT_EQ(oSecond.getSatelliteConfig().getBeidou(), 0);
    EXPECT_EQ(oSecond.getCoordTransConfig().getProjScale(), 0.9996);
    // Still two rows in their old order: saving changed the existing row and added none.
    EXPECT_EQ(Rows("TAB_RTK"), "0|100|1|255|0||31.25|0.0|0.0\n1|255|1|255|0||0.0|0.0|0.0\n");
}

TEST_F(ConfigDatabaseTest, AMissingTableOrRowGetsOnlyItsDefaults) {
    { ConfigDatabaseC oFirst; }
    // Three states in one go: a whole table gone, one of two rows gone, and a changed value that
    // the next start must not overwrite with its default.
    Cli("DROP TABLE TAB_NET; DELETE FROM TAB_RADIO WHERE WorkMode=1; UPDATE TAB_STATIC SET JobName='kept'");
    ConfigDatabaseC oSecond;
    EXPECT_EQ(oSecond.getStaticConfig().getJobName(), "kept");
    EXPECT_EQ(Rows("TAB_NET"), "0||||||0||||1|0|30\n1||||||0||||1|0|30\n");
    EXPECT_EQ(Rows("TAB_RADIO"), "0||1\n1||1\n");
    EXPECT_EQ(Rows("TAB_STATIC"), "0|0|kept|0.0|0\n");
    // Tables the statements above did not touch must come through the second start with the same
    // rows, neither doubled nor altered.
    for (const char* pszTable : {"TAB_RTK", "TAB_SATELLITE", "TAB_GENERALCONFIG", "TAB_ANTENNA", "TAB_COORDTRANS"}) {
        for (const DefaultRowsT& r : FIRST_RUN_ROWS) {
            if (std::string(r.pszTable) == pszTable) {
                EXPECT_EQ(Rows(pszTable), r.pszRows) << pszTable;
            }
        }
    }
}

TEST_F(ConfigDatabaseTest, AnyNonZeroWorkModeSelectsTheRover) {
    ConfigDatabaseC oDb;
    // Zero gives the record of mode 0; every other case, 2 and -1 included, gives that of mode 1
    // instead of failing.
    const std::pair<int, int32_t> aCases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}};
    for (const auto& [nAsked, nGiven] : aCases) {
        EXPECT_EQ(oDb.getWorkModeConfig(nAsked).getWorkMode(), nGiven) << nAsked;
        EXPECT_EQ(oDb.getWorkModeConfig(nAsked).getRtkConfig().getWorkMode(), nGiven) << nAsked;
    }
}

TEST_F(ConfigDatabaseTest, ResetAllRestoresFactoryValuesAndKeepsTheNetTexts) {
    ConfigDatabaseC oDb;
    for (int nMode : {0, 1}) {
        NetConfigC& oNet = oDb.getWorkModeConfig(nMode).getNetConfig();
        oNet.setAPN("apn");
        oNet.setUser("user");
        oNet.setPassword("secret");
        oNet.setPort(2101);
        ASSERT_EQ(oNet.save(), 1);
    }
    // These two are set but not saved, so the TAB_STATIC check below would fail if the reset wrote
    // the values held in memory.
    oDb.getStaticConfig().setJobName("job");
    oDb.getStaticConfig().setLogRate(4);
    PortConfigC oPort(oDb.getDBMgr());
    oPort.setName("RS232");
    ASSERT_EQ(oPort.save(), 1);
    oDb.addTask(1, "$PQDUQ,POS,4*00", 5);

    EXPECT_EQ(oDb.resetAll(), 1);
    // APN, user and password survive, while the port goes from 2101 back to 0.
    EXPECT_EQ(Rows("TAB_NET"), "0||apn||||0||user|secret|1|0|30\n1||apn||||0||user|secret|1|0|30\n");
    // Reset values are not the first-run values: PortActive becomes 0 here but starts as 1, and
    // the cutoff angle below becomes 0.0 where a first run has 5.0.
    EXPECT_EQ(Rows("TAB_RTK"), "0|255|0|255|0||0.0|0.0|0.0\n1|255|0|255|0||0.0|0.0|0.0\n");
    EXPECT_EQ(Rows("TAB_GENERALCONFIG"), "1|0.0|VTRHALCOR15\n");
    EXPECT_EQ(Rows("TAB_STATIC"), "0|0||0.0|0\n");
    EXPECT_EQ(Rows("TAB_PORT"), "");
    EXPECT_EQ(Rows("TAB_ANTENNA"), "VTRHALCOR15|0.0|0.0|0.086|0.091\n");
    // The reset leaves stored tasks alone.
    EXPECT_EQ(Rows("HCX_Task"), "1|$PQDUQ,POS,4*00|5\n");
    EXPECT_DOUBLE_EQ(oDb.getGeneralConfig().getPhaseCenterHeight(), 0.0885);
    EXPECT_EQ(oDb.getWorkModeConfig(1).getNetConfig().getPassword(), "secret");
}

TEST_F(ConfigDatabaseTest, ClearTablesEmptiesForTheRestartAndKeepsTheRadioRows) {
    {
        ConfigDatabaseC oDb;
        oDb.getWorkModeConfig(0).getRadioConfig().setName("uhf");
        ASSERT_EQ(oDb.getWorkModeConfig(0).getRadioConfig().save(), 1);
        oDb.getStaticConfig().setJobName("job");
        ASSERT_EQ(oDb.getStaticConfig().save(), 1);
        oDb.addTask(7, "$PQDUQ,GGA,4*00", 1);

        EXPECT_EQ(oDb.clearTables(), 1);
        // TAB_ANTENNA is missing from the list: it is dropped, not emptied, and the next start
        // creates it again.
        EXPECT_EQ(Cli("SELECT name FROM sqlite_master ORDER BY name"),
                  "HCX_Task\nTAB_COORDTRANS\nTAB_GENERALCONFIG\nTAB_NET\nTAB_RADIO\nTAB_RTK\nTAB_SATELLITE\n"
                  "TAB_STATIC\n");
        for (const char* pszTable : {"HCX_Task", "TAB_COORDTRANS", "TAB_GENERALCONFIG", "TAB_NET", "TAB_RTK",
                                     "TAB_SATELLITE", "TAB_STATIC"}) {
            EXPECT_EQ(Rows(pszTable), "") << pszTable;
        }
        EXPECT_EQ(Rows("TAB_RADIO"), "0|uhf|1\n1||1\n");
        // The records stay in memory, and their saves write no row until the restart.
        EXPECT_EQ(oDb.getStaticConfig().getJobName(), "job");
        // A result of 1 means that the statement succeeded, not that a row was changed.
        EXPECT_EQ(oDb.getStaticConfig().save(), 1);
        EXPECT_EQ(oDb.getGeneralConfig().saveCutoffAngle(), 1);
        EXPECT_EQ(Rows("TAB_STATIC"), "");
        EXPECT_EQ(Rows("TAB_GENERALCONFIG"), "");
    }
    ConfigDatabaseC oNext;
    // TAB_RADIO is left out because it keeps the saved name "uhf" and so differs from its default
    // rows.
    ExpectFirstRunRows("TAB_RADIO");
    EXPECT_EQ(Rows("TAB_RADIO"), "0|uhf|1\n1||1\n");
    EXPECT_EQ(oNext.getWorkModeConfig(0).getRadioConfig().getName(), "uhf");
}

TEST_F(ConfigDatabaseTest, DeleteDatabaseFileRemovesTheFileWhateverTheCaseOfItsPath) {
    {
        ConfigDatabaseC oDb;
        oDb.getStaticConfig().setJobName("gone");
        ASSERT_EQ(oDb.getStaticConfig().save(), 1);
        ASSERT_TRUE(std::filesystem::exists(m_oRoot.HostPath()));
        EXPECT_EQ(oDb.deleteDatabaseFile(), 1);
        EXPECT_FALSE(std::filesystem::exists(m_oRoot.HostPath()));

        platform::DebugCapture oCapture;
        // Deleting also closed the connection, so a later save fails and reports it, while the
        // records in memory stay readable.
        EXPECT_EQ(oDb.getStaticConfig().save(), 0);
        EXPECT_EQ(oCapture.Text(), "updateTblFieldsValue execDML errorCode:65536-Database not open\n");
        EXPECT_EQ(oDb.deleteDatabaseFile(), 0);
        EXPECT_EQ(oDb.getStaticConfig().getJobName(), "gone");
    }
    ConfigDatabaseC oNext;
    EXPECT_EQ(Cli(".schema"), FIRST_RUN_SCHEMA);
    ExpectFirstRunRows();
}

TEST_F(ConfigDatabaseTest, AddTaskKeepsOneRowPerTextAndLinkAndPerSerialNumber) {
    ConfigDatabaseC oDb;
    oDb.addTask(1, "$PQDUQ,POS,4*00", 5);
    oDb.addTask(2, "$PQDUQ,POS,4*00", 5);  // the same subscription again: the new SN replaces it
    oDb.addTask(3, "$PQDUQ,POS,4*00", 1);  // the same text from the cable link: kept beside it
    oDb.addTask(4, "$PQDUQ,DOP,4*00", 5);
    oDb.addTask(4, "$PQDUQ,TPV,4*00", 5);  // an SN stored under another text: replaced
    oDb.addTask(5, "it's; DROP TABLE HCX_Task; --", 0);
    // SN 1 gave way to 2 for the same text and port, 3 stays because its port differs, and 4 keeps
    // only its second text. The text with a quote and an SQL command is stored literally.
    EXPECT_EQ(Rows("HCX_Task"), "2|$PQDUQ,POS,4*00|5\n3|$PQDUQ,POS,4*00|1\n4|$PQDUQ,TPV,4*00|5\n"
                                "5|it's; DROP TABLE HCX_Task; --|0\n");

    // Only the text changes; the row keeps its source port 1.
    oDb.updateTask(3, "$PQDUQ,POS,1*00");
    oDb.deleteTask(2);
    // An SN that is not stored leaves the other rows as they are.
    oDb.deleteTask(99);
    EXPECT_EQ(Rows("HCX_Task"), "3|$PQDUQ,POS,1*00|1\n4|$PQDUQ,TPV,4*00|5\n5|it's; DROP TABLE HCX_Task; --|0\n");
}

TEST_F(ConfigDatabaseTest, LoadTasksFillsAtMostOneHundredAndEndsAShorterList) {
    struct CaseT {
        int nRows;
        size_t nFilled;
    };
    // The sizes surround the capacity of 100: 99 leaves exactly one slot for the end mark, 100
    // leaves none, and 105 must be cut off.
    for (const CaseT& c : {CaseT{0, 0}, CaseT{3, 3}, CaseT{99, 99}, CaseT{100, 100}, CaseT{105, 100}}) {
        ConfigDatabaseC oDb;
        // All cases share one root, so the rows of the previous case are still in the file.
        Cli("DELETE FROM HCX_Task");
        // Stored out of order, with SNs that are not consecutive.
        for (int i = c.nRows; i >= 1; --i) {
            oDb.addTask(i * 10, "$PQDUQ,T" + std::to_string(i) + "*00", i % 2 == 0 ? 5 : 1);
        }
        auto pTasks = std::make_unique<std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY>>();
        // Marks each slot, so that slots loadTasks did not write can be told apart.
        pTasks->fill(TaskRecordT{-7, "untouched", -7});
        // The result is the highest stored SN, not a count, and it covers rows that did not fit:
        // 105 rows give 1050 although the last slot filled holds 1000.
        EXPECT_EQ(oDb.loadTasks(*pTasks), c.nRows * 10) << c.nRows;
        for (size_t i = 0; i < c.nFilled; ++i) {
            const TaskRecordT& t = (*pTasks)[i];
            EXPECT_EQ(t.SN, static_cast<int32_t>(i + 1) * 10);
            EXPECT_EQ(t.TaskMsg, "$PQDUQ,T" + std::to_string(i + 1) + "*00");
            EXPECT_EQ(t.SourcePort, (i + 1) % 2 == 0 ? 5 : 1);
        }
        // A full array has no end mark, so a reader must stop at the array's size as well as at SN
        // -1.
        if (c.nFilled < pTasks->size()) {
            const TaskRecordT& tEnd = (*pTasks)[c.nFilled];
            EXPECT_EQ(tEnd.SN, -1) << c.nRows;
            EXPECT_EQ(tEnd.SourcePort, -1);
            EXPECT_EQ(tEnd.TaskMsg, "");
            if (c.nFilled + 1 < pTasks->size()) {
                // Slots behind the end mark keep their old contents and must not be read as tasks.
                EXPECT_EQ((*pTasks)[c.nFilled + 1].SN, -7) << c.nRows;
            }
        }
    }
}

TEST_F(ConfigDatabaseTest, ADamagedFileLeavesConstructionValuesAndReportsFailures) {
    {
        std::ofstream f(m_oRoot.HostPath(), std::ios::binary);
        // SQLite reads the file header only when a statement first needs it, so the damage shows
        // up at the first table check and not at opening.
        f << std::string(4096, 'x');
    }
    platform::DebugCapture oCapture;
    ConfigDatabaseC oDb;
    EXPECT_NE(oCapture.Text().find("isTableExists tableExists errorCode:26-file is not a database\n"),
              std::string::npos)
        << oCapture.Text();
    EXPECT_EQ(oDb.getGeneralConfig().getCutoffAngle(), 5.0);
    // No antenna row could be loaded, so the height stays at 0.0 instead of 0.0885.
    EXPECT_EQ(oDb.getGeneralConfig().getPhaseCenterHeight(), 0.0);
    EXPECT_EQ(oDb.getWorkModeConfig(0).getRtkConfig().getPortActive(), 1);
    EXPECT_EQ(oDb.getStaticConfig().save(), 0);
    EXPECT_EQ(oDb.clearTables(), 0);
    auto pTasks = std::make_unique<std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY>>();
    EXPECT_EQ(oDb.loadTasks(*pTasks), 0);
    // A failed read still writes the end mark, so the caller sees an empty list and not stale
    // slots.
    EXPECT_EQ((*pTasks)[0].SN, -1);
    // A file that SQLite cannot read can still be deleted, which lets the next start create a new
    // one.
    EXPECT_EQ(oDb.deleteDatabaseFile(), 1);
}

}  // namespace
