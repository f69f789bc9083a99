// gnss-board-sim: the GNSS board simulator on a pseudo-terminal or a real serial device, for the
// library in another process (its ports.conf binds "TTY2:" to the device as a tty) or for a
// person with a terminal program.
//
//   gnss-board-sim (--pty PATH | --tty DEVICE) [--pty2 PATH | --tty2 DEVICE] [--replay FILE]
//                  [--fault silent|noisy|nolog] [--position LAT,LON,HEIGHT]
//                  [--velocity NORTH,EAST] [--baud RATE]
//
// --pty makes a pseudo-terminal and links its other side at PATH; --tty opens a serial device.
// The first names the command port (board COM3), the second the correction port (board COM1).
// The program runs until SIGINT or SIGTERM.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/DevicePath.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "sim/GnssBoardSimC.h"
#include "sim/SerialPortLinkC.h"

namespace {

const char kHelp[] =
    "usage: gnss-board-sim (--pty PATH | --tty DEVICE) [--pty2 PATH | --tty2 DEVICE] [--replay FILE]\n"
    "                      [--fault silent|noisy|nolog] [--position LAT,LON,HEIGHT]\n"
    "                      [--velocity NORTH,EAST] [--baud RATE]\n"
    "The GNSS board simulator on one or two lines; it answers the board's commands and sends the\n"
    "logs asked for until SIGINT or SIGTERM.\n"
    "  --pty PATH                  the command port (board COM3): make a pseudo-terminal and link\n"
    "                              its other side at PATH\n"
    "  --tty DEVICE                the command port on the serial device DEVICE\n"
    "  --pty2 PATH                 the correction port (board COM1) on a pseudo-terminal at PATH\n"
    "  --tty2 DEVICE               the correction port on the serial device DEVICE\n"
    "  --replay FILE               send the recorded board output in FILE instead of its own\n"
    "  --fault silent|noisy|nolog  silent: answer nothing; noisy: a line of junk after each line\n"
    "                              or frame; nolog: answer commands but send no log\n"
    "  --position LAT,LON,HEIGHT   the starting position, degrees and metres\n"
    "  --velocity NORTH,EAST       its movement, metres a second\n"
    "  --baud RATE                 every port's rate at power-up (default 115200)\n"
    "  --help                      this text\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

bool ParseList(const char* psz, double* pd, int n) {
    std::string s(psz);
    for (int i = 0; i < n; ++i) {
        const size_t nComma = s.find(',');
        if ((nComma == std::string::npos) != (i == n - 1)) {
            return false;
        }
        char* pEnd = nullptr;
        const std::string sPart = s.substr(0, nComma);
        pd[i] = std::strtod(sPart.c_str(), &pEnd);
        if (sPart.empty() || *pEnd != '\0') {
            return false;
        }
        s.erase(0, nComma == std::string::npos ? s.size() : nComma + 1);
    }
    return true;
}

std::string Binding(const std::string& sKind, const std::string& sPath) {
    return sKind + ":" + std::filesystem::absolute(sPath).string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string sCommand, sCorrection, sReplayFile;
    sim::BoardSettingsT stSettings;
    sim::BOARD_FAULT eFault = sim::BOARD_FAULT::FAULT_NONE;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* pszValue = argv[++i];
        if (sArg == "--pty" || sArg == "--tty") {
            sCommand = Binding(sArg.substr(2), pszValue);
        } else if (sArg == "--pty2" || sArg == "--tty2") {
            sCorrection = Binding(sArg.substr(2, 3), pszValue);
        } else if (sArg == "--replay") {
            sReplayFile = pszValue;
        } else if (sArg == "--fault") {
            const std::string s = pszValue;
            if (s == "silent") {
                eFault = sim::BOARD_FAULT::FAULT_SILENT;
            } else if (s == "noisy") {
                eFault = sim::BOARD_FAULT::FAULT_NOISY;
            } else if (s == "nolog") {
                eFault = sim::BOARD_FAULT::FAULT_NO_LOGS;
            } else {
                return Usage();
            }
        } else if (sArg == "--position") {
            double ad[3];
            if (!ParseList(pszValue, ad, 3)) {
                return Usage();
            }
            stSettings.dLatDeg = ad[0];
            stSettings.dLonDeg = ad[1];
            stSettings.dHeightM = ad[2];
        } else if (sArg == "--velocity") {
            double ad[2];
            if (!ParseList(pszValue, ad, 2)) {
                return Usage();
            }
            stSettings.dNorthMps = ad[0];
            stSettings.dEastMps = ad[1];
        } else if (sArg == "--baud") {
            stSettings.nBaudRate = static_cast<uint32_t>(std::strtoul(pszValue, nullptr, 10));
        } else {
            return Usage();
        }
    }
    if (sCommand.empty()) {
        return Usage();
    }

    sim::GnssBoardSimC oBoard(stSettings);
    if (!sReplayFile.empty()) {
        std::ifstream in(sReplayFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (!in || !oBoard.SetReplay(ss.str())) {
            std::fprintf(stderr, "gnss-board-sim: nothing to replay in %s\n", sReplayFile.c_str());
            return 1;
        }
    }
    oBoard.SetFault(eFault);

    // The ports are bound through a port map of our own in a private device root.
    char acRoot[] = "/tmp/gnss-board-sim.XXXXXX";
    if (::mkdtemp(acRoot) == nullptr) {
        std::perror("gnss-board-sim: mkdtemp");
        return 1;
    }
    platform::SetDeviceRoot(acRoot);
    {
        std::ofstream out(std::string(acRoot) + "/ports.conf");
        out << "TTY2: " << sCommand << "\n";
        if (!sCorrection.empty()) {
            out << "TTY4: " << sCorrection << "\n";
        }
    }
    // Read once: the program's lines open from this copy.
    std::string sMapError;
    if (platform::LoadPortMap(sMapError) != platform::kSerialOpenOk) {
        std::fprintf(stderr, "gnss-board-sim: %s\n", sMapError.c_str());
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    int nResult = 0;
    for (const auto& [pszName, nCom, sBinding] :
         {std::tuple<const char*, int, std::string>{"TTY2:", 3, sCommand}, {"TTY4:", 1, sCorrection}}) {
        if (sBinding.empty()) {
            continue;
        }
        std::unique_ptr<platform::SerialPort> pPort = platform::SerialPort::Open(pszName, &nResult);
        if (pPort == nullptr) {
            std::fprintf(stderr, "gnss-board-sim: cannot open %s (%d)\n", sBinding.c_str(), nResult);
            std::filesystem::remove_all(acRoot);
            return 1;
        }
        (void)oBoard.AttachPort(nCom, std::make_unique<sim::SerialPortLinkC>(std::move(pPort)));
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!oBoard.Start()) {
        std::fprintf(stderr, "gnss-board-sim: cannot start the board\n");
        std::filesystem::remove_all(acRoot);
        return 1;
    }
    std::printf("gnss-board-sim: command port %s%s%s\n", sCommand.c_str(), sCorrection.empty() ? "" : ", correction port ",
                sCorrection.c_str());
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&set, &nSignal);
    oBoard.Stop();
    std::filesystem::remove_all(acRoot);
    return 0;
}
