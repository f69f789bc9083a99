/*
 * Stores the type that routes an event and gives neutral answers from the data getters, so a
 * concrete event overrides just the getters for the data it carries and a caller can query it
 * through the base.
 */
#include "interface/TSEventC.h"

TSEventC::TSEventC() : m_eType(TT_None) {}

TSEventC::TSEventC(TypeT eType) : m_eType(eType) {}

TSEventC::~TSEventC() = default;

uint16_t TSEventC::GetTimerId() { return 0; }

uint16_t TSEventC::GetKeyCode() { return 0; }

void TSEventC::GetTouchCode(uint16_t& /*u16X*/, uint16_t& /*u16Y*/) {}

EVENT_TYPE TSEventC::GetMessageCode() { return static_cast<EVENT_TYPE>(1); }

SPL_POOL_SELECT TSEventC::GetPoolID() { return static_cast<SPL_POOL_SELECT>(2); }

uint16_t TSEventC::GetPoolEntryID() { return 0; }

bool TSEventC::CopyCOMString(char* /*pszBuf*/, unsigned /*u32Size*/, unsigned& /*u32Len*/) { return false; }

unsigned TSEventC::GetStrLength() { return 0; }

TSEventC::TypeT TSEventC::GetEventType() const { return m_eType; }
