// uhf-radio-sim: the UHF radio modem simulator on a pseudo-terminal or a real serial device, for
// the library in another process (its ports.conf binds "TTY9:" to the device as a tty) or for a
// person with a terminal program.
//
//   uhf-radio-sim (--pty PATH | --tty DEVICE)
//
// --pty makes a pseudo-terminal and links its other side at PATH; --tty opens a serial device.
// The radio is powered from the start, in data mode, and takes every rate as understood. The
// program reads nothing but its options and runs until SIGINT or SIGTERM.

#include <cstdio>
#include <memory>
#include <string>

#include "sim/SerialPortLinkC.h"
#include "sim/SimProgramC.h"
#include "sim/UhfRadioSimC.h"

namespace {

const char kHelp[] =
    "usage: uhf-radio-sim (--pty PATH | --tty DEVICE)\n"
    "The UHF radio modem simulator on a line, powered from the start in data mode; \"+++\" then\n"
    "a second's pause enters its command mode. It runs until SIGINT or SIGTERM.\n"
    "  --pty PATH    make a pseudo-terminal and link its other side at PATH (in a folder that\n"
    "                exists)\n"
    "  --tty DEVICE  use the serial device DEVICE\n"
    "  --help        this text\n";

}  // namespace

int main(int argc, char** argv) {
    sim::SimProgramC oProgram("uhf-radio-sim", kHelp);
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            return oProgram.Help();
        }
        if (sArg != "--pty" && sArg != "--tty") {
            return oProgram.Refuse("unknown option " + sArg);
        }
        if (i + 1 >= argc) {
            return oProgram.Refuse(sArg + " needs a path");
        }
        if (!oProgram.AddLine("TTY9:", sArg, argv[++i])) {
            return oProgram.Refuse("one --pty or --tty only");
        }
    }
    if (oProgram.Binding("TTY9:").empty()) {
        return oProgram.Refuse("--pty PATH or --tty DEVICE is needed");
    }
    sim::SimProgramC::BlockEndSignals();
    if (!oProgram.OpenLines()) {
        return 1;
    }
    sim::RadioSettingsT stSettings;
    stSettings.bFollowModulePower = false;
    sim::UhfRadioSimC oRadio(stSettings);
    (void)oRadio.AttachLink(std::make_unique<sim::SerialPortLinkC>(oProgram.TakePort("TTY9:")));
    if (!oRadio.Start()) {
        std::fprintf(stderr, "uhf-radio-sim: cannot start the radio\n");
        return 1;
    }
    std::printf("uhf-radio-sim: radio line %s\n", oProgram.Binding("TTY9:").c_str());
    std::fflush(stdout);
    sim::SimProgramC::WaitForEndSignal();
    oRadio.Stop();
    return 0;
}
