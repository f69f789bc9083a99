#pragma once
// The port map: <device root>/ports.conf binds each serial device name to a back end. A program
// reads it once at its start (LoadPortMap); every later open uses that copy, so a file changed,
// broken or removed while the program runs changes nothing until the next start. Without a copy
// for the current device root (tests), each SerialPort::Open reads the file.
//
// Syntax, one binding per line:
//     NAME KIND:TARGET
// NAME is a device name of letters and digits ending in ':' ("TTY2:"), matched without regard to
// case. KIND and TARGET:
//     tty:PATH   a serial device, set through termios (raw, one stop bit, no flow control)
//     pty:PATH   a pseudo-terminal; its other side is linked at PATH for a person or a peer
//                program, and the carrier is up while a program holds that side open
//     sim:NAME   an in-process line whose far end belongs to the simulator registered as NAME
//                (letters, digits, '-' and '_'; libdruv-sim.so registers board, gsm and
//                radio), or to a test (SimSerial.h)
// A PATH runs to the end of the line and may hold spaces; a relative PATH is taken from the
// device root. Blank lines and lines whose first non-blank character is '#' are ignored. Any
// other line, an unknown KIND, an empty TARGET or a name bound twice is an error: the map is
// refused as a whole, never partly used.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PORT_BACKEND { PORT_TTY, PORT_PTY, PORT_SIM };

struct PortBindingT {
    std::string sDeviceName;  // as written, with its ':'
    PORT_BACKEND eBackEnd = PORT_BACKEND::PORT_SIM;
    std::string sTarget;      // the host path (made absolute) or the simulator name
};

// The host path of the map: <device root>/ports.conf.
[[nodiscard]] std::string PortMapPath();
// Parses map text. Returns kSerialOpenOk, or kSerialOpenBadMap with sError naming the line
// ("ports.conf line 3: ...").
[[nodiscard]] int ParsePortMap(std::string_view sText, std::vector<PortBindingT>& vBindings, std::string& sError);
// The bindings: the copy LoadPortMap keeps for the current device root, else PortMapPath() read
// and parsed now. Returns kSerialOpenOk, kSerialOpenNoMap or kSerialOpenBadMap.
[[nodiscard]] int ReadPortMap(std::vector<PortBindingT>& vBindings, std::string& sError);
// Reads and parses PortMapPath() and keeps the outcome, a refusal included, as the copy that
// ReadPortMap returns while the device root stays the same. Returns as ReadPortMap.
[[nodiscard]] int LoadPortMap(std::string& sError);
// The binding of one device name in vBindings, or null.
[[nodiscard]] const PortBindingT* FindPortBinding(const std::vector<PortBindingT>& vBindings,
                                                  std::string_view sDeviceName);
// A binding as ports.conf writes it: "tty:/dev/ttyS1", "sim:board".
[[nodiscard]] std::string BindingText(const PortBindingT& stBinding);
// Writes the default map when ports.conf is missing: the GNSS board on "TTY2:" and "TTY4:"
// (sim:board), the GSM modem on "COM2:" (sim:gsm), the UHF radio on "TTY9:" (sim:radio), and
// "COM8:" and "TTY3:" as pseudo-terminals linked at <root>/dev/COM8 and <root>/dev/TTY3. Returns
// true when the file exists afterwards.
[[nodiscard]] bool WriteDefaultPortMap();

}  // namespace platform
