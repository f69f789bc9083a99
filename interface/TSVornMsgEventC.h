#pragma once
// A message code for the host. Its getter and Clone are reached through TSEventC.

#include "interface/TSEventC.h"

class DRUV_EXPORT TSVornMsgEventC : public TSEventC {
public:
    // Message code 0.
    TSVornMsgEventC();
    explicit TSVornMsgEventC(EVENT_TYPE eMessageCode);
    ~TSVornMsgEventC() override;

protected:
    EVENT_TYPE GetMessageCode() override;
    TSEventC* Clone() override;

private:
    EVENT_TYPE m_eMessageCode;
};
