/*
 * Turns one command line into a profiler action and an exit code. Run splits the line into the
 * option table, picks the action, checks the interval, time and mode, and only then calls the
 * profiler through m_oCalls, so a refused value leaves profiling untouched. The "l" mode has an
 * effect earlier: its flush tool starts during the checks. m_bFlushToolStarted and m_oFlushTool
 * carry that start to EndFlushTool within the same run.
 */
#include "ProfilerC.h"

#include <climits>
#include <cstdint>

namespace {
constexpr std::wstring_view kFlushToolPath = L"\\Windows\\celogflush.exe";
constexpr std::wstring_view kFlushToolArgs = L"-z 0";

// Each entry is one fprintf of the help text, in order.
constexpr const char* kHelpText[] = {
    "--------Description of the Tool Profile (V 1.1):--------------",
    "\r\n",
    "\r\n",
    "  This can be used to start or stop the profiler\r\n",
    "  on windows ce platforms. Make shure that the \r\n",
    "  profiler is included in the windows ce kernel and \r\n",
    "  the standard output is in a serial port.\r\n",
    "\r\n",
    "Parameters:",
    "\r\n",
    "\r\n",
    "  -h                  shows this help screen\r\n",
    "\r\n",
    "  -start              start the profiling\r\n",
    "\r\n",
    "  -stop               stop the profiling\r\n",
    "\r\n",
    "  -i [interval]       profiling interval in micro secs (should be a prime number). \r\n",
    "                      optional parameter, default is 211. \r\n",
    "\r\n",
    "  -auto [time]        performs a profiling and stops automaticly\r\n",
    "                      time: optional parameter (in ms), default is 10s\r\n",
    "\r\n",
    "  -mode\t[m/s/k/l]\t  mode of profiling \r\n",
    "                      m = monte carlo, s = system call, k = kernel call \r\n",
    "                      k = kernel call, l = perfalyzer mode\r\n",
    "                      optional paremeter, default is monte carlo \r\n",
    "\r\n",
    "\r\n",
    "---------------------help end------------------------\r\n",
};
}  // namespace

// Parsing stops at the first character that is not a digit, without an error: "97x" gives 97 and
// "x" gives 0, which Run then refuses as an interval but accepts as a time.
int ProfilerC::Atoi(std::string_view sText) {
    size_t i = 0;
    while (i < sText.size() && (sText[i] == ' ' || (sText[i] >= '\t' && sText[i] <= '\r'))) {
        ++i;
    }
    bool bNegative = false;
    if (i < sText.size() && (sText[i] == '+' || sText[i] == '-')) {
        bNegative = sText[i] == '-';
        ++i;
    }
    int64_t nValue = 0;
    for (; i < sText.size() && sText[i] >= '0' && sText[i] <= '9'; ++i) {
        nValue = nValue * 10 + (sText[i] - '0');
        // The cap is one above INT_MAX because INT_MIN has that magnitude: 2147483648. From there
        // the next step reaches at most 21474836489, which 64 bits hold easily, so a text of any
        // length cannot overflow.
        if (nValue > static_cast<int64_t>(INT_MAX) + 1) {
            nValue = static_cast<int64_t>(INT_MAX) + 1;  // keeps going without overflow
        }
    }
    if (bNegative) {
        nValue = -nValue;
    }
    // A capped value is 2147483648: positive it becomes INT_MAX here, negated it is exactly
    // INT_MIN and passes unchanged.
    if (nValue > INT_MAX) {
        return INT_MAX;
    }
    return nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue);
}

// The text goes through "%s", so a percent sign in a message is printed and not taken as a format.
void ProfilerC::Print(const char* pszText) { std::fprintf(m_pOut, "%s", pszText); }

void ProfilerC::PrintHelp() {
    for (const char* psz : kHelpText) {
        Print(psz);
    }
}

void ProfilerC::PrintParameterError() {
    Print("\r\n");
    Print("Error in parameter list\r\n");
    PrintHelp();
}

bool ProfilerC::StartFlushTool() {
    if (!m_oCalls.StartProgram(kFlushToolPath, kFlushToolArgs, m_oFlushTool)) {
        return false;
    }
    // Set only after a successful start, because EndFlushTool relies on the process id that the
    // start filled in.
    m_bFlushToolStarted = true;
    return true;
}

