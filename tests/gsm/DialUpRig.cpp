#include "DialUpRig.h"

#include "links/RasDialerMgr.h"
#include "sim/GsmModemSimC.h"
#include "sim/GsmStarter.h"
#include "system/SwitchC.h"

namespace gsmtest {

bool BringUpDialUp(const std::function<void(const std::function<void()>&)>& fnRun) {
    bool bUp = false;
    fnRun([&bUp] {
        SwitchC* pSwitch = SwitchC::getInstance();
        // With the module on, the dialer dials at once, without the power-up pause and the
        // registration polls.
        bUp = pSwitch->Init() && pSwitch->switchONGSM() && RasDialerMgr::Instance()->Init() &&
              RasDialerMgr::Instance()->Dialer(L"");
    });
    return bUp;
}

sim::GsmModemSimC& Modem() { return sim::BuiltInGsmModem(); }

}  // namespace gsmtest
