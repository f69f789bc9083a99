#pragma once
// The line settings of one serial data port, the row of TAB_PORT found by Name ("RS232" for the
// cable port, "EXT_RADIO" for the external radio port); the codes are those of the DCF setting.
// Not owned by the configuration database: a caller creates one for a lookup or a save, passes
// it the database's DBMgrC and discards it. Every field access takes the record's lock.
//
// Results are 1 on success, 0 on failure, without access object or without such a row.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class PortConfigC {
public:
    static constexpr const char* TABLE = "TAB_PORT";

    PortConfigC() = default;
    explicit PortConfigC(DBMgrC* pDB);
    // Copies Name and the six numbers, never the access object.
    PortConfigC& operator=(const PortConfigC& o);

    [[nodiscard]] std::string getName() const { return m_oValues.get(&ValuesT::Name); }
    void setName(const std::string& sName) { m_oValues.set(&ValuesT::Name, sName); }
    [[nodiscard]] int32_t getType() const { return m_oValues.get(&ValuesT::Type); }
    void setType(int32_t nType) { m_oValues.set(&ValuesT::Type, nType); }
    // Bits per second.
    [[nodiscard]] int32_t getBaudRate() const { return m_oValues.get(&ValuesT::BaudRate); }
    void setBaudRate(int32_t nBaudRate) { m_oValues.set(&ValuesT::BaudRate, nBaudRate); }
    [[nodiscard]] int32_t getParity() const { return m_oValues.get(&ValuesT::Parity); }
    void setParity(int32_t nParity) { m_oValues.set(&ValuesT::Parity, nParity); }
    [[nodiscard]] int32_t getDataBit() const { return m_oValues.get(&ValuesT::DataBit); }
    void setDataBit(int32_t nDataBits) { m_oValues.set(&ValuesT::DataBit, nDataBits); }
    [[nodiscard]] int32_t getStopBit() const { return m_oValues.get(&ValuesT::StopBit); }
    void setStopBit(int32_t nStopBits) { m_oValues.set(&ValuesT::StopBit, nStopBits); }
    [[nodiscard]] int32_t getFlowControl() const { return m_oValues.get(&ValuesT::FlowControl); }
    void setFlowControl(int32_t nFlowControl) { m_oValues.set(&ValuesT::FlowControl, nFlowControl); }

    // Reads the row of that name (all seven columns). 0 when TAB_PORT or the row is missing: the
    // record keeps its values and nothing is created.
    [[nodiscard]] int load(const std::string& sName);
    // Updates the row of the record's Name, or inserts it when there is none (creating TAB_PORT
    // first when it is missing).
    [[nodiscard]] int save();
    // Deletes every row of TAB_PORT.
    [[nodiscard]] int deleteAll();

private:
    struct ValuesT {
        std::string Name;
        int32_t Type = 0;
        int32_t BaudRate = 115200;
        int32_t Parity = 0;
        int32_t DataBit = 8;
        int32_t StopBit = 1;
        int32_t FlowControl = 0;
    };

    // Every column in column order with the values.
    [[nodiscard]] static std::vector<DBFieldT> rowOf(const ValuesT& v);

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
};
