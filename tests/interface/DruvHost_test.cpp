#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "HostProcessC.h"
#include "TestSupport.h"
#include "platform/Debug.h"

namespace fs = std::filesystem;

namespace {

// How many times slower the host runs in this build: the sanitizers' checks slow down every
// thread of the host, and its stop with them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif

// What the host prints from its Stop on.
const char kStopLines[] =
    "druv-host: Stop done\n"
    "druv-host: Cleanup done\n"
    "druv-host: DestroyInstance done\n"
    "druv-host: stopped\n";

// The pid of the process that holds the root's lock, or -1.
pid_t LockHolder(const std::string& sRoot) {
    const int fd = open((sRoot + "/druv-host.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct flock stLock {};
    stLock.l_type = F_WRLCK;
    stLock.l_whence = SEEK_SET;
    const bool bHeld = fcntl(fd, F_GETLK, &stLock) == 0 && stLock.l_type != F_UNLCK;
    close(fd);
    return bHeld ? stLock.l_pid : -1;
}

// No link of a serial line is left in dev/ (the ports that own them were closed at Stop) and
// nobody holds the root's lock.
void ExpectRootReleased(const std::string& sRoot) {
    std::error_code ec;
    for (const auto& oEntry : fs::directory_iterator(fs::path(sRoot) / "dev", ec)) {
        EXPECT_FALSE(oEntry.is_symlink()) << oEntry.path();
    }
    EXPECT_EQ(LockHolder(sRoot), -1);
}

// Runs the host until it is ready, then until fnReady holds, then signals it.
void RunHostUntilSignal(const std::string& sRoot, int nSignal, const std::function<bool()>& fnReady = [] { return true; }) {
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_GT(oHost.Pid(), 0);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    EXPECT_TRUE(druvtest::WaitUntil(fnReady));
    // The start-up queued the CNF setting of the stored work mode: it ends first.
    EXPECT_TRUE(druvtest::WaitUntil(
        [&] { return druvtest::ReadHostFile(sRoot + "/druv.log").find("<--setCNF\n") != std::string::npos; }, 30000));
    ASSERT_EQ(kill(oHost.Pid(), nSignal), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n")) << oHost.Output();
    const int nStatus = oHost.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "status " << nStatus << "\n"
                                    << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sSignal = nSignal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(oHost.Output(),
              "druv-host: device root " + sRoot + "\n"
              "druv-host: debug output in " + sRoot + "/druv.log\n"
              "druv-host: Init done\n"
              "druv-host: Start done\n"
              "druv-host: Run done\n"
              "druv-host: field software connects to COM8: at " + sRoot + "/dev/COM8\n"
              "druv-host: field software connects to TTY3: at " + sRoot + "/dev/TTY3\n"
              "druv-host: ready (Ctrl-C to stop)\n"
              "druv-host: " + sSignal + " received\n"
              "druv-host: Stop done\n"
              "druv-host: Cleanup done\n"
              "druv-host: DestroyInstance done\n"
              "druv-host: stopped\n");
    ExpectRootReleased(sRoot);
}

// A port map whose GNSS board lines are ptys that nobody answers: Start waits on the board.
void WriteSilentBoardMap(const std::string& sRoot) {
    // The host has not run yet, and opening an output file does not create missing folders.
    fs::create_directories(sRoot);
    // TTY2 and TTY4 are the board's lines. TTY3 names a device that does not exist, so that port
    // cannot open. The temporary stream closes at the end of the statement, which puts the whole
    // map on disk before a host is started.
    std::ofstream(sRoot + "/ports.conf") << "TTY2: pty:dev/TTY2\nTTY4: pty:dev/TTY4\nCOM8: pty:dev/COM8\n"
                                            "TTY3: tty:" << sRoot << "/no-such-tty\n";
}

// A client sentence with its checksum (the XOR of the bytes between '$' and '*') and CR LF.
std::string Sentence(const std::string& sBody) {
    unsigned nSum = 0;
    for (char c : sBody) {
        nSum ^= static_cast<unsigned char>(c);
    }
    char acSum[3];
    std::snprintf(acSum, sizeof(acSum), "%02X", nSum);
    return "$" + sBody + "*" + acSum + "\r\n";
}

// Sends SIGTERM and waits for a clean end.
void StopHost(druvtest::HostProcessC& oHost) {
    ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n", 20000)) << oHost.Output();
    EXPECT_EQ(oHost.Wait(), 0) << oHost.Output();
}

}  // namespace

TEST(DruvHost, FirstRunSeedsTheRootAndStopsCleanlyOnSigterm) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    // The card is mounted at start; the system thread makes its folders soon after.
    const fs::path pCard = fs::path(sRoot) / "Storage Card";
    RunHostUntilSignal(sRoot, SIGTERM, [&] {
        return fs::is_directory(pCard / "System") && fs::is_directory(pCard / "Static Files");
    });
    for (const char* pszVolume : {"Internal Memory", "Storage Card", "Hard Disk", "Windows", "Application Data"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(sRoot) / pszVolume)) << pszVolume;
    }
    // The test wrote neither file, so finding them shows that the host itself puts a port map and
    // a database into a new root.
    EXPECT_TRUE(fs::exists(fs::path(sRoot) / "ports.conf"));
    EXPECT_TRUE(fs::exists(fs::path(sRoot) / "Internal Memory" / "Q7.db"));
}

TEST(DruvHost, SecondRunOnTheSameRootStopsOnSigint) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    RunHostUntilSignal(sRoot, SIGTERM);
    // Kept from the first run to show that a second start leaves an existing port map as it is, so
    // edits made to it survive.
    const std::string sPorts = druvtest::ReadHostFile(sRoot + "/ports.conf");
    RunHostUntilSignal(sRoot, SIGINT);
    EXPECT_EQ(druvtest::ReadHostFile(sRoot + "/ports.conf"), sPorts);
}

