#pragma once
// The store of every setting: the SQLite file "\Internal Memory\Q7.db", one record per
// configuration table and the task table HCX_Task, where the remote protocol keeps its
// periodic-output requests across restarts. Creating the object opens the file (creating it and
// its default rows on the first run) and loads every record; the records are then read and
// changed in memory by the other subsystems, each saving the record it changed.
//
// getInstance makes the process's one store on the host thread at Init, before any other thread
// exists, and never destroys it. The task operations, resetAll and clearTables run on the command
// consumer, packager, key and host threads; each database step is serialised by DBMgrC's lock and
// the steps of one operation run under one hold of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "store/CoordTransConfigC.h"
#include "store/DBMgrC.h"
#include "store/GeneralConfigC.h"
#include "store/SatelliteConfigC.h"
#include "store/StaticConfigC.h"
#include "store/TaskRecordT.h"
#include "store/WorkModeConfigC.h"

class ConfigDatabaseC {
public:
    static constexpr const char* DATABASE_PATH = "\\Internal Memory\\Q7.db";
    static constexpr size_t TASK_CAPACITY = 100;  // entries that loadTasks fills at most

    // The process's store; the first call creates, opens and loads it. No lock.
    [[nodiscard]] static ConfigDatabaseC* getInstance();

    // Opens the file and loads every record (getInstance uses it once; tests make their own).
    ConfigDatabaseC();
    ConfigDatabaseC(const ConfigDatabaseC&) = delete;
    ConfigDatabaseC& operator=(const ConfigDatabaseC&) = delete;

    [[nodiscard]] GeneralConfigC& getGeneralConfig() { return m_oGeneral; }
    [[nodiscard]] StaticConfigC& getStaticConfig() { return m_oStatic; }
    [[nodiscard]] SatelliteConfigC& getSatelliteConfig() { return m_oSatellite; }
    [[nodiscard]] CoordTransConfigC& getCoordTransConfig() { return m_oCoordTrans; }
    // For the AntennaConfigC and PortConfigC that callers make.
    [[nodiscard]] DBMgrC* getDBMgr() { return &m_oDBMgr; }
    // The rover group (work mode 1) for any non-zero mode, the base group for 0.
    [[nodiscard]] WorkModeConfigC& getWorkModeConfig(int nWorkMode);

    // Factory reset of every record, each saved, and TAB_PORT emptied; TAB_ANTENNA and HCX_Task
    // are kept. Returns the last save's result (the coordinate transformation's), 1 or 0.
    [[nodiscard]] int resetAll();
    // For the restart that follows: drops TAB_ANTENNA, keeps TAB_RADIO and empties every other
    // table in name order, stopping at the first failure. The records in memory stay, and their
    // saves no longer insert missing rows. 1 when every table was handled; 0 otherwise or when the
    // file lists no table.
    [[nodiscard]] int clearTables();
    // Closes the connection and deletes the file; 1 when it was deleted. Later saves fail until
    // the restart.
    [[nodiscard]] int deleteDatabaseFile();

    // Stores a task: first removes the row with that SN and the rows with the same text from the
    // same link, so that no row is silently kept and one subscription per link survives.
    void addTask(int nSN, const std::string& sTaskMsg, int nSourcePort);
    // Sets the text of the task with that SN.
    void updateTask(int nSN, const std::string& sTaskMsg);
    void deleteTask(int nSN);
    // Fills aTasks in SN order, at most TASK_CAPACITY entries; when fewer were filled, the entry
    // after the last has SN -1, SourcePort -1 and an empty text. Returns the highest SN of the
    // whole table, 0 when it is empty or cannot be read.
    [[nodiscard]] int loadTasks(std::span<TaskRecordT, TASK_CAPACITY> aTasks);

private:
    DBMgrC m_oDBMgr;
    GeneralConfigC m_oGeneral;
    StaticConfigC m_oStatic;
    WorkModeConfigC m_oBase;
    WorkModeConfigC m_oRover;
    SatelliteConfigC m_oSatellite;
    CoordTransConfigC m_oCoordTrans;
};
