#pragma once
// What the three simulator programs (gnss-board-sim, gsm-modem-sim, uhf-radio-sim) share: their
// refusal of a bad argument, their lines from "--pty PATH" and "--tty DEVICE", and their wait for
// SIGINT or SIGTERM. Used on the program's main thread only.
//
// The platform opens a serial port by device name through a port map, so the program writes a
// map of its own binding its device names to the options' paths into a scratch folder under
// TMPDIR, reads it once and removes the folder before the ports are used: the program reads no
// ports.conf of the user's and leaves nothing behind.

#include <map>
#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace sim {

class SimProgramC {
public:
    // pszName: the program's name, which begins each of its lines; pszHelp: its help text.
    SimProgramC(const char* pszName, const char* pszHelp);
    ~SimProgramC() = default;
    SimProgramC(const SimProgramC&) = delete;
    SimProgramC& operator=(const SimProgramC&) = delete;

    // The help on standard output; returns 0, the exit code of --help.
    int Help() const;
    // One line on standard error naming what is wrong with the arguments ("--fault bogus: ..."),
    // then the help; returns 2, the exit code of a bad argument.
    int Refuse(const std::string& sWhy) const;

    // Adds a line for the device name sDeviceName ("TTY9:") from the option sOption as the user
    // gave it ("--pty", "--tty2", ...) with its value. A pty option makes a pseudo-terminal whose
    // other side is linked at the value (in a folder that must exist; none is created); a tty
    // option opens the serial device of that path. False when the device name already has one.
    bool AddLine(const std::string& sDeviceName, const std::string& sOption, const std::string& sValue);
    // The binding of a line added, for the program's own lines ("pty:/tmp/radio"); "" when none.
    [[nodiscard]] std::string Binding(const std::string& sDeviceName) const;

    // Blocks SIGINT and SIGTERM in this thread and in every thread started afterwards (the
    // ports' and the simulator's), so that WaitForEndSignal takes them. Call it first.
    static void BlockEndSignals();
    // Opens every line added. False after one line on standard error per failure, naming the
    // option, its value and the reason in words ("--tty /dev/ttyNOPE: No such file or directory").
    [[nodiscard]] bool OpenLines();
    // The open port of a line, handed over once; null when it has none.
    [[nodiscard]] std::unique_ptr<platform::SerialPort> TakePort(const std::string& sDeviceName);
    // Waits for SIGINT or SIGTERM.
    static void WaitForEndSignal();

private:
    struct LineT {
        std::string sOption;   // as given: "--pty"
        std::string sValue;    // as given: "/tmp/radio"
        std::string sBinding;  // as the port map takes it: "pty:/tmp/radio" (absolute)
        std::unique_ptr<platform::SerialPort> pPort;
    };

    // Writes the map into a fresh scratch folder, reads it and removes the folder; false after
    // a line on standard error.
    [[nodiscard]] bool LoadScratchMap();

    const std::string m_sName;
    const char* const m_pszHelp;
    std::map<std::string, LineT> m_mapLines;  // by device name
};

}  // namespace sim