TEST(DruvHost, ASecondHostOnTheSameRootRefusesToStart) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    druvtest::HostProcessC oFirst(DRUV_HOST_PATH, sRoot, sRoot + ".stderr");
    // The first host has to be up before the second is started, otherwise the two would race for
    // the root.
    ASSERT_TRUE(oFirst.ReadUntil("druv-host: ready")) << oFirst.Output();
    // A separate error file keeps the refusal apart from whatever the first host writes.
    const std::string sErrPath = sRoot + ".second.stderr";
    druvtest::HostProcessC oSecond(DRUV_HOST_PATH, sRoot, sErrPath);
    const int nStatus = oSecond.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    // The refused host exits with 1 and prints nothing on standard output; its one line on
    // standard error names the pid of the host that holds the root.
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
    EXPECT_EQ(oSecond.Output(), "");
    EXPECT_EQ(druvtest::ReadHostFile(sErrPath), "druv-host: the device root " + sRoot + " is in use by druv-host pid " +
                                                    std::to_string(oFirst.Pid()) + "\n");
    // The first host must be unharmed by the attempt: it still answers the signal and exits with
    // 0.
    ASSERT_EQ(kill(oFirst.Pid(), SIGTERM), 0);
    EXPECT_TRUE(oFirst.ReadUntil("druv-host: stopped\n")) << oFirst.Output();
    EXPECT_EQ(oFirst.Wait(), 0);
}

// Starts the host on its port map, waits until the bring-up is asking a board that never
// answers, stops it with SIGTERM and checks that it stopped cleanly; returns the debug output.
std::string StopDuringASilentBringUp(const std::string& sRoot) {
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: Init done\n")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sLog = sRoot + "/druv.log";
    EXPECT_TRUE(druvtest::WaitUntil(
        [&] { return druvtest::Count(druvtest::ReadHostFile(sLog), "send unlogall\r\n") >= 3; }, 10000));
    EXPECT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n", 10000)) << oHost.Output();
    const int nStatus = oHost.Wait();
    EXPECT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    const std::string sOutput = oHost.Output();
    for (const char* pszLine : {"druv-host: SIGTERM received\n", "druv-host: Start done\n", "druv-host: Stop done\n",
                                "druv-host: Cleanup done\n", "druv-host: DestroyInstance done\n"}) {
        EXPECT_NE(sOutput.find(pszLine), std::string::npos) << pszLine << sOutput;
    }
    EXPECT_EQ(sOutput.find("ending without Stop"), std::string::npos) << sOutput;
    // Once a stop is requested nobody is asked to connect.
    EXPECT_EQ(sOutput.find("field software connects"), std::string::npos) << sOutput;
    EXPECT_EQ(sOutput.find("druv-host: ready"), std::string::npos) << sOutput;
    return druvtest::ReadHostFile(sLog);
}

