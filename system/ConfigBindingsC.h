#pragma once
// Connects the narrow seams of the device services and the board-log parsers to the modules that
// own the values: the work mode and the antenna phase-centre height come from the configuration
// store, the POS LED is DisplayMgr's, the recording state is the static recorder's. Installed once
// by the system Init; lives until the process ends.

#include <cstdint>

#include "SystemUtility/WorkModeSourceC.h"
#include "gnss/GnssEnvironmentC.h"

class ConfigBindingsC final : public WorkModeSourceC, public GnssEnvironmentC {
public:
    // Binds the one instance into SystemUtilityC and the parsers.
    static void Install();

    [[nodiscard]] int getWorkMode() override;
    [[nodiscard]] double PhaseCenterHeight() const override;
    void SetPosLed(int32_t nMode) override;
    [[nodiscard]] bool IsRecording() const override;

private:
    ConfigBindingsC() = default;
};
