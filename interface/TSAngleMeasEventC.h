#pragma once
// An angle measurement notice: no data; it only raises the event manager's generic signal.

#include "interface/TSEventC.h"

class DRUV_EXPORT TSAngleMeasEventC : public TSEventC {
public:
    TSAngleMeasEventC();
    ~TSAngleMeasEventC() override;
    TSEventC* Clone() override;
};