// A signal while the board's bring-up waits for a board that never answers ends the bring-up:
// Start returns and the host stops cleanly.
TEST(DruvHost, ASignalDuringTheBringUpOfASilentBoardStopsTheHostCleanly) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    WriteSilentBoardMap(sRoot);
    const std::string sDebug = StopDuringASilentBringUp(sRoot);
    EXPECT_EQ(sDebug.find("try to getVersion"), std::string::npos) << "the bring-up ended in its first passes";
}

// Every port on a pty: each one's link in dev/ is gone after the stop, the board's command port
// ("TTY2:") included.
TEST(DruvHost, EveryPortOnAPtyLeavesNoLinkAfterAStop) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    fs::create_directories(sRoot);
    std::ofstream(sRoot + "/ports.conf") << "TTY2: pty:dev/TTY2\nTTY4: pty:dev/TTY4\nCOM2: pty:dev/COM2\n"
                                            "TTY9: pty:dev/TTY9\nCOM8: pty:dev/COM8\nTTY3: pty:dev/TTY3\n";
    (void)StopDuringASilentBringUp(sRoot);
    std::error_code ec;
    for (const auto& oEntry : fs::directory_iterator(fs::path(sRoot) / "dev", ec)) {
        EXPECT_FALSE(oEntry.is_symlink()) << oEntry.path();
    }
}

// A signal during a start-up that does not return ends the host 5 s later with 128 + its number.
TEST(DruvHost, ASignalDuringAStartThatDoesNotReturnEndsTheHost) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sErrPath = sRoot + ".stderr";
    // A different executable, whose Start announces itself and then does not return.
    druvtest::HostProcessC oHost(DRUV_HANGING_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("test library: Start entered\n")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    // The limit of 6000 ms leaves one second beyond the 5 s that the host grants Start.
    EXPECT_TRUE(oHost.ReadUntil("ending without Stop\n", 6000)) << oHost.Output();
    const int nStatus = oHost.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    // SIGTERM is 15, so the status is 143, which a caller can tell from the 0 of a clean stop and
    // the 1 of a refused root.
    EXPECT_EQ(WEXITSTATUS(nStatus), 128 + SIGTERM);
    // The exact text also shows what must not happen: no Stop, Cleanup or DestroyInstance is run
    // on a library that is still inside Start.
    EXPECT_EQ(oHost.Output(), "druv-host: device root " + sRoot + "\n"
                              "druv-host: debug output in " + sRoot + "/druv.log\n"
                              "druv-host: Init done\n"
                              "test library: Start entered\n"
                              "druv-host: SIGTERM received\n"
                              "druv-host: Start has not returned 5 s after SIGTERM; ending without Stop\n");
}

TEST(DruvHost, HelpNamesTheRootAndThePortMap) {
    druvtest::TempDir oDir;
    // Help that was asked for goes to standard output with status 0. An unknown option gives the
    // same usage text on standard error with status 2.
    druvtest::HostProcessC oHelp(DRUV_HOST_PATH, oDir.Path(), oDir.Path() + "/help.stderr", {"--help"});
    EXPECT_TRUE(oHelp.ReadUntil("Ctrl-C", 5000));
    EXPECT_EQ(oHelp.Wait(), 0);
    EXPECT_NE(oHelp.Output().find("usage: druv-host"), std::string::npos);
    EXPECT_NE(oHelp.Output().find("DRUV_ROOT"), std::string::npos);
    EXPECT_NE(oHelp.Output().find("ports.conf"), std::string::npos);

    druvtest::HostProcessC oBad(DRUV_HOST_PATH, oDir.Path(), oDir.Path() + "/bad.stderr", {"--no-such-option"});
    const int nStatus = oBad.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 2);
    EXPECT_NE(druvtest::ReadHostFile(oDir.Path() + "/bad.stderr").find("usage: druv-host"), std::string::npos);
}

