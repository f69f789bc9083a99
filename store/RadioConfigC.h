#pragma once
// The UHF radio settings of one work mode, the row of TAB_RADIO with that WorkMode. Owned by the
// configuration database (through WorkModeConfigC); every field is read and written under the
// record's lock.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class RadioConfigC {
public:
    static constexpr const char* TABLE = "TAB_RADIO";

    // Without access object: work mode 1.
    RadioConfigC() = default;
    RadioConfigC(DBMgrC* pDB, int32_t nWorkMode);
    // Copies the two values, never the access object or the work mode.
    RadioConfigC& operator=(const RadioConfigC& o);

    // The work mode whose row the record holds: 0 base, 1 rover.
    [[nodiscard]] int32_t getWorkMode() const { return m_nWorkMode; }

    // Radio name given by the DCT setting.
    [[nodiscard]] std::string getName() const { return m_oValues.get(&ValuesT::Name); }
    void setName(const std::string& sName) { m_oValues.set(&ValuesT::Name, sName); }
    // UHF radio channel.
    [[nodiscard]] int32_t getChannel() const { return m_oValues.get(&ValuesT::Channel); }
    void setChannel(int32_t nChannel) { m_oValues.set(&ValuesT::Channel, nChannel); }

    // Reads the work mode's row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes Name and Channel to the work mode's row; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Name empty, channel 1, then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        std::string Name;
        int32_t Channel = 1;
    };

    // Every column in column order, WorkMode first.
    [[nodiscard]] std::vector<DBFieldT> rowOf(const ValuesT& v) const;

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
    int32_t m_nWorkMode = 1;
};
