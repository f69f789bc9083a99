#pragma once
// The correction-link settings of one work mode, the row of TAB_RTK with that WorkMode. Owned by
// the configuration database (through WorkModeConfigC); read by the packager, the board's
// correction reader and the NTRIP worker while the command consumer and the key thread change
// it, so every field is read and written under the record's lock.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class RtkConfigC {
public:
    static constexpr const char* TABLE = "TAB_RTK";

    // Without access object: work mode 1.
    RtkConfigC() = default;
    RtkConfigC(DBMgrC* pDB, int32_t nWorkMode);
    // Copies the eight values, never the access object or the work mode.
    RtkConfigC& operator=(const RtkConfigC& o);

    // The work mode whose row the record holds: 0 base, 1 rover.
    [[nodiscard]] int32_t getWorkMode() const { return m_nWorkMode; }

    // The correction link (RTK_PORT): 0 through the controller, 1 external radio, 2 internal UHF
    // radio, 10 internal radio and NTRIP caster, 11 external radio and NTRIP caster, 100 NTRIP
    // caster, 254 every link off, 255 none.
    [[nodiscard]] int32_t getRtkPort() const { return m_oValues.get(&ValuesT::RtkPort); }
    void setRtkPort(int32_t nPort) { m_oValues.set(&ValuesT::RtkPort, nPort); }
    // 1 while the correction link is switched on.
    [[nodiscard]] int32_t getPortActive() const { return m_oValues.get(&ValuesT::PortActive); }
    void setPortActive(int32_t nActive) { m_oValues.set(&ValuesT::PortActive, nActive); }
    // The correction format (DATA_FORMAT; 255 none).
    [[nodiscard]] int32_t getDataFormat() const { return m_oValues.get(&ValuesT::DataFormat); }
    void setDataFormat(int32_t nFormat) { m_oValues.set(&ValuesT::DataFormat, nFormat); }
    // RTCM 3 message set (4 or 5) with the RTCM 3 format.
    [[nodiscard]] int32_t getRtcmVersion() const { return m_oValues.get(&ValuesT::RtcmVersion); }
    void setRtcmVersion(int32_t nVersion) { m_oValues.set(&ValuesT::RtcmVersion, nVersion); }
    // Base point identifier.
    [[nodiscard]] std::string getPointId() const { return m_oValues.get(&ValuesT::PointId); }
    void setPointId(const std::string& sPointId) { m_oValues.set(&ValuesT::PointId, sPointId); }
    // Base position: latitude and longitude in degrees, height in metres.
    [[nodiscard]] double getBaseLatitude() const { return m_oValues.get(&ValuesT::BaseLatitude); }
    void setBaseLatitude(double dDegrees) { m_oValues.set(&ValuesT::BaseLatitude, dDegrees); }
    [[nodiscard]] double getBaseLongitude() const { return m_oValues.get(&ValuesT::BaseLongitude); }
    void setBaseLongitude(double dDegrees) { m_oValues.set(&ValuesT::BaseLongitude, dDegrees); }
    [[nodiscard]] double getBaseHeight() const { return m_oValues.get(&ValuesT::BaseHeight); }
    void setBaseHeight(double dMetres) { m_oValues.set(&ValuesT::BaseHeight, dMetres); }

    // Reads the work mode's row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes every column but WorkMode to the work mode's row; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Factory values (PortActive 0, no link, no format), then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        int32_t RtkPort = 255;
        int32_t PortActive = 1;
        int32_t DataFormat = 255;
        int32_t RtcmVersion = 0;
        std::string PointId;
        double BaseLatitude = 0.0;
        double BaseLongitude = 0.0;
        double BaseHeight = 0.0;
    };

    // Every column in column order, WorkMode first.
    [[nodiscard]] std::vector<DBFieldT> rowOf(const ValuesT& v) const;

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
    int32_t m_nWorkMode = 1;
};
