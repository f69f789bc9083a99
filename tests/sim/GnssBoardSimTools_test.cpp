// The board simulator against outside tools and as a program: its NMEA sentences and RTCM 3
// frames through gpsdecode (gpsd-clients), and gnss-board-sim on real pseudo-terminals.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "BoardRig.h"

using simtest::BoardRig;
using simtest::Split;

namespace {

void WriteHostFile(const std::string& sPath, const std::string& sText) {
    FILE* f = std::fopen(sPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(sText.data(), 1, sText.size(), f), sText.size());
    std::fclose(f);
}

// Runs gpsdecode with sArgs on sInput; returns its exit code, stdout and stderr.
int Gpsdecode(const std::string& sDir, const std::string& sArgs, const std::string& sInput, std::string& sOut,
              std::string& sErr) {
    WriteHostFile(sDir + "/in", sInput);
    const std::string sCommand =
        "gpsdecode " + sArgs + " < " + sDir + "/in > " + sDir + "/out 2> " + sDir + "/err";
    const int nStatus = std::system(sCommand.c_str());
    sOut = druvtest::ReadHostFile(sDir + "/out");
    sErr = druvtest::ReadHostFile(sDir + "/err");
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

}  // namespace

// With warnings on (-D 1), gpsdecode prints a line on stderr for a bad checksum or a sentence
// it cannot use; the board's sentences draw no complaint at all, and the reports it makes of them
// carry the board's position, time and satellites.
TEST(GnssBoardSimTools, NmeaPassesGpsdecode) {
    sim::BoardSettingsT stSettings;
    stSettings.dLatDeg = -33.8567844;
    stSettings.dLonDeg = -151.2152967;
    stSettings.dNorthMps = 0.8;
    stSettings.dEastMps = -1.3;
    BoardRig oRig(stSettings);
    oRig.Send(
        "log gpzda ontime 1\r\nlog gprmc ontime 1\r\nlog gpgga ontime 1\r\nlog gpggalong ontime 1\r\n"
        "log gpgll ontime 1\r\nlog gpgsv ontime 1\r\nlog gpgsa ontime 1\r\nlog gpgst ontime 1\r\n"
        "log gpvtg ontime 1\r\n");
    oRig.Advance(5000);
    oRig.Send("fix position 47.0 8.0 400.0\r\n");
    oRig.Advance(2000);
    std::string sNmea;
    size_t nSentences = 0;
    for (const std::string& s : Split(oRig.Take()).vLines) {
        if (s[0] == '$') {
            sNmea += s + "\r\n";
            ++nSentences;
        }
    }
    ASSERT_EQ(nSentences, 7u * 11u);

    druvtest::TempDir oDir;
    std::string sOut, sErr;
    ASSERT_EQ(Gpsdecode(oDir.Path(), "-D 1", sNmea, sOut, sErr), 0) << sErr;
    EXPECT_EQ(sErr, "");
    size_t nTpv = 0, nFixedTpv = 0, nSky = 0, nGst = 0;
    std::istringstream in(sOut);
    for (std::string s; std::getline(in, s);) {
        if (s.find("\"class\":\"TPV\"") != std::string::npos) {
            ++nTpv;
            EXPECT_NE(s.find("\"mode\":3"), std::string::npos) << s;
            const bool bFixed = s.find("\"lat\":47.000000000,\"lon\":8.000000000") != std::string::npos;
            EXPECT_TRUE(bFixed || s.find("\"lat\":-33.8567") != std::string::npos) << s;
            nFixedTpv += bFixed ? 1 : 0;
        } else if (s.find("\"class\":\"SKY\"") != std::string::npos) {
            ++nSky;
            EXPECT_NE(s.find("\"nSat\":10,"), std::string::npos) << s;
        } else if (s.find("\"class\":\"GST\"") != std::string::npos) {
            ++nGst;
        }
    }
    EXPECT_GE(nTpv, 6u);
    EXPECT_EQ(nFixedTpv, 2u);
    EXPECT_GE(nSky, 6u);
    EXPECT_GE(nGst, 6u);

    // The check has teeth: one wrong checksum digit is reported.
    std::string sBroken = sNmea.substr(0, sNmea.find("\r\n") + 2);
    sBroken[sBroken.size() - 3] = sBroken[sBroken.size() - 3] == '0' ? '1' : '0';
    ASSERT_EQ(Gpsdecode(oDir.Path(), "-D 1", sBroken, sOut, sErr), 0);
    EXPECT_NE(sErr.find("bad checksum"), std::string::npos) << sErr;
}

// gpsdecode decodes the base's RTCM 3 frames: message types, station id, and the station's
// earth-centred coordinates of the fixed position.
TEST(GnssBoardSimTools, RtcmPassesGpsdecode) {
    BoardRig oRig;
    oRig.Send("fix position 30.0 120.0 10.0\r\ndgpstxid rtcmv3 12\r\nlog com1 rtcm1006 ontime 1\r\n"
              "log com1 rtcm1004 ontime 1\r\nlog com1 rtcm1033 once\r\n");
    oRig.Advance(2000);
    const std::string sFrames = oRig.Take(1);
    druvtest::TempDir oDir;
    std::string sOut, sErr;
    ASSERT_EQ(Gpsdecode(oDir.Path(), "-j", sFrames, sOut, sErr), 0) << sErr;
    EXPECT_EQ(sErr, "");
    // WGS84 position 30 N 120 E, 10 m + the board's undulation above the ellipsoid.
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2 - f), h = 10.0 + sim::BoardSettingsT().dUndulationM;
    const double lat = 30.0 * M_PI / 180.0, lon = 120.0 * M_PI / 180.0;
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const double x = (n + h) * std::cos(lat) * std::cos(lon), z = (n * (1 - e2) + h) * std::sin(lat);
    size_t n1006 = 0, n1004 = 0, n1033 = 0;
    std::istringstream in(sOut);
    for (std::string s; std::getline(in, s);) {
        EXPECT_NE(s.find("\"class\":\"RTCM3\""), std::string::npos) << s;
        EXPECT_NE(s.find("\"station_id\":12"), std::string::npos) << s;
        if (s.find("\"type\":1006") != std::string::npos) {
            ++n1006;
            const size_t nX = s.find("\"x\":"), nZ = s.find("\"z\":");
            ASSERT_NE(nX, std::string::npos) << s;
            ASSERT_NE(nZ, std::string::npos) << s;
            EXPECT_NEAR(std::strtod(s.c_str() + nX + 4, nullptr), x, 0.001) << s;
            EXPECT_NEAR(std::strtod(s.c_str() + nZ + 4, nullptr), z, 0.001) << s;
        }
        n1004 += s.find("\"type\":1004") != std::string::npos ? 1 : 0;
        n1033 += s.find("\"type\":1033") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(n1006, 2u);
    EXPECT_EQ(n1004, 2u);
    EXPECT_EQ(n1033, 1u);
}

namespace {

// gnss-board-sim as a child process on pseudo-terminals; the real clock runs, so each test
// takes a second or two for the board's timed logs.
class BoardProgramC {
public:
    explicit BoardProgramC(const std::vector<std::string>& vArgs) {
        m_nPid = ::fork();
        if (m_nPid == 0) {
            std::vector<char*> v;
            v.push_back(const_cast<char*>(GNSS_BOARD_SIM_PATH));
            for (const std::string& s : vArgs) {
                v.push_back(const_cast<char*>(s.c_str()));
            }
            v.push_back(nullptr);
            const int fd = ::open("/dev/null", O_WRONLY);
            ::dup2(fd, 1);
            ::execv(GNSS_BOARD_SIM_PATH, v.data());
            ::_exit(127);
        }
    }
    ~BoardProgramC() {
        if (m_nPid > 0 && ::waitpid(m_nPid, nullptr, WNOHANG) == 0) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }
    // Ends the program with SIGTERM; its exit code.
    int Terminate() {
        ::kill(m_nPid, SIGTERM);
        return Wait();
    }
    // Waits for the program to end by itself; its exit code.
    int Wait() {
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
        m_nPid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

private:
    pid_t m_nPid = -1;
};

// Opens the program's pseudo-terminal as raw once it exists; -1 when it does not come.
int OpenPty(const std::string& sPath) {
    if (!druvtest::WaitUntil([&] { return std::filesystem::exists(sPath); })) {
        return -1;
    }
    const int fd = ::open(sPath.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Reads from fd until sText has arrived or 5 s passed; everything read.
std::string ReadUntil(int fd, const std::string& sText) {
    std::string s;
    (void)druvtest::WaitUntil([&] {
        pollfd p{fd, POLLIN, 0};
        char ac[4096];
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(fd, ac, sizeof(ac));
            if (n > 0) {
                s.append(ac, static_cast<size_t>(n));
            }
        }
        return s.find(sText) != std::string::npos;
    });
    return s;
}

}  // namespace

TEST(GnssBoardSimTools, ProgramOnPseudoTerminals) {
    druvtest::TempDir oDir;
    const std::string sBoard = oDir.Path() + "/board", sCorr = oDir.Path() + "/corr";
    BoardProgramC oProgram({"--pty", sBoard, "--pty2", sCorr, "--position", "30.5,120.25,12.0"});
    const int fd = OpenPty(sBoard);
    ASSERT_GE(fd, 0);
    const int fdCorr = OpenPty(sCorr);
    ASSERT_GE(fdCorr, 0);
    const std::string sCommands = "log bestposa ontime 1\r\nfix position 30.5 120.25 12.0\r\nlog com1 rtcm1005 ontime 1\r\n";
    ASSERT_EQ(::write(fd, sCommands.data(), sCommands.size()), static_cast<ssize_t>(sCommands.size()));
    const std::string sOut = ReadUntil(fd, "#BESTPOSA,COM3,");
    EXPECT_EQ(sOut.rfind("<OK\r\n[COM3]<OK\r\n[COM3]<OK\r\n[COM3]", 0), 0u) << sOut;
    std::string sLine = ReadUntil(fd, "\r\n");
    sLine = (sOut + sLine).substr((sOut + sLine).find("#BESTPOSA"));
    sLine = sLine.substr(0, sLine.find("\r\n"));
    EXPECT_TRUE(simtest::LineChecks(sLine)) << sLine;
    EXPECT_NE(sLine.find(";SOL_COMPUTED,FIXEDPOS,30.50000000000,120.25000000000,12.0000,"), std::string::npos) << sLine;
    EXPECT_EQ(ReadUntil(fdCorr, "\xD3").substr(0, 1), "\xD3");
    ::close(fdCorr);
    ::close(fd);
    EXPECT_EQ(oProgram.Terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(sBoard));
}

TEST(GnssBoardSimTools, ProgramReplaysRecording) {
    druvtest::TempDir oDir;
    const std::string sBoard = oDir.Path() + "/board";
    BoardProgramC oProgram({"--pty", sBoard, "--replay", druvtest::TestDataPath("nmea-zedf9p-gn.nmea")});
    const int fd = OpenPty(sBoard);
    ASSERT_GE(fd, 0);
    EXPECT_NE(ReadUntil(fd, "$GNRMC,003956.00,A,4552.65403,S,17030.00668,E,0.025,,120419,,,A,V*07\r\n").find("$GNRMC"),
              std::string::npos);
    ASSERT_EQ(::write(fd, "unlogall\r\n", 10), 10);
    EXPECT_NE(ReadUntil(fd, "<OK\r\n[COM3]").find("<OK\r\n[COM3]"), std::string::npos);
    ::close(fd);
    EXPECT_EQ(oProgram.Terminate(), 0);
}

TEST(GnssBoardSimTools, ProgramRefusesBadArguments) {
    for (const std::vector<std::string>& v : {std::vector<std::string>{}, {"--pty"}, {"--pty", "/tmp/x", "--fault", "odd"},
                                              {"--pty", "/tmp/x", "--position", "1,2"}}) {
        BoardProgramC oProgram(v);
        EXPECT_EQ(oProgram.Wait(), 2);
    }
}
