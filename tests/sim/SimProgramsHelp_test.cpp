// The simulators' programs as a new user meets them: --help describes every option, on standard
// output, and ends with 0; a wrong option gives the same text on standard error and 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

struct ProgramT {
    const char* pszPath;
    std::vector<std::string> vOptions;
};

const ProgramT kPrograms[] = {
    {GNSS_BOARD_SIM_PATH,
     {"--pty PATH", "--tty DEVICE", "--pty2 PATH", "--tty2 DEVICE", "--replay FILE", "--fault silent|noisy|nolog",
      "--position LAT,LON,HEIGHT", "--velocity NORTH,EAST", "--baud RATE", "--help"}},
    {GSM_MODEM_SIM_PATH,
     {"--pty PATH", "--tty DEVICE", "--searching N", "--roaming", "--echo-crlf", "--bare-revision", "--help"}},
    {UHF_RADIO_SIM_PATH, {"--pty PATH", "--tty DEVICE", "--help"}},
};

TEST(SimProgramsHelp, HelpDescribesEveryOptionAndEndsWithZero) {
    for (const ProgramT& p : kPrograms) {
        const std::string sOut = druvtest::CommandOutput(std::string(p.pszPath) + " --help 2>/dev/null; echo \"exit $?\"");
        EXPECT_EQ(sOut.rfind("usage: ", 0), 0u) << sOut;
        EXPECT_NE(sOut.find("\nexit 0\n"), std::string::npos) << p.pszPath << "\n" << sOut;
        for (const std::string& sOption : p.vOptions) {
            // A line of its own that begins with the option and goes on to say what it does.
            const size_t nAt = sOut.find("\n  " + sOption + " ");
            ASSERT_NE(nAt, std::string::npos) << p.pszPath << ": " << sOption << "\n" << sOut;
            const size_t nEnd = sOut.find('\n', nAt + 1);
            EXPECT_GT(nEnd - nAt, sOption.size() + 8) << p.pszPath << ": " << sOption;
        }
        const std::string sBad =
            druvtest::CommandOutput(std::string(p.pszPath) + " --no-such-option 2>&1 >/dev/null; echo \"exit $?\"");
        EXPECT_EQ(sBad.rfind("usage: ", 0), 0u) << sBad;
        EXPECT_NE(sBad.find("\nexit 2\n"), std::string::npos) << p.pszPath << "\n" << sBad;
    }
}

}  // namespace
