#pragma once
// The general settings, one row of TAB_GENERALCONFIG: the work mode, the elevation cut-off and the
// antenna model, with the antenna phase-centre height derived from the model's TAB_ANTENNA row.
// Owned by the configuration database; read and changed by many threads (command consumer,
// packager, links, key and radio threads), so every field is read and written under the record's
// lock. A change reaches the file only through the save that follows it.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

// The work modes of getWorkMode.
constexpr int kWorkModeBase = 0;
constexpr int kWorkModeRover = 1;

class GeneralConfigC {
public:
    static constexpr const char* TABLE = "TAB_GENERALCONFIG";

    GeneralConfigC() = default;
    explicit GeneralConfigC(DBMgrC* pDB);
    // Copies the values (WorkMode and PhaseCenterHeight too), never the access object.
    GeneralConfigC& operator=(const GeneralConfigC& o);

    // 0 base, 1 rover. setWorkMode changes memory only.
    [[nodiscard]] int getWorkMode() const { return m_oValues.get(&ValuesT::WorkMode); }
    void setWorkMode(int nWorkMode) { m_oValues.set(&ValuesT::WorkMode, static_cast<int32_t>(nWorkMode)); }
    // Elevation cut-off angle in degrees.
    [[nodiscard]] double getCutoffAngle() const { return m_oValues.get(&ValuesT::CutoffAngle); }
    void setCutoffAngle(double dDegrees) { m_oValues.set(&ValuesT::CutoffAngle, dDegrees); }
    // The antenna model: the Name of a TAB_ANTENNA row. Changed only through setAntennaName.
    [[nodiscard]] std::string getAntennaName() const { return m_oValues.get(&ValuesT::AntennaName); }
    // Antenna phase-centre height in metres; never stored.
    [[nodiscard]] double getPhaseCenterHeight() const { return m_oValues.get(&ValuesT::PhaseCenterHeight); }

    // Reads the row (creating table and row when missing), then derives PhaseCenterHeight.
    [[nodiscard]] int load();
    // Writes WorkMode, CutoffAngle and AntennaName; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Write the one column; a missing row is inserted whole.
    [[nodiscard]] int saveWorkMode();
    [[nodiscard]] int saveCutoffAngle();
    // When TAB_ANTENNA has that model: stores the name, derives the height from its row and writes
    // AntennaName; the write's result. 0 and nothing changed otherwise.
    [[nodiscard]] int setAntennaName(const std::string& sName);
    // Factory values (WorkMode 1, CutoffAngle 0.0, the default antenna with its height), then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        double CutoffAngle = 5.0;
        std::string AntennaName = "VTRHALCOR15";
        double PhaseCenterHeight = 0.0;
        int32_t WorkMode = 1;
    };

    // Every column in column order with the values.
    [[nodiscard]] static std::vector<DBFieldT> rowOf(const ValuesT& v);
    // With the lock held: PhaseCenterHeight from AntennaName's row, 0.0 without one.
    void deriveHeight();

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
