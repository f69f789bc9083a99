// gsm-modem-sim: the GSM modem simulator on a pseudo-terminal or a real serial device, for the
// library in another process (its ports.conf binds "COM2:" to the device as a tty) or for a
// person with a terminal program. It answers the AT commands on the line; data calls go through
// the dial-up channel of an in-process modem only, so a library in another process cannot dial.
//
//   gsm-modem-sim [--searching N] [--roaming] [--echo-crlf] [--bare-revision] (--pty PATH | --tty DEVICE)
//
// --pty makes a pseudo-terminal and links its other side at PATH; --tty opens a serial device.
// --searching N answers the first N registration polls with "searching" (2), then registered at
// home (1), or roaming (5) with --roaming. --echo-crlf echoes a command's CR as CR LF and leaves
// the answer's first CR LF out; --bare-revision answers AT+CGMR without "+CGMR: ". The modem is
// powered from the start. The program reads nothing but its options and runs until SIGINT or
// SIGTERM.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/GsmModemSimC.h"
#include "sim/SerialPortLinkC.h"
#include "sim/SimProgramC.h"

namespace {

const char kHelp[] =
    "usage: gsm-modem-sim [--searching N] [--roaming] [--echo-crlf] [--bare-revision] (--pty PATH | --tty DEVICE)\n"
    "The GSM modem simulator on a line, powered from the start; it answers AT commands until\n"
    "SIGINT or SIGTERM.\n"
    "  --pty PATH       make a pseudo-terminal and link its other side at PATH (in a folder\n"
    "                   that exists)\n"
    "  --tty DEVICE     use the serial device DEVICE\n"
    "  --searching N    answer the first N registration polls (AT+CREG?) with 2, searching\n"
    "                   (0 to 1000; default 0)\n"
    "  --roaming        after them, registered roaming (5) instead of registered at home (1)\n"
    "  --echo-crlf      echo a command's CR as CR LF and leave the answer's first CR LF out\n"
    "  --bare-revision  answer AT+CGMR with the revision alone, without \"+CGMR: \"\n"
    "  --help           this text\n";

}  // namespace

int main(int argc, char** argv) {
    sim::SimProgramC oProgram("gsm-modem-sim", kHelp);
    sim::GsmSettingsT stSettings;
    stSettings.bFollowModulePower = false;
    int nSearching = 0;
    bool bRoaming = false;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            return oProgram.Help();
        }
        const bool bValued = sArg == "--searching" || sArg == "--pty" || sArg == "--tty";
        if (bValued && i + 1 >= argc) {
            return oProgram.Refuse(sArg + (sArg == "--searching" ? " needs a number" : " needs a path"));
        }
        if (sArg == "--searching") {
            const std::string sValue = argv[++i];
            char* pEnd = nullptr;
            const long n = std::strtol(sValue.c_str(), &pEnd, 10);
            if (sValue.empty() || *pEnd != '\0' || n < 0 || n > 1000) {
                return oProgram.Refuse("--searching " + sValue + ": a whole number from 0 to 1000 expected");
            }
            nSearching = static_cast<int>(n);
        } else if (sArg == "--roaming") {
            bRoaming = true;
        } else if (sArg == "--echo-crlf") {
            stSettings.eEcho = sim::GSM_ECHO::ECHO_CR_LF;
        } else if (sArg == "--bare-revision") {
            stSettings.bRevisionPrefixed = false;
        } else if (sArg == "--pty" || sArg == "--tty") {
            if (!oProgram.AddLine("COM2:", sArg, argv[++i])) {
                return oProgram.Refuse("one --pty or --tty only");
            }
        } else {
            return oProgram.Refuse("unknown option " + sArg);
        }
    }
    if (oProgram.Binding("COM2:").empty()) {
        return oProgram.Refuse("--pty PATH or --tty DEVICE is needed");
    }
    stSettings.vRegistration.assign(static_cast<size_t>(nSearching), 2);
    stSettings.vRegistration.push_back(bRoaming ? 5 : 1);

    sim::SimProgramC::BlockEndSignals();
    if (!oProgram.OpenLines()) {
        return 1;
    }
    sim::GsmModemSimC oModem(stSettings);
    (void)oModem.AttachLink(std::make_unique<sim::SerialPortLinkC>(oProgram.TakePort("COM2:")));
    if (!oModem.Start()) {
        std::fprintf(stderr, "gsm-modem-sim: cannot start the modem\n");
        return 1;
    }
    std::printf("gsm-modem-sim: modem line %s\n", oProgram.Binding("COM2:").c_str());
    std::fflush(stdout);
    sim::SimProgramC::WaitForEndSignal();
    oModem.Stop();
    return 0;
}
