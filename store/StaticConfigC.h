#pragma once
// The static recording settings, one row of TAB_STATIC. Owned by the configuration database; the
// static recorder works on this same object from its record thread and its timer while the
// command consumer changes it, so every field is read and written under the record's lock.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class StaticConfigC {
public:
    static constexpr const char* TABLE = "TAB_STATIC";

    StaticConfigC() = default;
    explicit StaticConfigC(DBMgrC* pDB);
    // Copies the five values, never the access object.
    StaticConfigC& operator=(const StaticConfigC& o);

    // Rate code of the recording interval; 0 when not recording.
    [[nodiscard]] int32_t getLogRate() const { return m_oValues.get(&ValuesT::LogRate); }
    void setLogRate(int32_t nRateCode) { m_oValues.set(&ValuesT::LogRate, nRateCode); }
    // Length of one file segment in seconds; 0 for one file.
    [[nodiscard]] int32_t getLogSegment() const { return m_oValues.get(&ValuesT::LogSegment); }
    void setLogSegment(int32_t nSeconds) { m_oValues.set(&ValuesT::LogSegment, nSeconds); }
    // Job name, part of the file names.
    [[nodiscard]] std::string getJobName() const { return m_oValues.get(&ValuesT::JobName); }
    void setJobName(const std::string& sJobName) { m_oValues.set(&ValuesT::JobName, sJobName); }
    // Number of the last segment file started.
    [[nodiscard]] int32_t getCurrentSegmentNum() const { return m_oValues.get(&ValuesT::CurrentSegmentNum); }
    void setCurrentSegmentNum(int32_t nSegment) { m_oValues.set(&ValuesT::CurrentSegmentNum, nSegment); }
    // Antenna height in metres.
    [[nodiscard]] double getAntennaHeight() const { return m_oValues.get(&ValuesT::AntennaHeight); }
    void setAntennaHeight(double dMetres) { m_oValues.set(&ValuesT::AntennaHeight, dMetres); }

    // Reads the row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes the five columns; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Write the one column; a missing row is inserted whole.
    [[nodiscard]] int saveCurrentSegmentNum();
    [[nodiscard]] int saveAntennaHeight();
    // All values 0 and JobName empty, then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        int32_t LogRate = 0;
        int32_t LogSegment = 0;
        std::string JobName;
        int32_t CurrentSegmentNum = 0;
        double AntennaHeight = 0.0;
    };

    // Every column in column order with the values.
    [[nodiscard]] static std::vector<DBFieldT> rowOf(const ValuesT& v);

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