// Ends only a tool that this run started, found again by its process id. A failure is printed but
// does not change the exit code of Run.
void ProfilerC::EndFlushTool() {
    if (!m_bFlushToolStarted) {
        return;
    }
    if (!m_oCalls.OpenProgram(m_oFlushTool.nProcessId)) {
        Print("Error: opening Log process for killing. \r\n");
        Print(" Error: Could not stop the logging process\r\n");
        return;
    }
    if (m_oCalls.TerminateProgram(0) != 1) {
        Print(" Error: Could not stop the logging process\r\n");
    }
    // Reached after a failed termination too, so an opened process is released either way.
    m_oCalls.CloseProgram();
}

int ProfilerC::Run(std::wstring_view sCommandLine) {
    // Cleared so that a second Run on the same object does not act on the tool of an earlier one.
    m_bFlushToolStarted = false;
    m_oArgs.Split(sCommandLine);

    // Help does not end the run: "-h -start" prints the text and then starts profiling.
    if (m_oArgs.Has("-h")) {
        PrintHelp();
    }

    // With several actions on the line, start wins over stop and stop over auto, whatever their
    // order in the text.
    ACTION eAction = ACTION_NONE;
    if (m_oArgs.Has("-start") || m_oArgs.Has("-Start") || m_oArgs.Has("-START")) {
        eAction = ACTION_START;
    } else if (m_oArgs.Has("-stop") || m_oArgs.Has("-Stop") || m_oArgs.Has("-STOP")) {
        eAction = ACTION_STOP;
    } else if (m_oArgs.Has("-auto") || m_oArgs.Has("-Auto") || m_oArgs.Has("-AUTO")) {
        eAction = ACTION_AUTO;
    }
    if (eAction == ACTION_NONE) {
        PrintHelp();
        return kExitNoAction;
    }

    // Values below the range would become huge unsigned intervals and durations: refused.
    uint32_t nIntervalUs = kDefaultIntervalUs;
    // The value counts only when there is exactly one: "-i" alone or "-i 97 101" keeps the default
    // 211, while "-i 0" ends the run with kExitBadValue.
    if (const auto* pValues = m_oArgs.Values("-i"); pValues != nullptr && pValues->size() == 1) {
        const int n = Atoi(pValues->front());
        if (n < 1) {
            PrintParameterError();
            return kExitBadValue;
        }
        nIntervalUs = static_cast<uint32_t>(n);
    }
    uint32_t nAutoMs = kDefaultAutoMs;
    if (const auto* pValues = m_oArgs.Values("-auto"); pValues != nullptr && pValues->size() == 1) {
        const int n = Atoi(pValues->front());
        // Zero is allowed and means no wait between start and stop. The check also applies when
        // another action won: "-start -auto -5" is refused.
        if (n < 0) {
            PrintParameterError();
            return kExitBadValue;
        }
        nAutoMs = static_cast<uint32_t>(n);
    }

    uint32_t nMode = kModeMonteCarlo;
    // Stricter than "-i": once "-mode" is given, it needs exactly one value, and no default stands
    // in for a missing one.
    if (const auto* pValues = m_oArgs.Values("-mode"); pValues != nullptr) {
        if (pValues->size() != 1) {
            PrintHelp();
            return kExitModeValues;
        }
        const std::string& sMode = pValues->front();
        if (sMode == "m") {
            nMode = kModeMonteCarlo;
        } else if (sMode == "s") {
            nMode = kModeSystemCall;
        } else if (sMode == "k") {
            nMode = kModeKernelCall;
        } else if (sMode == "l") {
            // Started before any profiling call, so that a failed start can return with the
            // profiler still untouched.
            if (!StartFlushTool()) {
                Print("Error: could not start logging service. \r\n");
                Print("could not start the perfalyzer\r\n");
                return kExitBadMode;
            }
            Print("perfalyzer mode: log file stored in SD Card\\CeLog.clg\r\n");
            nMode = kModeCeLog;
        } else {
            PrintParameterError();
            return kExitBadMode;
        }
    }

    switch (eAction) {
        case ACTION_START:
            m_oCalls.StartProfiling(nIntervalUs, nMode);
            break;
        case ACTION_STOP:
            EndFlushTool();
            m_oCalls.StopProfiling();
            break;
        case ACTION_AUTO:
            m_oCalls.StartProfiling(nIntervalUs, nMode);
            std::fflush(m_pOut);  // the perfalyzer line shows before the wait
            m_oCalls.Sleep(nAutoMs);
            m_oCalls.StopProfiling();
            EndFlushTool();
            break;
        // Not reached, since Run has already returned when no action was found.
        case ACTION_NONE:
            break;
    }
    return kExitDone;
}
