/*
 * Runs the configuration records against a real SQLite file and checks both their getters and the
 * rows they leave behind. A record gets the open DBMgrC by pointer, and its loads and saves go
 * through that object, while Cli reads or reshapes the same file from a separate sqlite3 process.
 * Records other than the port one create a missing table when they load, so a test that needs a
 * special table shape or row prepares it before the first load.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StoreTestSupport.h"
#include "platform/Debug.h"
#include "store/AntennaConfigC.h"
#include "store/CoordTransConfigC.h"
#include "store/DBMgrC.h"
#include "store/GeneralConfigC.h"
#include "store/NetConfigC.h"
#include "store/PortConfigC.h"
#include "store/RadioConfigC.h"
#include "store/RtkConfigC.h"
#include "store/SatelliteConfigC.h"
#include "store/StaticConfigC.h"

namespace {

class RecordTest : public ::testing::Test {
protected:
    // The file name must match the default of StoreRoot::HostPath, or Cli would work on a
    // different file. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(m_oDB.openDB("\\Internal Memory\\Q7.db"), 1); }
    std::string Cli(const std::string& sCommand) { return storetest::Sqlite3(m_oRoot.HostPath(), sCommand); }

    // Declared before the manager, so the folder exists before the database is opened and outlives
    // the connection on destruction.
    storetest::StoreRoot m_oRoot;
    DBMgrC m_oDB;
};

TEST_F(RecordTest, GeneralFirstLoadCreatesItsRowAndTheAntennaTable) {
    GeneralConfigC oGeneral(&m_oDB);
    EXPECT_EQ(oGeneral.load(), 1);
    EXPECT_EQ(Cli("SELECT * FROM TAB_GENERALCONFIG"), "1|5.0|VTRHALCOR15\n");
    EXPECT_EQ(Cli("SELECT * FROM TAB_ANTENNA"), "VTRHALCOR15|0.0|0.0|0.086|0.091\n");
    // Vertical offset plus the mean of the two phase offsets: 0.0 + (0.086 + 0.091) / 2 = 0.0885.
    EXPECT_DOUBLE_EQ(oGeneral.getPhaseCenterHeight(), 0.0885);
    EXPECT_EQ(oGeneral.getWorkMode(), 1);
}

TEST_F(RecordTest, GeneralWithoutAntennaNameHasNoHeightAndLeavesTheAntennaTableAlone) {
    // The row is in place before the load, so the load reads the empty antenna name and does not
    // write the first-run row.
    Cli("CREATE TABLE TAB_GENERALCONFIG(WorkMode integer,CutoffAngle double,AntennaName TEXT);"
        "INSERT INTO TAB_GENERALCONFIG VALUES(0, 10.0, '')");
    GeneralConfigC oGeneral(&m_oDB);
    EXPECT_EQ(oGeneral.load(), 1);
    EXPECT_EQ(oGeneral.getWorkMode(), 0);
    EXPECT_EQ(oGeneral.getCutoffAngle(), 10.0);
    EXPECT_EQ(oGeneral.getPhaseCenterHeight(), 0.0);
    // With an empty name no antenna lookup takes place, and it is the lookup that would have
    // created the table.
    EXPECT_EQ(m_oDB.isTableExists("TAB_ANTENNA"), 0);
}

TEST_F(RecordTest, SetAntennaNameTakesOnlyAModelTheTableHas) {
    GeneralConfigC oGeneral(&m_oDB);
    EXPECT_EQ(oGeneral.setAntennaName("UNKNOWN"), 0);
    EXPECT_EQ(oGeneral.getAntennaName(), "VTRHALCOR15");
    // The height is still 0 because no load has run and the refused name derives nothing.
    EXPECT_EQ(oGeneral.getPhaseCenterHeight(), 0.0);
    // Even a refused name leaves the antenna table behind with its one default row, since the
    // lookup creates it first.
    EXPECT_EQ(m_oDB.isTableExists("TAB_ANTENNA"), 1);
    EXPECT_EQ(Cli("SELECT count(*) FROM TAB_ANTENNA"), "1\n");

    ASSERT_EQ(oGeneral.load(), 1);
    // Added behind the record's back: the next lookup reads the table afresh and finds it.
    Cli("INSERT INTO TAB_ANTENNA VALUES('OTHER', 0.1, 0.5, 0.2, 0.4)");
    EXPECT_EQ(oGeneral.setAntennaName("OTHER"), 1);
    EXPECT_EQ(oGeneral.getAntennaName(), "OTHER");
    // 0.5 + (0.2 + 0.4) / 2 = 0.8; the horizontal offset of 0.1 plays no part.
    EXPECT_DOUBLE_EQ(oGeneral.getPhaseCenterHeight(), 0.8);
    // There is no save call here: an accepted name is written to the row by the setter itself.
    EXPECT_EQ(Cli("SELECT * FROM TAB_GENERALCONFIG"), "1|5.0|OTHER\n");
}

TEST_F(RecordTest, GeneralResetDerivesTheHeightOfTheDefaultAntenna) {
    GeneralConfigC oGeneral(&m_oDB);
    ASSERT_EQ(oGeneral.load(), 1);
    // This model has a height of 1.0, so a reset that forgot to derive the height again would
    // show.
    Cli("INSERT INTO TAB_ANTENNA VALUES('OTHER', 0.0, 1.0, 0.0, 0.0)");
    ASSERT_EQ(oGeneral.setAntennaName("OTHER"), 1);
    oGeneral.setWorkMode(0);
    EXPECT_EQ(oGeneral.reset(), 1);
    // A reset gives a cutoff angle of 0.0, whereas the first load writes 5.0.
    EXPECT_EQ(oGeneral.getCutoffAngle(), 0.0);
    EXPECT_EQ(oGeneral.getWorkMode(), 1);
    EXPECT_DOUBLE_EQ(oGeneral.getPhaseCenterHeight(), 0.0885);
    EXPECT_EQ(Cli("SELECT * FROM TAB_GENERALCONFIG"), "1|0.0|VTRHALCOR15\n");

    // Without the default model's row the height is 0.
    Cli("DELETE FROM TAB_ANTENNA WHERE Name='VTRHALCOR15'");
    // A missing antenna row does not make the reset fail; it shows only in the height.
    EXPECT_EQ(oGeneral.reset(), 1);
    EXPECT_EQ(oGeneral.getPhaseCenterHeight(), 0.0);
}

TEST_F(RecordTest, ResetValuesDifferFromFirstRunValuesWhereTheyShould) {
    RtkConfigC oRtk(&m_oDB, 0);
    ASSERT_EQ(oRtk.load(), 1);
    EXPECT_EQ(Cli("SELECT * FROM TAB_RTK"), "0|255|1|255|0||0.0|0.0|0.0\n");
    // Both values differ from the defaults, so the row below proves that the reset put them back
    // and also stored them.
    oRtk.setRtkPort(100);
    oRtk.setPointId("P1");
    EXPECT_EQ(oRtk.reset(), 1);
    // The third column is the difference: 1 after the first load, 0 after a reset.
    EXPECT_EQ(Cli("SELECT * FROM TAB_RTK"), "0|255|0|255|0||0.0|0.0|0.0\n");

    NetConfigC oNet(&m_oDB, 1);
    ASSERT_EQ(oNet.load(), 1);
    // Each field gets a value unlike its default, to separate what a reset keeps from what it
    // clears.
    oNet.setName("n");
    oNet.setAPN("apn");
    oNet.setPIN("1234");
    oNet.setPUK("5678");
    oNet.setIP("10.0.0.1");
    oNet.setMountPoint("MP");
    oNet.setUser("u");
    oNet.setPassword("pw");
    oNet.setPort(2101);
    oNet.setNtrip(0);
    oNet.setAutoConnect(1);
    oNet.setGGARate(5);
    oNet.setCtmRequested(1);
    EXPECT_EQ(oNet.reset(), 1);
    // The stored row has no column for this flag, so the getter is the one place to see that it
    // was cleared.
    EXPECT_EQ(oNet.getCtmRequested(), 0);
    // Names, PIN, PUK, address, mount point and login survive the reset, while the port falls from
    // 2101 to 0 and the GGA rate goes from 5 back to 30.
    EXPECT_EQ(Cli("SELECT * FROM TAB_NET"), "1|n|apn|1234|5678|10.0.0.1|0|MP|u|pw|1|0|30\n");

    RadioConfigC oRadio(&m_oDB, 1);
    ASSERT_EQ(oRadio.load(), 1);
    oRadio.setName("r");
    oRadio.setChannel(7);
    EXPECT_EQ(oRadio.reset(), 1);
    // Unlike the network record, the radio record loses its name in a reset.
    EXPECT_EQ(Cli("SELECT * FROM TAB_RADIO"), "1||1\n");
}

TEST_F(RecordTest, PerModeRowsAreSelectedByWorkMode) {
    Cli("CREATE TABLE TAB_RADIO(WorkMode integer,Name TEXT,Channel integer);"
        "INSERT INTO TAB_RADIO VALUES(0, 'base radio', 4)");
    RadioConfigC oBase(&m_oDB, 0);
    RadioConfigC oRover(&m_oDB, 1);
    EXPECT_EQ(oBase.load(), 1);
    // No row exists for mode 1, yet the load succeeds and leaves the construction values, hence
    // channel 1 below.
    EXPECT_EQ(oRover.load(), 1);
    EXPECT_EQ(oBase.getName(), "base radio");
    EXPECT_EQ(oBase.getChannel(), 4);
    EXPECT_EQ(oRover.getChannel(), 1);
    oRover.setChannel(9);
    EXPECT_EQ(oRover.save(), 1);
    // The save is limited to the row of its own mode; row 0 keeps its name and channel.
    EXPECT_EQ(Cli("SELECT * FROM TAB_RADIO ORDER BY WorkMode"), "0|base radio|4\n1||9\n");
}

TEST_F(RecordTest, AOneRowTableWithTwoRowsLoadsTheFirstAndSavesBoth) {
    Cli("CREATE TABLE TAB_SATELLITE(Glonass integer,Galileo integer,Beidou integer);"
        "INSERT INTO TAB_SATELLITE VALUES(0, 1, 0), (1, 0, 1)");
    // This table has no key column, so nothing tells the two rows apart.
    SatelliteConfigC oSat(&m_oDB);
    EXPECT_EQ(oSat.load(), 1);
    EXPECT_EQ(oSat.getGlonass(), 0);
    EXPECT_EQ(oSat.getBeidou(), 0);
    oSat.setBeidou(1);
    EXPECT_EQ(oSat.save(), 1);
    // The save writes the loaded 0|1 plus the new 1 into both rows, so the second row's own values
    // 1|0 are gone.
    EXPECT_EQ(Cli("SELECT * FROM TAB_SATELLITE"), "0|1|1\n0|1|1\n");
}

// Every save of a record whose row is missing inserts the whole row with the current values;
// after the tables were cleared for a restart it inserts nothing.
TEST_F(RecordTest, ASaveWhoseRowIsMissingInsertsTheWholeRow) {
    GeneralConfigC oGeneral(&m_oDB);
    StaticConfigC oStatic(&m_oDB);
    RtkConfigC oRtk(&m_oDB, 0);
    RadioConfigC oRadio(&m_oDB, 1);
    NetConfigC oNet(&m_oDB, 0);
    SatelliteConfigC oSat(&m_oDB);
    CoordTransConfigC oCoord(&m_oDB);
    // The bitwise & does not short-circuit, so all seven loads run, and the result is 1 only if
    // each of them returned 1.
    ASSERT_EQ(oGeneral.load() & oStatic.load() & oRtk.load() & oRadio.load() & oNet.load() & oSat.load() &
                  oCoord.load(),
              1);
    // These setters change memory alone. The values therefore reach the tables only through the
    // saves under test, and an inserted row shows whether the whole record was written.
    oGeneral.setCutoffAngle(12.5);
    oGeneral.setWorkMode(0);
    oStatic.setJobName("job");
    oStatic.setCurrentSegmentNum(3);
    oStatic.setAntennaHeight(1.5);
    oRtk.setPointId("P");
    oRadio.setChannel(5);
    oNet.setIP("1.2.3.4");
    oSat.setGalileo(0);
    oCoord.setProjScale(2.0);
    // setAntennaName refuses a model without a row, so the model must exist before its case runs.
    Cli("INSERT INTO TAB_ANTENNA VALUES('OTHER', 0.0, 0.0, 0.0, 0.0)");

    struct CaseT {
        const char* pszName;
        const char* pszTable;
        std::function<int()> fnSave;
        const char* pszRow;
    };
    // The order matters for the general record: setAntennaName changes the name in memory, so the
    // cases expecting VTRHALCOR15 come before it.
    const CaseT aCases[] = {
        {"general save", "TAB_GENERALCONFIG", [&] { return oGeneral.save(); }, "0|12.5|VTRHALCOR15\n"},
        {"saveWorkMode", "TAB_GENERALCONFIG", [&] { return oGeneral.saveWorkMode(); }, "0|12.5|VTRHALCOR15\n"},
        {"saveCutoffAngle", "TAB_GENERALCONFIG", [&] { return oGeneral.saveCutoffAngle(); }, "0|12.5|VTRHALCOR15\n"},
        {"setAntennaName", "TAB_GENERALCONFIG", [&] { return oGeneral.setAntennaName("OTHER"); }, "0|12.5|OTHER\n"},
        {"static save", "TAB_STATIC", [&] { return oStatic.save(); }, "0|0|job|1.5|3\n"},
        {"saveCurrentSegmentNum", "TAB_STATIC", [&] { return oStatic.saveCurrentSegmentNum(); }, "0|0|job|1.5|3\n"},
        {"saveAntennaHeight", "TAB_STATIC", [&] { return oStatic.saveAntennaHeight(); }, "0|0|job|1.5|3\n"},
        {"rtk save", "TAB_RTK", [&] { return oRtk.save(); }, "0|255|1|255|0|P|0.0|0.0|0.0\n"},
        {"radio save", "TAB_RADIO", [&] { return oRadio.save(); }, "1||5\n"},
        {"net save", "TAB_NET", [&] { return oNet.save(); }, "0|||||1.2.3.4|0||||1|0|30\n"},
        {"satellite save", "TAB_SATELLITE", [&] { return oSat.save(); }, "1|0|1\n"},
        {"coordinate save", "TAB_COORDTRANS", [&] { return oCoord.save(); },
         "||0.0|0.0|0.0|0.0|0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|0.0|2.0|0.0|0.0\n"},
    };
    for (const CaseT& c : aCases) {
        // Only the rows go and the table stays, so each save meets a missing row and not a missing
        // table.
        Cli(std::string("DELETE FROM ") + c.pszTable);
        EXPECT_EQ(c.fnSave(), 1) << c.pszName;
        EXPECT_EQ(Cli(std::string("SELECT * FROM ") + c.pszTable), c.pszRow) << c.pszName;
    }

    // Must follow the first loop, because it affects the shared manager and so all records of this
    // test.
    m_oDB.stopRowInserts();
    for (const CaseT& c : aCases) {
        Cli(std::string("DELETE FROM ") + c.pszTable);
        // The save still reports 1 although nothing was stored, so its result does not tell
        // whether a row exists.
        EXPECT_EQ(c.fnSave(), 1) << c.pszName;
        EXPECT_EQ(Cli(std::string("SELECT count(*) FROM ") + c.pszTable), "0\n") << c.pszName;
    }
}

TEST_F(RecordTest, AFailedReadKeepsConstructionValuesFromTheMissingColumnOn) {
    Cli("CREATE TABLE TAB_RADIO(WorkMode integer,Name TEXT);INSERT INTO TAB_RADIO VALUES(1, 'r')");
    RadioConfigC oRadio(&m_oDB, 1);
    // Started after the setup, so the text holds nothing but the lines of the load.
    platform::DebugCapture oCapture;
    EXPECT_EQ(oRadio.load(), 0);
    // Fields are read in order: Name was already taken from the row when the missing Channel
    // stopped the read.
    EXPECT_EQ(oRadio.getName(), "r");
    EXPECT_EQ(oRadio.getChannel(), 1);
    EXPECT_EQ(oCapture.Text(), "getFieldsValueFromRec errorCode:65536-Unknown column: Channel\n");
    // The failed load writes nothing back and does not repair the table.
    EXPECT_EQ(Cli("SELECT * FROM TAB_RADIO"), "1|r\n");
}

TEST_F(RecordTest, RecordsWithoutAccessObjectDoNothing) {
    // Built without a manager, these records have nothing to read from or write to, and each
    // operation must return 0 and not crash.
    GeneralConfigC oGeneral;
    RtkConfigC oRtk;
    PortConfigC oPort;
    AntennaConfigC oAntenna;
    EXPECT_EQ(oGeneral.load(), 0);
    EXPECT_EQ(oGeneral.save(), 0);
    EXPECT_EQ(oGeneral.setAntennaName("VTRHALCOR15"), 0);
    EXPECT_EQ(oRtk.getWorkMode(), 1);
    EXPECT_EQ(oRtk.load(), 0);
    EXPECT_EQ(oPort.save(), 0);
    EXPECT_EQ(oPort.load("RS232"), 0);
    EXPECT_EQ(oAntenna.ensureTable(), 0);
    EXPECT_EQ(oAntenna.load("VTRHALCOR15"), 0);
}

TEST_F(RecordTest, AntennaLookupCreatesTheTableAndFallsBackToDefaultOffsets) {
    AntennaConfigC oAntenna(&m_oDB);
    EXPECT_EQ(oAntenna.load("VTRHALCOR15"), 1);
    EXPECT_EQ(oAntenna.getName(), "VTRHALCOR15");
    EXPECT_EQ(oAntenna.getL2VerPhaseOff(), 0.091);
    Cli("INSERT INTO TAB_ANTENNA VALUES('X', 1.0, 2.0, 3.0, 4.0)");
    EXPECT_EQ(oAntenna.load("X"), 1);
    EXPECT_EQ(oAntenna.getHorizontalOffset(), 1.0);
    // Pasted into the SQL text, this name would make the condition true for every row and the
    // lookup would succeed. As a plain value it matches none.
    EXPECT_EQ(oAntenna.load("Y' OR '1'='1"), 0);
    // A failed lookup keeps the last name found but puts the default offsets in place, so name and
    // offsets no longer belong together. Callers have to go by the return value.
    EXPECT_EQ(oAntenna.getName(), "X");
    EXPECT_EQ(oAntenna.getHorizontalOffset(), 0.0);
    EXPECT_EQ(oAntenna.getVerticalOffset(), 0.0);
    EXPECT_EQ(oAntenna.getL1VerPhaseOff(), 0.086);
    EXPECT_EQ(oAntenna.getL2VerPhaseOff(), 0.091);
}

TEST_F(RecordTest, PortRowsAreKeptOnePerName) {
    PortConfigC oPort(&m_oDB);
    EXPECT_EQ(oPort.load("RS232"), 0);  // creates nothing
    // The first save creates the table, not the load.
    EXPECT_EQ(m_oDB.isTableExists("TAB_PORT"), 0);
    EXPECT_EQ(oPort.getBaudRate(), 115200);
    EXPECT_EQ(oPort.getDataBit(), 8);
    EXPECT_EQ(oPort.getStopBit(), 1);

    oPort.setName("RS232");
    oPort.setBaudRate(9600);
    EXPECT_EQ(oPort.save(), 1);
    // The same name saved again must replace the first row: 38400 appears below and 9600 does not.
    oPort.setBaudRate(38400);
    EXPECT_EQ(oPort.save(), 1);
    PortConfigC oRadioPort(&m_oDB);
    oRadioPort.setName("EXT_RADIO");
    oRadioPort.setParity(2);
    EXPECT_EQ(oRadioPort.save(), 1);
    EXPECT_EQ(Cli(".schema TAB_PORT"),
              "CREATE TABLE TAB_PORT(Name TEXT,Type integer,BaudRate integer,Parity integer,DataBit integer,"
              "StopBit integer,FlowControl integer);\n");
    EXPECT_EQ(Cli("SELECT * FROM TAB_PORT ORDER BY Name"), "EXT_RADIO|0|115200|2|8|1|0\nRS232|0|38400|0|8|1|0\n");

    PortConfigC oRead(&m_oDB);
    EXPECT_EQ(oRead.load("RS232"), 1);
    EXPECT_EQ(oRead.getName(), "RS232");
    EXPECT_EQ(oRead.getBaudRate(), 38400);
    // A miss leaves the previously loaded port in the record.
    EXPECT_EQ(oRead.load("NONE"), 0);
    EXPECT_EQ(oRead.getName(), "RS232");
    PortConfigC oCopy;
    oCopy = oRead;
    EXPECT_EQ(oCopy.getBaudRate(), 38400);
    EXPECT_EQ(oCopy.save(), 0);  // a copy takes no access object

    // Removes the rows of all ports, including EXT_RADIO, not just the one this record loaded.
    EXPECT_EQ(oRead.deleteAll(), 1);
    EXPECT_EQ(Cli("SELECT count(*) FROM TAB_PORT"), "0\n");
}

TEST_F(RecordTest, CoordinateTransformationCopiesItsPartsAndSaves) {
    CoordTransConfigC oStored(&m_oDB);
    ASSERT_EQ(oStored.load(), 1);
    // Needs no manager, as it only carries values into set.
    CoordTransConfigC oSource;
    oSource.setSourceName("SRC");
    oSource.setSevenCompFlag(3);
    oSource.setSevenScale(1.5);
    oSource.setProjScale(0.9996);
    oSource.setProjFalseEast(500000.0);

    // The first argument picks the part to copy: 1 the source name and seven-parameter values, 2
    // the projection. Another number such as 3 copies nothing but still returns 1.
    EXPECT_EQ(oStored.set(3, oSource), 1);
    EXPECT_EQ(oStored.getSourceName(), "");
    EXPECT_EQ(oStored.set(1, oSource), 1);
    EXPECT_EQ(oStored.getSourceName(), "SRC");
    EXPECT_EQ(oStored.getSevenCompFlag(), 3);
    // Part 1 leaves the projection alone, so its scale is still the default and not 0.9996.
    EXPECT_EQ(oStored.getProjScale(), 1.0);
    EXPECT_EQ(oStored.set(2, oSource), 1);
    EXPECT_EQ(oStored.getProjFalseEast(), 500000.0);
    // No save was called: set stores the record itself.
    EXPECT_EQ(Cli("SELECT SourceName, SevenCompFlag, SevenScale, ProjScale, ProjFalseEast FROM TAB_COORDTRANS"),
              "SRC|3|1.5|0.9996|500000.0\n");

    CoordTransConfigC oCopy;
    oStored.get(oCopy);
    EXPECT_EQ(oCopy.getSevenScale(), 1.5);
    EXPECT_EQ(oCopy.getProjScale(), 0.9996);
}

TEST_F(RecordTest, SevenCompFlagKeepsItsLow16Bits) {
    CoordTransConfigC oStored(&m_oDB);
    ASSERT_EQ(oStored.load(), 1);
    // Changed from outside so that the oversized value arrives through a load and not through the
    // setter.
    Cli("UPDATE TAB_COORDTRANS SET SevenCompFlag=70000");
    CoordTransConfigC oLoaded(&m_oDB);
    ASSERT_EQ(oLoaded.load(), 1);
    // 70000 - 65536 = 4464, the part that fits in 16 bits.
    EXPECT_EQ(oLoaded.getSevenCompFlag(), 4464);
    EXPECT_EQ(oLoaded.save(), 1);
    // Saving writes the shortened value back, so the original 70000 is lost from the file.
    EXPECT_EQ(Cli("SELECT SevenCompFlag FROM TAB_COORDTRANS"), "4464\n");
}

TEST_F(RecordTest, CopiesTakeValuesButNotTheWorkMode) {
    RtkConfigC oBase(&m_oDB, 0);
    RtkConfigC oRover(&m_oDB, 1);
    ASSERT_EQ(oBase.load() & oRover.load(), 1);
    oBase.setBaseHeight(12.0);
    oBase.setPointId("B");
    // If the assignment took the mode along, the save below would go to row 0 and overwrite the
    // base settings.
    oRover = oBase;
    EXPECT_EQ(oRover.getWorkMode(), 1);
    EXPECT_EQ(oRover.getPointId(), "B");
    EXPECT_EQ(oRover.save(), 1);
    // Row 0 still holds its first-run values because oBase was changed but not saved.
    EXPECT_EQ(Cli("SELECT WorkMode, PointId, BaseHeight FROM TAB_RTK ORDER BY WorkMode"), "0||0.0\n1|B|12.0\n");
}

TEST_F(RecordTest, NoPrintedLineCarriesASecret) {
    NetConfigC oNet(&m_oDB, 1);
    ASSERT_EQ(oNet.load(), 1);
    oNet.setPIN("pin-4711");
    oNet.setPUK("puk-0815");
    oNet.setPassword("pass-secret");
    oNet.setUser("user-name");
    platform::DebugCapture oCapture;
    // A table of another shape, then no connection: both saves fail with their lines.
    Cli("DROP TABLE TAB_NET; CREATE TABLE TAB_NET(WorkMode integer, Name TEXT)");
    EXPECT_EQ(oNet.save(), 0);
    EXPECT_EQ(oNet.load(), 0);
    m_oDB.closeDB();
    EXPECT_EQ(oNet.save(), 0);
    const std::string sText = oCapture.Text();
    // Proves that the failures did print something; with an empty text the searches below would
    // pass without testing anything.
    EXPECT_NE(sText.find("updateTblFieldsValue execDML errorCode:"), std::string::npos) << sText;
    for (const char* pszSecret : {"pin-4711", "puk-0815", "pass-secret"}) {
        EXPECT_EQ(sText.find(pszSecret), std::string::npos) << pszSecret;
    }
}

}  // namespace