// Every client port is listed: a tty one with its device, one that did not open with its binding.
TEST(DruvHost, ListsEveryClientPort) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    // The test keeps the master side of a pseudo-terminal and gives the host the other side as if
    // it were a real serial device. That side can be opened only after grantpt and unlockpt.
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    const int fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(fdMaster, 0);
    ASSERT_EQ(grantpt(fdMaster), 0);
    ASSERT_EQ(unlockpt(fdMaster), 0);
    // ptsname returns a pointer to a static buffer, so the name is copied at once.
    const std::string sTty = ptsname(fdMaster);
    fs::create_directories(sRoot);
    // The board's lines are bound to a simulated board, which lets the start-up reach "ready"; the
    // two client ports then show one that opens and one that does not.
    std::ofstream(sRoot + "/ports.conf") << "TTY2: sim:board\nTTY4: sim:board\nCOM8: tty:" << sTty
                                         << "\nTTY3: tty:" << sRoot << "/no-such-tty\n";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sRoot + ".stderr");
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output();
    // The lines are searched as one block, which proves that nothing else is printed between "Run
    // done" and "ready" and that the failed port does not keep the host from becoming ready.
    EXPECT_NE(oHost.Output().find("druv-host: Run done\n"
                                  "druv-host: field software connects to COM8: at " + sTty + "\n"
                                  "druv-host: TTY3: (tty:" + sRoot + "/no-such-tty) is not open; see " + sRoot +
                                  "/druv.log\n"
                                  "druv-host: ready"),
              std::string::npos)
        << oHost.Output();
    // The client port that cannot open says which device, which binding and why, in the log.
    EXPECT_NE(druvtest::ReadHostFile(sRoot + "/druv.log")
                  .find("platform::SerialPort::Open, TTY3: (ports.conf: tty:" + sRoot +
                        "/no-such-tty): No such file or directory\n"),
              std::string::npos);
    ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n")) << oHost.Output();
    EXPECT_EQ(oHost.Wait(), 0);
    // Closed after the host has ended; closing the master earlier would hang up the line under the
    // open COM8 port.
    close(fdMaster);
}

// The power key held on the keypad's FIFO: the key thread runs the power-off sequence after 3 s
// (real time: the host runs on the real clock), the host acts on the recorded power-off and ends
// cleanly with 0; the FIFO is removed at the stop.
TEST(DruvHost, PowerKeyHeldOnTheFifoEndsTheHost) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_GT(oHost.Pid(), 0);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    std::ofstream(sRoot + "/dev/KBD1") << "power down\n";
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n", 20000)) << oHost.Output();
    const int nStatus = oHost.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << "status " << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    const std::string sOut = oHost.Output();
    EXPECT_NE(sOut.find(std::string("druv-host: ready (Ctrl-C to stop)\n"
                                    "druv-host: power-off requested\n") +
                        kStopLines),
              std::string::npos)
        << sOut;
    const std::string sLog = druvtest::ReadHostFile(sRoot + "/druv.log");
    EXPECT_NE(sLog.find("~~~send unlogall"), std::string::npos);
    EXPECT_NE(sLog.find("druv-host: LED SDCARD mode 8\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(sRoot) / "dev" / "KBD1"));
}

// Both keys held for the longest time the keypad takes, then a signal while the key thread shows
// the first cue: the cue and the hold end, and the host stops within a second. Holds that are no
// number of at most ten minutes are refused.
TEST(DruvHost, ASignalDuringTheLongestKeyHoldStopsTheHostWithinASecond) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sLog = sRoot + "/druv.log";
    std::ofstream(sRoot + "/dev/KBD1") << "function hold 99999999999\nfunction hold abc\nboth hold 600000\n";
    for (const char* pszLine : {"function hold 99999999999\n", "function hold abc\n"}) {
        EXPECT_TRUE(druvtest::WaitUntil([&] {
            return druvtest::ReadHostFile(sLog).find(std::string("KBD1 fifo: not a key action: ") + pszLine) !=
                   std::string::npos;
        })) << pszLine;
    }
    // The first cue runs from about 1 s to 3 s of the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto tSignal = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    EXPECT_TRUE(oHost.ReadUntil("druv-host: stopped\n", 5000)) << oHost.Output();
    const int nStatus = oHost.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - tSignal, kSlowdown * std::chrono::seconds(1)) << oHost.Output();
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << oHost.Output();
    EXPECT_NE(oHost.Output().find(std::string("druv-host: SIGTERM received\n") + kStopLines),
              std::string::npos)
        << oHost.Output();
    EXPECT_FALSE(fs::exists(fs::path(sRoot) / "dev" / "KBD1"));
    ExpectRootReleased(sRoot);
}

// A second signal while the host waits for a start-up that does not return ends it at once,
// with 128 + the second signal's number, long before the grace of the first has passed.
TEST(DruvHost, ASecondSignalWhileTheHostStopsEndsItAtOnce) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HANGING_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("test library: Start entered\n")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: SIGTERM received\n", 5000)) << oHost.Output();
    const auto tSecond = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(oHost.Pid(), SIGINT), 0);
    const int nStatus = oHost.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - tSecond, kSlowdown * std::chrono::seconds(1));
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 128 + SIGINT);
    EXPECT_TRUE(oHost.ReadUntil("ending at once\n", 1000)) << oHost.Output();
    EXPECT_NE(oHost.Output().find("druv-host: SIGTERM received\n"
                                  "druv-host: SIGINT received again; ending at once\n"),
              std::string::npos)
        << oHost.Output();
    EXPECT_EQ(oHost.Output().find("ending without Stop"), std::string::npos) << oHost.Output();
    ExpectRootReleased(sRoot);
}

