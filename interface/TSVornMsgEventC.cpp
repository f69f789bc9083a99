/*
 * Wraps one message code, 0 when none is given; the overrides are protected, so callers reach them
 * through a TSEventC pointer or reference.
 */
#include "interface/TSVornMsgEventC.h"

TSVornMsgEventC::TSVornMsgEventC() : TSEventC(TT_VornMsg), m_eMessageCode(static_cast<EVENT_TYPE>(0)) {}

TSVornMsgEventC::TSVornMsgEventC(EVENT_TYPE eMessageCode) : TSEventC(TT_VornMsg), m_eMessageCode(eMessageCode) {}

TSVornMsgEventC::~TSVornMsgEventC() = default;

EVENT_TYPE TSVornMsgEventC::GetMessageCode() { return m_eMessageCode; }

TSEventC* TSVornMsgEventC::Clone() { return new TSVornMsgEventC(GetMessageCode()); }
