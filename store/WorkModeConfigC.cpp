#include "store/WorkModeConfigC.h"

WorkModeConfigC::WorkModeConfigC(DBMgrC* pDB, int32_t nWorkMode)
    : m_oRtk(pDB, nWorkMode), m_oNet(pDB, nWorkMode), m_oRadio(pDB, nWorkMode), m_nWorkMode(nWorkMode) {}

int WorkModeConfigC::load() {
    int nResult = m_oRtk.load();
    nResult &= m_oRadio.load();
    nResult &= m_oNet.load();
    return nResult;
}

int WorkModeConfigC::reset() {
    (void)m_oRtk.reset();  // failures are printed; the radio save's result stands for the group
    (void)m_oNet.reset();
    return m_oRadio.reset();
}
