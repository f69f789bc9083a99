#pragma once
// The key actions as they act on the device: cues and the power-off pattern on the LEDs, the
// buzzer, the board commands, the work-mode switch queued as a CNF setting, the NTRIP
// connection, static recording, the card format and the factory reset. Runs on the key thread.

#include <functional>

#include "system/KeyHoldC.h"

class KeyDeviceActionsC final : public KeyActionsC {
public:
    // How the work-mode switch reaches the command queue: whether its consumer runs, and the push
    // (1 queued, 0 refused). The default is the process's command queue.
    struct CmdQueueT {
        std::function<bool()> fnConsumerRunning;
        std::function<int(const char*)> fnPush;
    };
    KeyDeviceActionsC();
    explicit KeyDeviceActionsC(CmdQueueT oQueue);

    [[nodiscard]] int WorkMode() override;
    [[nodiscard]] size_t LastZdaLength() override;
    void ShowCue(int nCue) override;
    void Beep(int nPattern) override;
    // "~~~send unlogall", three unlogall (200 ms apart), a beep, the power-off LED modes, 1000 ms,
    // the power-off pattern, then the platform's power-off request.
    void PowerOff() override;
    void Run(KEY_SELECTION eSelection) override;

    // The base/rover switch: refused while one is under way ("KeyMonitor: cnf setting\r\n"); with
    // no consumer running nothing is queued; otherwise gbCnfSetting is set and the CNF sentence of
    // the other mode queued; a refused push clears gbCnfSetting again.
    void SwitchWorkMode();

private:
    void ConnectNtrip();
    void FactoryReset();

    CmdQueueT m_oQueue;
};
