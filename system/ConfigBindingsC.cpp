/*
 * Forwards each call from the device services and log parsers to the singleton that owns the
 * value, at the moment it is made, so nothing is cached here and a changed setting shows on the
 * next call.
 */
#include "system/ConfigBindingsC.h"

#include "SystemUtility/SystemUtilityC.h"
#include "store/ConfigDatabaseC.h"
#include "remote/StaticHandlerC.h"
#include "system/DisplayMgr.h"

void ConfigBindingsC::Install() {
    // Created on the first call only; a repeated Install binds the same object again.
    static ConfigBindingsC* s_pBindings = new ConfigBindingsC();  // lives until the process ends
    SystemUtilityC::getInstance()->SetWorkModeSource(s_pBindings);
    GnssEnvironmentC::Bind(s_pBindings);
}

int ConfigBindingsC::getWorkMode() { return ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode(); }

double ConfigBindingsC::PhaseCenterHeight() const {
    return ConfigDatabaseC::getInstance()->getGeneralConfig().getPhaseCenterHeight();
}

void ConfigBindingsC::SetPosLed(int32_t nMode) {
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_POS, static_cast<uint32_t>(nMode));
}

bool ConfigBindingsC::IsRecording() const { return StaticHandlerC::GetInstance()->IsRecording(); }
