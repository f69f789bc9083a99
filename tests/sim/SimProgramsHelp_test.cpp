// The simulators' programs as a new user meets them: --help describes every option, on standard
// output, and ends with 0; a wrong argument is named in one line, then the same text follows on
// standard error and the exit code is 2; a line that cannot open is one line naming the option
// and the reason in words, and nothing is left in TMPDIR.

#include <gtest/gtest.h>

#include <filesystem>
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
    }
}

// What the program writes to standard error and its exit code, run with its own empty TMPDIR;
// afterwards that folder must still be empty.
std::string RunInOwnTmp(const std::string& sCommandLine) {
    druvtest::TempDir oTmp;
    const std::string sOut =
        druvtest::CommandOutput("TMPDIR=" + oTmp.Path() + " " + sCommandLine + " 2>&1 >/dev/null; echo \"exit $?\"");
    EXPECT_TRUE(std::filesystem::is_empty(oTmp.Path())) << sCommandLine;
    return sOut;
}

TEST(SimProgramsHelp, ABadArgumentIsNamedInOneLineBeforeTheHelp) {
    const struct {
        const char* pszPath;
        const char* pszArgs;
        std::string sLine;
    } aCases[] = {
        {GNSS_BOARD_SIM_PATH, "--bogus", "gnss-board-sim: unknown option --bogus"},
        {GNSS_BOARD_SIM_PATH, "--pty x --fault bogus", "gnss-board-sim: --fault bogus: silent, noisy or nolog expected"},
        {GNSS_BOARD_SIM_PATH, "--fault silent", "gnss-board-sim: --pty PATH or --tty DEVICE is needed"},
        {GSM_MODEM_SIM_PATH, "--bogus", "gsm-modem-sim: unknown option --bogus"},
        {GSM_MODEM_SIM_PATH, "--searching abc --pty x",
         "gsm-modem-sim: --searching abc: a whole number from 0 to 1000 expected"},
        {GSM_MODEM_SIM_PATH, "--pty", "gsm-modem-sim: --pty needs a path"},
        {UHF_RADIO_SIM_PATH, "--bogus", "uhf-radio-sim: unknown option --bogus"},
        {UHF_RADIO_SIM_PATH, "", "uhf-radio-sim: --pty PATH or --tty DEVICE is needed"},
    };
    for (const auto& c : aCases) {
        const std::string sOut = RunInOwnTmp(std::string(c.pszPath) + " " + c.pszArgs);
        EXPECT_EQ(sOut.rfind(c.sLine + "\nusage: ", 0), 0u) << c.pszArgs << "\n" << sOut;
        EXPECT_NE(sOut.find("\nexit 2\n"), std::string::npos) << c.pszArgs << "\n" << sOut;
    }
}

TEST(SimProgramsHelp, ALineThatCannotOpenIsOneLineNamingTheOptionAndWhy) {
    druvtest::TempDir oDir;
    const std::string sMissingTty = oDir.Path() + "/ttyNOPE";
    const std::string sNoFolder = oDir.Path() + "/no/such";
    for (const char* pszPath : {GNSS_BOARD_SIM_PATH, GSM_MODEM_SIM_PATH, UHF_RADIO_SIM_PATH}) {
        const std::string sName = std::filesystem::path(pszPath).filename().string();
        EXPECT_EQ(RunInOwnTmp(std::string(pszPath) + " --tty " + sMissingTty),
                  sName + ": --tty " + sMissingTty + ": No such file or directory\nexit 1\n");
        // A pseudo-terminal's link is made only in a folder that exists.
        EXPECT_EQ(RunInOwnTmp(std::string(pszPath) + " --pty " + sNoFolder + "/line"),
                  sName + ": --pty " + sNoFolder + "/line: the folder " + sNoFolder + " does not exist\nexit 1\n");
        EXPECT_FALSE(std::filesystem::exists(oDir.Path() + "/no"));
    }
}

}  // namespace
