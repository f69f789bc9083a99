#pragma once
// One antenna model of TAB_ANTENNA, found by Name: its offsets in metres. Not owned by the
// configuration database: a caller creates one for a lookup, passes it the database's DBMgrC and
// discards it. Every field read takes the record's lock.

#include <string>

#include "store/LockedValuesC.h"

class DBMgrC;

class AntennaConfigC {
public:
    static constexpr const char* TABLE = "TAB_ANTENNA";
    // The one model the system writes, with its default row.
    static constexpr const char* DEFAULT_NAME = "VTRHALCOR15";

    AntennaConfigC() = default;
    explicit AntennaConfigC(DBMgrC* pDB);

    // Creates TAB_ANTENNA with its one default row when it is missing. 1, or 0 without access
    // object.
    [[nodiscard]] int ensureTable();
    // 1 and the offsets of the model of that name (creating the table first when it is missing).
    // 0 without access object, or when no row has that name: the offsets then take the default
    // model's phase offsets (0.0, 0.0, 0.086, 0.091) and Name is unchanged.
    [[nodiscard]] int load(const std::string& sName);

    [[nodiscard]] std::string getName() const { return m_oValues.get(&ValuesT::Name); }
    [[nodiscard]] double getHorizontalOffset() const { return m_oValues.get(&ValuesT::HorizontalOffset); }
    [[nodiscard]] double getVerticalOffset() const { return m_oValues.get(&ValuesT::VerticalOffset); }
    [[nodiscard]] double getL1VerPhaseOff() const { return m_oValues.get(&ValuesT::L1VerPhaseOff); }
    [[nodiscard]] double getL2VerPhaseOff() const { return m_oValues.get(&ValuesT::L2VerPhaseOff); }

private:
    struct ValuesT {
        std::string Name;
        double HorizontalOffset = 0.0;
        double VerticalOffset = 0.0;
        double L1VerPhaseOff = 0.0;   // L1 vertical phase-centre offset
        double L2VerPhaseOff = 0.0;   // L2 vertical phase-centre offset
    };

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
