/*
 * Returns the key code given at construction; Clone reads it through the virtual getter.
 */
#include "interface/TSKeyEventC.h"

TSKeyEventC::TSKeyEventC(uint16_t u16KeyCode) : TSEventC(TT_Key), m_u16KeyCode(u16KeyCode) {}

TSKeyEventC::~TSKeyEventC() = default;

uint16_t TSKeyEventC::GetKeyCode() { return m_u16KeyCode; }

TSEventC* TSKeyEventC::Clone() { return new TSKeyEventC(GetKeyCode()); }