// A recorded reset (a client's power request 4): the host stops, gives up the root's lock and
// runs again with the same arguments, which takes the lock and gets ready.
TEST(DruvHost, ARecordedResetRestartsTheHostWithTheSameArguments) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath, {"-v"});
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sCmdline = druvtest::ReadHostFile("/proc/" + std::to_string(oHost.Pid()) + "/cmdline");
    ASSERT_EQ(sCmdline, std::string(DRUV_HOST_PATH) + '\0' + "--root" + '\0' + sRoot + '\0' + "-v" + '\0');
    {
        druvtest::PtyClientC oClient(sRoot + "/dev/TTY3");
        ASSERT_TRUE(oClient.IsOpen());
        ASSERT_TRUE(oClient.Send(Sentence("PQDUS,PWR,4")));
        EXPECT_NE(oClient.ReadUntil("$PQDUR,ACK,PWR,0", 5000).find("$PQDUR,ACK,PWR,0"), std::string::npos);
    }
    ASSERT_TRUE(oHost.ReadUntil("druv-host: restarting\n", 20000)) << oHost.Output();
    // The second run prints its banner and gets ready like the first.
    ASSERT_TRUE(druvtest::WaitUntil(
        [&] {
            (void)oHost.ReadUntil("\x01", 100);
            return druvtest::Count(oHost.Output(), "druv-host: ready (Ctrl-C to stop)\n") == 2;
        },
        60000))
        << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    const std::string sOut = oHost.Output();
    EXPECT_NE(sOut.find("druv-host: reset requested\n" + std::string(kStopLines) +
                        "druv-host: restarting\n"
                        "druv-host: device root " + sRoot + "\n"),
              std::string::npos)
        << sOut;
    // The root's lock is held by the second run, whose arguments are the first run's.
    const pid_t nHolder = LockHolder(sRoot);
    ASSERT_GT(nHolder, 0);
    EXPECT_EQ(druvtest::ReadHostFile("/proc/" + std::to_string(nHolder) + "/cmdline"), sCmdline);
    ASSERT_EQ(kill(nHolder, SIGTERM), 0);
    EXPECT_TRUE(druvtest::WaitUntil(
        [&] {
            (void)oHost.ReadUntil("\x01", 100);
            return druvtest::Count(oHost.Output(), "druv-host: stopped\n") == 2;
        },
        20000))
        << oHost.Output();
    EXPECT_EQ(oHost.Wait(), 0);
    ExpectRootReleased(sRoot);
}

// A scripted board on the board's pty acknowledges "unlogall" and answers the version, then
// falls silent. A signal while the bring-up waits for its first fixed setting ends the wait:
// Start returns, and Stop, Cleanup and DestroyInstance run well within the host's grace.
TEST(DruvHost, ASignalWhileASilentBoardHoldsTheFixedSettingsStopsTheHostCleanly) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    WriteSilentBoardMap(sRoot);
    std::string sVersion;
    {
        const std::string sData = druvtest::ReadTestData("novatel-ascii.txt");
        const size_t nStart = sData.find("\n#VERSIONA,") + 1;
        sVersion = sData.substr(nStart, sData.find('\n', nStart) - nStart);
    }
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: Init done\n")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    druvtest::PtyClientC oBoard(sRoot + "/dev/TTY2");
    ASSERT_TRUE(oBoard.IsOpen());
    std::string sPending;
    bool bSignalled = false;
    auto tSignal = std::chrono::steady_clock::now();
    const auto tEnd = tSignal + std::chrono::seconds(30);
    while (!bSignalled && std::chrono::steady_clock::now() < tEnd) {
        sPending += oBoard.Drain(20);
        for (size_t nEnd = sPending.find("\r\n"); nEnd != std::string::npos && !bSignalled;
             nEnd = sPending.find("\r\n")) {
            const std::string sLine = sPending.substr(0, nEnd);
            sPending.erase(0, nEnd + 2);
            if (sLine == "unlogall") {
                ASSERT_TRUE(oBoard.Send("<OK\r\n[COM3]"));
            } else if (sLine == "log versiona once") {
                ASSERT_TRUE(oBoard.Send("<OK\r\n[COM3]" + sVersion + "\r\n"));
            } else if (sLine == "undulation user 0.0") {
                tSignal = std::chrono::steady_clock::now();
                ASSERT_EQ(kill(oHost.Pid(), SIGTERM), 0);
                bSignalled = true;
            }
        }
    }
    ASSERT_TRUE(bSignalled) << druvtest::ReadHostFile(sRoot + "/druv.log");
    EXPECT_TRUE(oHost.ReadUntil("druv-host: DestroyInstance done\n", 6000)) << oHost.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - tSignal, std::chrono::seconds(6));
    const int nStatus = oHost.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_NE(oHost.Output().find("druv-host: Init done\n"
                                  "druv-host: SIGTERM received\n"
                                  "druv-host: Start done\n"),
              std::string::npos)
        << oHost.Output();
    EXPECT_NE(oHost.Output().find(kStopLines),
              std::string::npos)
        << oHost.Output();
    EXPECT_EQ(oHost.Output().find("ending without Stop"), std::string::npos) << oHost.Output();
    const std::string sDebug = druvtest::ReadHostFile(sRoot + "/druv.log");
    EXPECT_NE(sDebug.find("+++++Send ended by the stop request: undulation user 0.0\r\n"), std::string::npos);
    EXPECT_EQ(sDebug.find("nmeatalker auto"), std::string::npos);
    ExpectRootReleased(sRoot);
}

