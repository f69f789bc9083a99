// uhf-radio-sim: the UHF radio modem simulator on a pseudo-terminal or a real serial device, for
// the library in another process (its ports.conf binds "TTY9:" to the device as a tty) or for a
// person with a terminal program.
//
//   uhf-radio-sim (--pty PATH | --tty DEVICE)
//
// --pty makes a pseudo-terminal and links its other side at PATH; --tty opens a serial device.
// The radio is powered from the start, in data mode, and takes every rate as understood. The
// program runs until SIGINT or SIGTERM.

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
#include "sim/SerialPortLinkC.h"
#include "sim/UhfRadioSimC.h"

namespace {

const char kHelp[] =
    "usage: uhf-radio-sim (--pty PATH | --tty DEVICE)\n"
    "The UHF radio modem simulator on a line, powered from the start in data mode; \"+++\" then\n"
    "a second's pause enters its command mode. It runs until SIGINT or SIGTERM.\n"
    "  --pty PATH    make a pseudo-terminal and link its other side at PATH\n"
    "  --tty DEVICE  use the serial device DEVICE\n"
    "  --help        this text\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 3 || (std::string(argv[1]) != "--pty" && std::string(argv[1]) != "--tty")) {
        return Usage();
    }
    const std::string sBinding = std::string(argv[1]).substr(2) + ":" + std::filesystem::absolute(argv[2]).string();

    // The port is bound through a port map of our own in a private device root.
    char acRoot[] = "/tmp/uhf-radio-sim.XXXXXX";
    if (::mkdtemp(acRoot) == nullptr) {
        std::perror("uhf-radio-sim: mkdtemp");
        return 1;
    }
    platform::SetDeviceRoot(acRoot);
    std::ofstream(std::string(acRoot) + "/ports.conf") << "TTY9: " << sBinding << "\n";
    // Read once: the program's lines open from this copy.
    std::string sMapError;
    if (platform::LoadPortMap(sMapError) != platform::kSerialOpenOk) {
        std::fprintf(stderr, "uhf-radio-sim: %s\n", sMapError.c_str());
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    int nResult = 0;
    std::unique_ptr<platform::SerialPort> pPort = platform::SerialPort::Open("TTY9:", &nResult);
    if (pPort == nullptr) {
        std::fprintf(stderr, "uhf-radio-sim: cannot open %s (%d)\n", sBinding.c_str(), nResult);
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    sim::RadioSettingsT stSettings;
    stSettings.bFollowModulePower = false;
    sim::UhfRadioSimC oRadio(stSettings);
    (void)oRadio.AttachLink(std::make_unique<sim::SerialPortLinkC>(std::move(pPort)));

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!oRadio.Start()) {
        std::fprintf(stderr, "uhf-radio-sim: cannot start the radio\n");
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    std::printf("uhf-radio-sim: radio line %s\n", sBinding.c_str());
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&set, &nSignal);
    oRadio.Stop();
    std::filesystem::remove_all(acRoot);
    return 0;
}
