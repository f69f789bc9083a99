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
// The program reads nothing but its options (and the replay file) and runs until SIGINT or
// SIGTERM.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/GnssBoardSimC.h"
#include "sim/SerialPortLinkC.h"
#include "sim/SimProgramC.h"

namespace {

const char kHelp[] =
    "usage: gnss-board-sim (--pty PATH | --tty DEVICE) [--pty2 PATH | --tty2 DEVICE] [--replay FILE]\n"
    "                      [--fault silent|noisy|nolog] [--position LAT,LON,HEIGHT]\n"
    "                      [--velocity NORTH,EAST] [--baud RATE]\n"
    "The GNSS board simulator on one or two lines; it answers the board's commands and sends the\n"
    "logs asked for until SIGINT or SIGTERM.\n"
    "  --pty PATH                  the command port (board COM3): make a pseudo-terminal and link\n"
    "                              its other side at PATH (in a folder that exists)\n"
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

}  // namespace

int main(int argc, char** argv) {
    sim::SimProgramC oProgram("gnss-board-sim", kHelp);
    std::string sReplayFile;
    sim::BoardSettingsT stSettings;
    sim::BOARD_FAULT eFault = sim::BOARD_FAULT::FAULT_NONE;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            return oProgram.Help();
        }
        const bool bKnown = sArg == "--pty" || sArg == "--tty" || sArg == "--pty2" || sArg == "--tty2" ||
                            sArg == "--replay" || sArg == "--fault" || sArg == "--position" ||
                            sArg == "--velocity" || sArg == "--baud";
        if (!bKnown) {
            return oProgram.Refuse("unknown option " + sArg);
        }
        if (i + 1 >= argc) {
            return oProgram.Refuse(sArg + " needs a value");
        }
        const std::string sValue = argv[++i];
        const std::string sGiven = sArg + " " + sValue;
        if (sArg == "--pty" || sArg == "--tty" || sArg == "--pty2" || sArg == "--tty2") {
            if (!oProgram.AddLine(sArg.size() == 5 ? "TTY2:" : "TTY4:", sArg, sValue)) {
                return oProgram.Refuse(sGiven + ": that port is given twice");
            }
        } else if (sArg == "--replay") {
            sReplayFile = sValue;
        } else if (sArg == "--fault") {
            if (sValue == "silent") {
                eFault = sim::BOARD_FAULT::FAULT_SILENT;
            } else if (sValue == "noisy") {
                eFault = sim::BOARD_FAULT::FAULT_NOISY;
            } else if (sValue == "nolog") {
                eFault = sim::BOARD_FAULT::FAULT_NO_LOGS;
            } else {
                return oProgram.Refuse(sGiven + ": silent, noisy or nolog expected");
            }
        } else if (sArg == "--position") {
            double ad[3];
            if (!ParseList(sValue.c_str(), ad, 3)) {
                return oProgram.Refuse(sGiven + ": three numbers LAT,LON,HEIGHT expected");
            }
            stSettings.dLatDeg = ad[0];
            stSettings.dLonDeg = ad[1];
            stSettings.dHeightM = ad[2];
        } else if (sArg == "--velocity") {
            double ad[2];
            if (!ParseList(sValue.c_str(), ad, 2)) {
                return oProgram.Refuse(sGiven + ": two numbers NORTH,EAST expected");
            }
            stSettings.dNorthMps = ad[0];
            stSettings.dEastMps = ad[1];
        } else {
            char* pEnd = nullptr;
            const unsigned long nRate = std::strtoul(sValue.c_str(), &pEnd, 10);
            if (sValue.empty() || sValue[0] == '-' || *pEnd != '\0' || nRate == 0 || nRate > UINT32_MAX) {
                return oProgram.Refuse(sGiven + ": a rate in bits a second expected");
            }
            stSettings.nBaudRate = static_cast<uint32_t>(nRate);
        }
    }
    if (oProgram.Binding("TTY2:").empty()) {
        return oProgram.Refuse("--pty PATH or --tty DEVICE is needed");
    }

    sim::GnssBoardSimC oBoard(stSettings);
    if (!sReplayFile.empty()) {
        std::ifstream in(sReplayFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (!in || !oBoard.SetReplay(ss.str())) {
            std::fprintf(stderr, "gnss-board-sim: --replay %s: nothing to replay\n", sReplayFile.c_str());
            return 1;
        }
    }
    oBoard.SetFault(eFault);

    sim::SimProgramC::BlockEndSignals();
    if (!oProgram.OpenLines()) {
        return 1;
    }
    // The command port is board COM3, the correction port board COM1.
    (void)oBoard.AttachPort(3, std::make_unique<sim::SerialPortLinkC>(oProgram.TakePort("TTY2:")));
    if (std::unique_ptr<platform::SerialPort> pCorrection = oProgram.TakePort("TTY4:")) {
        (void)oBoard.AttachPort(1, std::make_unique<sim::SerialPortLinkC>(std::move(pCorrection)));
    }
    if (!oBoard.Start()) {
        std::fprintf(stderr, "gnss-board-sim: cannot start the board\n");
        return 1;
    }
    const std::string sCorrection = oProgram.Binding("TTY4:");
    std::printf("gnss-board-sim: command port %s%s%s\n", oProgram.Binding("TTY2:").c_str(),
                sCorrection.empty() ? "" : ", correction port ", sCorrection.c_str());
    std::fflush(stdout);
    sim::SimProgramC::WaitForEndSignal();
    oBoard.Stop();
    return 0;
}