// A board port that cannot open is named on the console with its binding and the system's
// error at once; while the start-up waits for the board, a line every 10 s says where to look
// (real time: the host runs on the real clock, and the notice comes after 10 s).
TEST(DruvHost, ABoardPortThatDoesNotOpenIsShownAndTheWaitForTheBoardIsTold) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    fs::create_directories(sRoot);
    const std::string sMissing = sRoot + "/ttyNOPE2";
    std::ofstream(sRoot + "/ports.conf") << "TTY2: tty:" << sMissing << "\nTTY4: sim:board\n";
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: Init done\n", 30000)) << oHost.Output();
    const std::string sShown = "druv-host: the GNSS board's TTY2: (tty:" + sMissing +
                               ") did not open: No such file or directory\n";
    EXPECT_TRUE(oHost.ReadUntil(sShown, 2000)) << oHost.Output();
    const std::string sWaiting =
        "druv-host: still waiting for the GNSS board on TTY2: (tty:" + sMissing + "); see " + sRoot + "/druv.log\n";
    EXPECT_TRUE(oHost.ReadUntil(sWaiting, 12000)) << oHost.Output();
    EXPECT_EQ(druvtest::Count(oHost.Output(), "did not open"), 1u) << oHost.Output();
    StopHost(oHost);
}

// A restart ("$PQDUS,PWR,4") runs the program again under its own name and path, in the same
// process: pgrep -x druv-host finds it.
TEST(DruvHost, ARestartRunsAgainUnderItsOwnName) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sRoot + ".stderr");
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output();
    {
        druvtest::PtyClientC oClient(sRoot + "/dev/TTY3");
        ASSERT_TRUE(oClient.IsOpen());
        ASSERT_TRUE(oClient.Send(Sentence("PQDUS,PWR,4")));
        ASSERT_TRUE(oHost.ReadUntil("druv-host: restarting\n", 20000)) << oHost.Output();
    }
    // The fresh run reads on the same standard output; its "ready" is the second.
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (druvtest::Count(oHost.Output(), "druv-host: ready") < 2 && std::chrono::steady_clock::now() < tpEnd) {
        (void)oHost.ReadUntil("\x01", 200);
    }
    ASSERT_EQ(druvtest::Count(oHost.Output(), "druv-host: ready"), 2u) << oHost.Output();
    EXPECT_NE(druvtest::ReadHostFile(sRoot + "/druv.log").find("\npower request: reset\n"), std::string::npos);
    EXPECT_EQ(druvtest::ReadHostFile("/proc/" + std::to_string(oHost.Pid()) + "/comm"), "druv-host\n");
    const std::string sFound = druvtest::CommandOutput("pgrep -x druv-host");
    EXPECT_TRUE(std::regex_search(sFound, std::regex("(^|\n)" + std::to_string(oHost.Pid()) + "\n"))) << sFound;
    StopHost(oHost);
}

