/*
 * Holds the exact text expected on the profiler's standard output, one string for each outcome.
 * Tests compare whole output with these strings, so spelling, trailing blanks, tabs and CRLF pairs
 * all count. Edit a string only together with the program text it mirrors.
 */
#pragma once
// What the profiler prints, written out here on its own, so that a fault in the
// program's text tables cannot cancel out against the tests.

#include <string>

namespace profilertest {

// Adjacent literals join into one string with nothing between them, so each line break has to be
// written out as \r\n.
inline const std::string kHelp =
    "--------Description of the Tool Profile (V 1.1):--------------"
    "\r\n\r\n"
    "  This can be used to start or stop the profiler\r\n"
    "  on windows ce platforms. Make shure that the \r\n"
    "  profiler is included in the windows ce kernel and \r\n"
    "  the standard output is in a serial port.\r\n"
    "\r\n"
    "Parameters:\r\n\r\n"
    "  -h                  shows this help screen\r\n"
    "\r\n  -start              start the profiling\r\n"
    "\r\n  -stop               stop the profiling\r\n"
    "\r\n  -i [interval]       profiling interval in micro secs (should be a prime number). \r\n"
    "                      optional parameter, default is 211. \r\n"
    "\r\n  -auto [time]        performs a profiling and stops automaticly\r\n"
    "                      time: optional parameter (in ms), default is 10s\r\n"
    "\r\n  -mode\t[m/s/k/l]\t  mode of profiling \r\n"
    "                      m = monte carlo, s = system call, k = kernel call \r\n"
    "                      k = kernel call, l = perfalyzer mode\r\n"
    "                      optional paremeter, default is monte carlo \r\n"
    "\r\n\r\n"
    "---------------------help end------------------------\r\n";

// Built from kHelp at start-up, so kHelp has to stay above it to be initialized first.
inline const std::string kParameterError = "\r\nError in parameter list\r\n" + kHelp;
inline const std::string kFlushToolFailed =
    "Error: could not start logging service. \r\ncould not start the perfalyzer\r\n";
inline const std::string kPerfalyzer = "perfalyzer mode: log file stored in SD Card\\CeLog.clg\r\n";
inline const std::string kOpenFailed =
    "Error: opening Log process for killing. \r\n Error: Could not stop the logging process\r\n";
// Also the tail of kOpenFailed, so a substring search would match both failures; only comparing
// the whole output tells them apart.
inline const std::string kTerminateFailed = " Error: Could not stop the logging process\r\n";

}  // namespace profilertest
