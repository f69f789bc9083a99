#pragma once
// A key press for the host: the key code.

#include <cstdint>

#include "interface/TSEventC.h"

class DRUV_EXPORT TSKeyEventC : public TSEventC {
public:
    explicit TSKeyEventC(uint16_t u16KeyCode);
    ~TSKeyEventC() override;
    uint16_t GetKeyCode() override;
    TSEventC* Clone() override;

private:
    uint16_t m_u16KeyCode;
};