// druv.log tells one run from the next: a dated banner with the pid and the version at each
// start; a key action and a power request are lines of their own; an LED's line is written when
// its mode changes, not when the same mode is set again.
TEST(DruvHost, TheLogHasABannerForEachRunAndALineForEachKeyAction) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sLog = sRoot + "/druv.log";
    std::vector<pid_t> vPids;
    for (int nRun = 0; nRun < 2; ++nRun) {
        druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sRoot + ".stderr");
        vPids.push_back(oHost.Pid());
        ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output();
        if (nRun == 0) {
            std::ofstream(sRoot + "/dev/KBD1") << "function hold 500\n";
            EXPECT_TRUE(druvtest::WaitUntil(
                [&] { return druvtest::ReadHostFile(sLog).find("function hold 500") != std::string::npos; }));
            // The same mode three times: one change.
            druvtest::PtyClientC oClient(sRoot + "/dev/TTY3");
            ASSERT_TRUE(oClient.IsOpen());
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(oClient.Send(Sentence("PQDUS,LED,8,0")));
                EXPECT_NE(oClient.ReadUntil("$PQDUR,ACK,LED,0", 5000).find("$PQDUR,ACK,LED,0"), std::string::npos);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        StopHost(oHost);
    }
    const std::string sText = druvtest::ReadHostFile(sLog);
    const std::regex oBanner("(^|\n)==== druv-host [0-9]+\\.[0-9]+\\.[0-9]+ started "
                             "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}, pid ([0-9]+) ====\n");
    std::vector<std::string> vBannerPids;
    for (auto it = std::sregex_iterator(sText.begin(), sText.end(), oBanner); it != std::sregex_iterator(); ++it) {
        vBannerPids.push_back((*it)[2].str());
    }
    EXPECT_EQ(vBannerPids, (std::vector<std::string>{std::to_string(vPids[0]), std::to_string(vPids[1])})) << sText;
    EXPECT_NE(sText.find("\nKBD1 fifo: key action: function hold 500\n"), std::string::npos) << sText;
    // Every line of the host's own begins a line.
    for (const char* pszOwn : {"druv-host: LED ", "==== druv-host", "KBD1 fifo: key action"}) {
        for (size_t n = sText.find(pszOwn); n != std::string::npos; n = sText.find(pszOwn, n + 1)) {
            EXPECT_TRUE(n == 0 || sText[n - 1] == '\n') << sText.substr(n > 40 ? n - 40 : 0, 80);
        }
    }
    // One line per change: within a run, no LED's line repeats the mode of its line before.
    std::map<std::string, std::string> mapLast;
    const std::regex oLed("(==== druv-host )|druv-host: LED ([A-Z]+) mode ([0-9]+)\n");
    for (auto it = std::sregex_iterator(sText.begin(), sText.end(), oLed); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            mapLast.clear();
            continue;
        }
        const std::string sLed = (*it)[2].str();
        EXPECT_NE(mapLast[sLed], (*it)[3].str()) << sLed << " mode " << (*it)[3].str();
        mapLast[sLed] = (*it)[3].str();
    }
}

// A druv.log that reaches its bound during a run is started anew with the run's banner and the
// older copy it continues, so the run stays named in the newest file.
TEST(DruvHost, ARotatedLogBeginsWithTheRunItContinues) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    const std::string sLog = sRoot + "/druv.log";
    fs::create_directories(sRoot);
    // An earlier run's log, 200 bytes short of the bound: this run's first lines pass it.
    std::ofstream(sLog) << std::string(platform::kDebugLogMaxBytes - 201, 'x') << "\n";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sRoot + ".stderr");
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output();
    const std::string sPid = std::to_string(oHost.Pid());
    StopHost(oHost);
    const std::string sText = druvtest::ReadHostFile(sLog);
    const std::regex oContinues("==== druv-host [0-9]+\\.[0-9]+\\.[0-9]+ started [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}, pid " +
                                sPid + ", continues druv\\.log\\.1 ====\n[^=]");
    std::smatch oMatch;
    EXPECT_TRUE(std::regex_search(sText, oMatch, oContinues, std::regex_constants::match_continuous))
        << sText.substr(0, 300);
    const std::string sOlder = druvtest::ReadHostFile(sLog + ".1");
    EXPECT_NE(sOlder.find(", pid " + sPid + " ====\n"), std::string::npos) << "the run's own banner";
}

