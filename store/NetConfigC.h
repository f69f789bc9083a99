#pragma once
// The GSM and NTRIP settings of one work mode, the row of TAB_NET with that WorkMode, and the
// rover's unsaved CtmRequested flag. Owned by the configuration database (through
// WorkModeConfigC); read by the NTRIP worker and TCP receive threads while the command consumer
// and board bring-up change it, so every field is read and written under the record's lock.
// PIN, PUK and Password are secrets: nothing here prints them.
//
// Loads and saves return 1 on success, 0 on failure or without access object.

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBFieldT.h"
#include "store/LockedValuesC.h"

class DBMgrC;

class NetConfigC {
public:
    static constexpr const char* TABLE = "TAB_NET";

    // Without access object: work mode 1.
    NetConfigC() = default;
    NetConfigC(DBMgrC* pDB, int32_t nWorkMode);
    // Copies the values (CtmRequested too), never the access object or the work mode.
    NetConfigC& operator=(const NetConfigC& o);

    // The work mode whose row the record holds: 0 base, 1 rover.
    [[nodiscard]] int32_t getWorkMode() const { return m_nWorkMode; }

    // Name given with the GSM settings.
    [[nodiscard]] std::string getName() const { return m_oValues.get(&ValuesT::Name); }
    void setName(const std::string& sName) { m_oValues.set(&ValuesT::Name, sName); }
    // GPRS access point name.
    [[nodiscard]] std::string getAPN() const { return m_oValues.get(&ValuesT::APN); }
    void setAPN(const std::string& sAPN) { m_oValues.set(&ValuesT::APN, sAPN); }
    // SIM PIN and PUK.
    [[nodiscard]] std::string getPIN() const { return m_oValues.get(&ValuesT::PIN); }
    void setPIN(const std::string& sPIN) { m_oValues.set(&ValuesT::PIN, sPIN); }
    [[nodiscard]] std::string getPUK() const { return m_oValues.get(&ValuesT::PUK); }
    void setPUK(const std::string& sPUK) { m_oValues.set(&ValuesT::PUK, sPUK); }
    // Caster address and TCP port.
    [[nodiscard]] std::string getIP() const { return m_oValues.get(&ValuesT::IP); }
    void setIP(const std::string& sIP) { m_oValues.set(&ValuesT::IP, sIP); }
    [[nodiscard]] int32_t getPort() const { return m_oValues.get(&ValuesT::Port); }
    void setPort(int32_t nPort) { m_oValues.set(&ValuesT::Port, nPort); }
    // NTRIP mountpoint, user and password.
    [[nodiscard]] std::string getMountPoint() const { return m_oValues.get(&ValuesT::MountPoint); }
    void setMountPoint(const std::string& sMountPoint) { m_oValues.set(&ValuesT::MountPoint, sMountPoint); }
    [[nodiscard]] std::string getUser() const { return m_oValues.get(&ValuesT::User); }
    void setUser(const std::string& sUser) { m_oValues.set(&ValuesT::User, sUser); }
    [[nodiscard]] std::string getPassword() const { return m_oValues.get(&ValuesT::Password); }
    void setPassword(const std::string& sPassword) { m_oValues.set(&ValuesT::Password, sPassword); }
    // 1 NTRIP protocol, 0 plain TCP stream.
    [[nodiscard]] int32_t getNtrip() const { return m_oValues.get(&ValuesT::Ntrip); }
    void setNtrip(int32_t nNtrip) { m_oValues.set(&ValuesT::Ntrip, nNtrip); }
    // 1 to connect without a request (start-up, work-mode change, key action).
    [[nodiscard]] int32_t getAutoConnect() const { return m_oValues.get(&ValuesT::AutoConnect); }
    void setAutoConnect(int32_t nAutoConnect) { m_oValues.set(&ValuesT::AutoConnect, nAutoConnect); }
    // Stored with the row.
    [[nodiscard]] int32_t getGGARate() const { return m_oValues.get(&ValuesT::GGARate); }
    void setGGARate(int32_t nRate) { m_oValues.set(&ValuesT::GGARate, nRate); }
    // 1 while clients want the coordinate-transformation messages; never stored.
    [[nodiscard]] int32_t getCtmRequested() const { return m_oValues.get(&ValuesT::CtmRequested); }
    void setCtmRequested(int32_t nRequested) { m_oValues.set(&ValuesT::CtmRequested, nRequested); }

    // Reads the work mode's row (creating table and row when missing).
    [[nodiscard]] int load();
    // Writes every column but WorkMode to the work mode's row; a missing row is inserted whole.
    [[nodiscard]] int save();
    // Port 0, Ntrip 1, AutoConnect 0, GGARate 30, CtmRequested 0; the texts stay. Then save.
    [[nodiscard]] int reset();

private:
    struct ValuesT {
        std::string Name;
        std::string APN;
        std::string PIN;
        std::string PUK;
        std::string IP;
        int32_t Port = 0;
        std::string MountPoint;
        std::string User;
        std::string Password;
        int32_t Ntrip = 1;
        int32_t AutoConnect = 0;
        int32_t GGARate = 30;
        int32_t CtmRequested = 0;
    };

    // Every column in column order, WorkMode first.
    [[nodiscard]] std::vector<DBFieldT> rowOf(const ValuesT& v) const;

    LockedValuesC<ValuesT> m_oValues;
    DBMgrC* m_pDB = nullptr;
    int32_t m_nWorkMode = 1;
};
