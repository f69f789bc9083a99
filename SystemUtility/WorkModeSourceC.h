#pragma once
// Where the device services read the configured work mode (0 base, 1 rover). The configuration
// store provides it; until one is installed the device services see no work mode (-1).

class WorkModeSourceC {
public:
    virtual ~WorkModeSourceC() = default;
    [[nodiscard]] virtual int getWorkMode() = 0;
};