// A ports.conf that is there but holds a bad line or cannot be read ends the start before any
// device opens: one line names the line and what is wrong (or why the file cannot be read), and
// the host ends with 1.
TEST(DruvHost, APortMapThatCannotBeUsedEndsTheStartBeforeAnyDeviceOpens) {
    const struct {
        const char* pszName;
        std::function<void(const std::string&)> fnMake;
        std::string sWhy;  // the start of the line, after "druv-host: "
    } aCases[] = {
        {"a bad line",
         [](const std::string& sMap) {
             std::ofstream(sMap) << "TTY2: sim:board\nTTY4: sim:board\n# the radio\nTTY9 radio\n";
         },
         "ports.conf line 4: a device name of letters and digits ending in ':' must come first"},
        {"a folder", [](const std::string& sMap) { fs::create_directories(sMap); },
         "%MAP% cannot be read: Is a directory"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        druvtest::TempDir oDir;
        const std::string sRoot = oDir.Path() + "/device";
        const std::string sMap = sRoot + "/ports.conf";
        fs::create_directories(sRoot);
        c.fnMake(sMap);
        std::string sWhy = c.sWhy;
        if (sWhy.rfind("%MAP%", 0) == 0) {
            sWhy.replace(0, 5, sMap);
        }
        const std::string sErrPath = sRoot + ".stderr";
        druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
        // The host ends by itself: its output closes. One that starts is ended by oHost.
        if (oHost.ReadUntil("druv-host: Init done", 20000)) {
            ADD_FAILURE() << oHost.Output();
            continue;
        }
        const int nStatus = oHost.Wait();
        ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
        EXPECT_EQ(WEXITSTATUS(nStatus), 1);
        EXPECT_EQ(oHost.Output(), "");
        EXPECT_EQ(druvtest::ReadHostFile(sErrPath),
                  "druv-host: " + sWhy + "; the start ends before any device opens: mend " + sMap +
                      ", or remove it for the default one\n");
        EXPECT_EQ(druvtest::ReadHostFile(sRoot + "/druv.log").find("SerialPort::Open"), std::string::npos);
        ExpectRootReleased(sRoot);
    }
}

// Runs the host on sRoot, whose settings store cannot be written: the console says so at start,
// and a setting answers 8 instead of acknowledging a value that a restart would lose.
void ExpectTheStoreToldReadOnly(const std::string& sRoot) {
    const std::string sErrPath = sRoot + ".stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, sRoot, sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);
    EXPECT_NE(oHost.Output().find("druv-host: Init done\n"
                                  "druv-host: the settings store cannot be written: changed settings are lost at a "
                                  "restart\n"),
              std::string::npos)
        << oHost.Output();
    {
        druvtest::PtyClientC oCable(sRoot + "/dev/TTY3");
        ASSERT_TRUE(oCable.IsOpen());
        ASSERT_TRUE(oCable.Send("$PQDUS,AHT,0,2.5*2B\r\n"));
        EXPECT_NE(oCable.ReadUntil("$PQDUR,ACK,AHT,8*", 10000).find("$PQDUR,ACK,AHT,8*"), std::string::npos);
    }
    StopHost(oHost);
}

// A settings store in a read-only folder is told on the console at start.
TEST(DruvHost, ASettingsStoreThatCannotBeWrittenIsToldAtStartAndSettingsAnswer8) {
    druvtest::TempDir oDir;
    const std::string sRoot = oDir.Path() + "/device";
    RunHostUntilSignal(sRoot, SIGTERM);  // the first run makes the store
    const fs::path pInternal = fs::path(sRoot) / "Internal Memory";
    fs::permissions(pInternal, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ExpectTheStoreToldReadOnly(sRoot);
    fs::permissions(pInternal, fs::perms::owner_write, fs::perm_options::add);
}

// So is one on a file system mounted read-only, where the mode bits say nothing: "Internal
// Memory" as a read-only bind mount of itself, in a mount namespace of the test's own that ends
// with its fresh process (the host runs in it).
TEST(DruvHost, ASettingsStoreOnAReadOnlyMountIsToldAtStart) {
    if (!druvtest::PrivateMountsPermitted()) {
        GTEST_SKIP() << "no mounts of its own for this process (not root, or no mount namespaces)";
    }
    druvtest::InFreshProcess([] {
        druvtest::TempDir oDir;
        const std::string sRoot = oDir.Path() + "/device";
        const std::string sInternal = sRoot + "/Internal Memory";
        fs::create_directories(sInternal);
        const druvtest::ReadOnlyMountC oMount(sInternal);
        ASSERT_TRUE(oMount.Mounted());
        ExpectTheStoreToldReadOnly(sRoot);
    });
}
