#pragma once
// The constellations in use, one row of TAB_SATELLITE. Owned by the configuration database; read
// by the static recorder and the remote protocol's task dispatch while the command consumer
// changes it, so every field is read and written under the record's lock.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class SatelliteConfigC {
public:
    static constexpr const char* TABLE = "TAB_SATELLITE";

    SatelliteConfigC() = default;
    explicit SatelliteConfigC(DBMgrC* pDB);
    // Copies the three values, never the access object.
    SatelliteConfigC& operator=(const SatelliteConfigC& o);

    // 1 used, 0 locked out.
    [[nodiscard]] int32_t getGlonass() const { return m_oValues.get(&ValuesT::Glonass); }
    void setGlonass(int32_t nUsed) { m_oValues.set(&ValuesT::Glonass, nUsed); }
    [[nodiscard]] int32_t getGalileo() const { return m_oValues.get(&ValuesT::Galileo); }
    void setGalileo(int32_t nUsed) { m_oValues.set(&ValuesT::Galileo, nUsed); }
    [[nodiscard]] int32_t getBeidou() const { return m_oValues.get(&ValuesT::Beidou); }
    void setBeidou(int32_t nUsed) { m_oValues.set(&ValuesT::Beidou, nUsed); }

    // Reads the row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes the three columns; a missing row is inserted whole.
    [[nodiscard]] int save();
    // All three 1, then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        int32_t Glonass = 1;
        int32_t Galileo = 1;
        int32_t Beidou = 1;
    };

    // Every column in column order with the values.
    [[nodiscard]] static std::vector<DBFieldT> rowOf(const ValuesT& v);

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
