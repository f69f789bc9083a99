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
// powered from the start. The program runs until SIGINT or SIGTERM.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/DevicePath.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "sim/GsmModemSimC.h"
#include "sim/SerialPortLinkC.h"

namespace {

const char kHelp[] =
    "usage: gsm-modem-sim [--searching N] [--roaming] [--echo-crlf] [--bare-revision] (--pty PATH | --tty DEVICE)\n"
    "The GSM modem simulator on a line, powered from the start; it answers AT commands until\n"
    "SIGINT or SIGTERM.\n"
    "  --pty PATH       make a pseudo-terminal and link its other side at PATH\n"
    "  --tty DEVICE     use the serial device DEVICE\n"
    "  --searching N    answer the first N registration polls (AT+CREG?) with 2, searching\n"
    "                   (0 to 1000; default 0)\n"
    "  --roaming        after them, registered roaming (5) instead of registered at home (1)\n"
    "  --echo-crlf      echo a command's CR as CR LF and leave the answer's first CR LF out\n"
    "  --bare-revision  answer AT+CGMR with the revision alone, without \"+CGMR: \"\n"
    "  --help           this text\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::GsmSettingsT stSettings;
    stSettings.bFollowModulePower = false;
    int nSearching = 0;
    bool bRoaming = false;
    std::string sBinding;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (sArg == "--searching" && i + 1 < argc) {
            char* pEnd = nullptr;
            const long n = std::strtol(argv[++i], &pEnd, 10);
            if (*pEnd != '\0' || n < 0 || n > 1000) {
                return Usage();
            }
            nSearching = static_cast<int>(n);
        } else if (sArg == "--roaming") {
            bRoaming = true;
        } else if (sArg == "--echo-crlf") {
            stSettings.eEcho = sim::GSM_ECHO::ECHO_CR_LF;
        } else if (sArg == "--bare-revision") {
            stSettings.bRevisionPrefixed = false;
        } else if ((sArg == "--pty" || sArg == "--tty") && i + 1 < argc && sBinding.empty()) {
            sBinding = sArg.substr(2) + ":" + std::filesystem::absolute(argv[++i]).string();
        } else {
            return Usage();
        }
    }
    if (sBinding.empty()) {
        return Usage();
    }
    stSettings.vRegistration.assign(static_cast<size_t>(nSearching), 2);
    stSettings.vRegistration.push_back(bRoaming ? 5 : 1);

    // The port is bound through a port map of our own in a private device root.
    char acRoot[] = "/tmp/gsm-modem-sim.XXXXXX";
    if (::mkdtemp(acRoot) == nullptr) {
        std::perror("gsm-modem-sim: mkdtemp");
        return 1;
    }
    platform::SetDeviceRoot(acRoot);
    std::ofstream(std::string(acRoot) + "/ports.conf") << "COM2: " << sBinding << "\n";
    // Read once: the program's lines open from this copy.
    std::string sMapError;
    if (platform::LoadPortMap(sMapError) != platform::kSerialOpenOk) {
        std::fprintf(stderr, "gsm-modem-sim: %s\n", sMapError.c_str());
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    int nResult = 0;
    std::unique_ptr<platform::SerialPort> pPort = platform::SerialPort::Open("COM2:", &nResult);
    if (pPort == nullptr) {
        std::fprintf(stderr, "gsm-modem-sim: cannot open %s (%d)\n", sBinding.c_str(), nResult);
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    sim::GsmModemSimC oModem(stSettings);
    (void)oModem.AttachLink(std::make_unique<sim::SerialPortLinkC>(std::move(pPort)));

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!oModem.Start()) {
        std::fprintf(stderr, "gsm-modem-sim: cannot start the modem\n");
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    std::printf("gsm-modem-sim: modem line %s\n", sBinding.c_str());
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&set, &nSignal);
    oModem.Stop();
    std::filesystem::remove_all(acRoot);
    return 0;
}
