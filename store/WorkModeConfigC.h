#pragma once
// The settings of one work mode (0 base, 1 rover): its RTK, net and radio records, created with
// the access object and that mode. Owned by the configuration database for the whole run.

#include <cstdint>

#include "store/NetConfigC.h"
#include "store/RadioConfigC.h"
#include "store/RtkConfigC.h"

class DBMgrC;

class WorkModeConfigC {
public:
    WorkModeConfigC(DBMgrC* pDB, int32_t nWorkMode);
    WorkModeConfigC(const WorkModeConfigC&) = delete;
    WorkModeConfigC& operator=(const WorkModeConfigC&) = delete;

    [[nodiscard]] int32_t getWorkMode() const { return m_nWorkMode; }
    [[nodiscard]] RtkConfigC& getRtkConfig() { return m_oRtk; }
    [[nodiscard]] NetConfigC& getNetConfig() { return m_oNet; }
    [[nodiscard]] RadioConfigC& getRadioConfig() { return m_oRadio; }

    // Loads RTK, then radio, then net; 1 only when all three gave 1.
    [[nodiscard]] int load();
    // Resets and saves RTK, then net, then radio; the radio save's result.
    [[nodiscard]] int reset();

private:
    RtkConfigC m_oRtk;
    NetConfigC m_oNet;
    RadioConfigC m_oRadio;
    int32_t m_nWorkMode;
};
