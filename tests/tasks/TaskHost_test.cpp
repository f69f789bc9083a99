// End to end: druv-host as a child process with its built-in board simulator, field software on
// its "COM8:" (Bluetooth) and "TTY3:" (cable) ptys, on the real clock. Subscriptions deliver at
// their rates, and the stored ones come back after a restart on the links they came from.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FileTransferText.h"
#include "HostProcessC.h"
#include "TestSupport.h"
#include "common/ProtocolText.h"

namespace {

std::string Sentence(const std::string& sBody) { return AppendNmeaChecksum("$" + sBody); }
std::string Ack(const std::string& sType, int nCode) {
    return Sentence("PQDUR,ACK," + sType + "," + std::to_string(nCode));
}

using druvtest::Count;

// One row of HCX_Task as StoredTasks prints it.
std::string Row(int nSN, const std::string& sBody, int nPort) {
    const std::string sSentence = Sentence(sBody);
    return std::to_string(nSN) + "|" + sSentence.substr(0, sSentence.size() - 2) + "|" + std::to_string(nPort) + "\n";
}

// The rows of HCX_Task as the sqlite3 tool prints them (line ends of the texts removed).
std::string StoredTasks(const std::string& sRoot) {
    return druvtest::CommandOutput("sqlite3 '" + sRoot + "/Internal Memory/Q7.db' " +
                                   "\"SELECT SN, replace(replace(TaskMsg, char(13), ''), char(10), ''), SourcePort "
                                   "FROM HCX_Task ORDER BY SN\"");
}

// One run of druv-host on the device root.
class HostRunC {
public:
    explicit HostRunC(const std::string& sRoot)
        : m_sRoot(sRoot), m_sErrPath(sRoot + "/host.stderr"), m_oHost(DRUV_HOST_PATH, sRoot, m_sErrPath) {}
    ~HostRunC() { Stop(); }
    HostRunC(const HostRunC&) = delete;
    HostRunC& operator=(const HostRunC&) = delete;

    bool Ready() { return m_oHost.ReadUntil("druv-host: ready"); }
    // SIGTERM: the host stops the library and ends.
    bool Stop() {
        if (m_bStopped) {
            return true;
        }
        m_bStopped = true;
        // The start-up queued the CNF setting of the stored work mode: it ends first.
        (void)druvtest::WaitUntil([this] { return Log().find("<--setCNF\n") != std::string::npos; }, 30000);
        kill(m_oHost.Pid(), SIGTERM);
        const bool bStopped = m_oHost.ReadUntil("druv-host: stopped", 30000);
        (void)m_oHost.Wait();
        return bStopped;
    }
    [[nodiscard]] std::string Log() const {
        return m_oHost.Output() + druvtest::ReadHostFile(m_sErrPath) + druvtest::ReadHostFile(m_sRoot + "/druv.log");
    }
    [[nodiscard]] std::string Pty(const char* pszName) const { return m_sRoot + "/dev/" + pszName; }

private:
    std::string m_sRoot;
    std::string m_sErrPath;
    druvtest::HostProcessC m_oHost;
    bool m_bStopped = false;
};

// The README's terminal recipe, "socat - PTY,raw,echo=0,crlf", with its standard input and output
// on pipes: each line written to it reaches the pty ending in CR LF, as typed into a terminal.
class SocatTerminalC {
public:
    explicit SocatTerminalC(const std::string& sPty) {
        int anIn[2];
        int anOut[2];
        if (pipe(anIn) != 0 || pipe(anOut) != 0) {
            return;
        }
        m_nPid = fork();
        if (m_nPid == 0) {
            dup2(anIn[0], STDIN_FILENO);
            dup2(anOut[1], STDOUT_FILENO);
            for (int fd : {anIn[0], anIn[1], anOut[0], anOut[1]}) {
                close(fd);
            }
            execlp("socat", "socat", "-", (sPty + ",raw,echo=0,crlf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(anIn[0]);
        close(anOut[1]);
        m_fdIn = anIn[1];
        m_fdOut = anOut[0];
    }
    ~SocatTerminalC() {
        if (m_nPid > 0) {
            kill(m_nPid, SIGTERM);
            (void)waitpid(m_nPid, nullptr, 0);
        }
        close(m_fdIn);
        close(m_fdOut);
    }
    SocatTerminalC(const SocatTerminalC&) = delete;
    SocatTerminalC& operator=(const SocatTerminalC&) = delete;

    bool Type(const std::string& sLine) {
        const std::string s = sLine + "\n";
        return write(m_fdIn, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }
    // Everything it printed within nRealMs.
    std::string Drain(int nRealMs) {
        std::string sGot;
        (void)druvtest::ReadUntil(m_fdOut, "\x01never", nRealMs, sGot);
        return sGot;
    }

private:
    pid_t m_nPid = -1;
    int m_fdIn = -1;
    int m_fdOut = -1;
};

// Sends a query and reads until its acknowledgement; returns everything read.
std::string Ask(druvtest::PtyClientC& oClient, const std::string& sBody, const std::string& sAck) {
    return oClient.Send(Sentence(sBody)) ? oClient.ReadUntil(sAck, 15000) : "write failed";
}

}  // namespace

// A host that is ready, with a client on each of its ptys.
class TaskHostWithClients : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oHost.Ready()) << m_oHost.Log();
        m_pBluetooth = std::make_unique<druvtest::PtyClientC>(m_oHost.Pty("COM8"));
        m_pCable = std::make_unique<druvtest::PtyClientC>(m_oHost.Pty("TTY3"));
        ASSERT_TRUE(m_pBluetooth->IsOpen());
        ASSERT_TRUE(m_pCable->IsOpen());
    }

    druvtest::TempDir m_oRoot;
    HostRunC m_oHost{m_oRoot.Path()};
    std::unique_ptr<druvtest::PtyClientC> m_pBluetooth;
    std::unique_ptr<druvtest::PtyClientC> m_pCable;
};

TEST_F(TaskHostWithClients, PositionSubscriptionsOverTheBluetoothPty) {
    druvtest::PtyClientC& oBluetooth = *m_pBluetooth;
    druvtest::PtyClientC& oCable = *m_pCable;
    const std::string sAck = Ask(oBluetooth, "PQDUQ,POS,0,4", Ack("POS", 0));
    ASSERT_NE(sAck.find(Ack("POS", 0)), std::string::npos) << sAck << m_oHost.Log();
    const size_t nFirst = Count(oBluetooth.Drain(3000), "#BESTPOSA,");
    EXPECT_GE(nFirst, 2u);
    EXPECT_LE(nFirst, 4u);

    // A second subscriber at 0.2 s: the board logs at 0.20 s, the first still gets one a second.
    ASSERT_NE(Ask(oCable, "PQDUQ,POS,0,2", Ack("POS", 0)).find(Ack("POS", 0)), std::string::npos) << m_oHost.Log();
    EXPECT_NE(m_oHost.Log().find("log bestposa ontime 0.20\r\n"), std::string::npos);
    const size_t nSlow = Count(oBluetooth.Drain(3000), "#BESTPOSA,");
    EXPECT_GE(nSlow, 2u);
    EXPECT_LE(nSlow, 4u);
    EXPECT_GE(Count(oCable.Drain(500), "#BESTPOSA,"), 10u) << "five a second meanwhile";

    // A rate-0 query ends the first subscription, the other goes on.
    ASSERT_NE(Ask(oBluetooth, "PQDUQ,POS,0,0", Ack("POS", 0)).find(Ack("POS", 0)), std::string::npos);
    (void)oCable.Drain(100);
    EXPECT_EQ(Count(oBluetooth.Drain(2000), "#BESTPOSA,"), 0u);
    EXPECT_GE(Count(oCable.Drain(500), "#BESTPOSA,"), 5u);

    // A one-shot query is answered with one line and no acknowledgement.
    ASSERT_TRUE(oBluetooth.Send(Sentence("PQDUQ,POS,0,200")));
    const std::string sOnce = oBluetooth.Drain(3000);
    EXPECT_EQ(Count(sOnce, "#BESTPOSA,"), 1u) << sOnce;
    EXPECT_EQ(Count(sOnce, "$PQDUR,ACK"), 0u) << sOnce;
    EXPECT_TRUE(m_oHost.Stop());
}

TEST(TaskHost, StoredSubscriptionsComeBackAfterARestartOnTheirLinks) {
    druvtest::TempDir oRoot;
    {
        HostRunC oHost(oRoot.Path());
        ASSERT_TRUE(oHost.Ready()) << oHost.Log();
        druvtest::PtyClientC oBluetooth(oHost.Pty("COM8"));
        druvtest::PtyClientC oCable(oHost.Pty("TTY3"));
        for (const char* pszQuery : {"PQDUQ,POS,0,4", "PQDUQ,DOP,0,201", "PQDUQ,GGA,0,4"}) {
            const std::string sType = std::string(pszQuery).substr(6, 3);
            EXPECT_NE(Ask(oBluetooth, pszQuery, Ack(sType, 0)).find(Ack(sType, 0)), std::string::npos) << pszQuery;
        }
        for (const char* pszQuery : {"PQDUQ,GSV,0,4", "PQDUQ,GGALONG,0,4", "PQDUQ,TPV,0,4,0"}) {
            const std::string sType = std::string(pszQuery).substr(6, std::string(pszQuery).find(',', 6) - 6);
            EXPECT_NE(Ask(oCable, pszQuery, Ack(sType, 0)).find(Ack(sType, 0)), std::string::npos) << pszQuery;
        }
        ASSERT_TRUE(oBluetooth.Send(Sentence("PQDUQ,ZDA,0,200")));
        EXPECT_NE(oBluetooth.ReadUntil("$GPZDA", 5000).find("$GPZDA"), std::string::npos);
        EXPECT_TRUE(oHost.Stop());
    }
    const std::string sRows = StoredTasks(oRoot.Path());
    EXPECT_EQ(sRows, Row(1, "PQDUQ,POS,0,4", 5) + Row(2, "PQDUQ,DOP,0,201", 5) + Row(3, "PQDUQ,GSV,0,4", 1) +
                         Row(4, "PQDUQ,TPV,0,4,0", 1));

    HostRunC oHost(oRoot.Path());
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    druvtest::PtyClientC oBluetooth(oHost.Pty("COM8"));
    druvtest::PtyClientC oCable(oHost.Pty("TTY3"));
    const std::string sBluetooth = oBluetooth.Drain(3000);
    const std::string sCable = oCable.Drain(500);
    EXPECT_GE(Count(sBluetooth, "#BESTPOSA,"), 2u);
    EXPECT_GE(Count(sCable, "$GPGSV,"), 2u);
    EXPECT_GE(Count(sCable, "$PQDUR,TPV,"), 2u);
    for (const std::string* pText : {&sBluetooth, &sCable}) {
        EXPECT_EQ(Count(*pText, "$GPGGA"), 0u) << "GGA and GGALONG are not replayed";
        EXPECT_EQ(Count(*pText, "$PQDUR,ACK"), 0u) << "replays are not acknowledged";
        EXPECT_EQ(Count(*pText, "$GPZDA"), 0u) << "one-shot queries are not replayed";
    }
    EXPECT_EQ(Count(sBluetooth, "$GPGSV") + Count(sBluetooth, "$PQDUR,TPV"), 0u);
    EXPECT_EQ(Count(sCable, "#BESTPOSA"), 0u);
    EXPECT_TRUE(oHost.Stop());
    EXPECT_EQ(StoredTasks(oRoot.Path()), sRows);
}

// A client that subscribes fast outputs and never reads fills its pty; the writes to it wait no
// longer than their bytes take at the line's rate and drop the rest, so the other link is still
// answered at once.
TEST_F(TaskHostWithClients, AClientThatStopsReadingFreezesNoOtherLink) {
    druvtest::PtyClientC& oBluetooth = *m_pBluetooth;
    druvtest::PtyClientC& oCable = *m_pCable;
    for (const char* pszType : {"POS", "TPV", "GGA", "GGALONG", "ZDA", "GLL", "GSA", "GSV", "VTG", "RMC", "GST", "DOP",
                                "RTD"}) {
        ASSERT_TRUE(oCable.Send(Sentence(std::string("PQDUQ,") + pszType + ",0,2")));
    }
    const std::string sLog = m_oRoot.Path() + "/druv.log";
    ASSERT_TRUE(druvtest::WaitUntil(
        [&] { return druvtest::ReadHostFile(sLog).find("TTY3: the far end takes no bytes") != std::string::npos; },
        30000))
        << m_oHost.Log();
    ASSERT_TRUE(oBluetooth.Send(Sentence("PQDUQ,POS,0,200")));
    const std::string sOnce = oBluetooth.ReadUntil("#BESTPOSA,", 1000);
    EXPECT_EQ(Count(sOnce, "#BESTPOSA,"), 1u) << sOnce;
    EXPECT_EQ(Count(druvtest::ReadHostFile(sLog), "the far end takes no bytes"), 1u) << "one line per stalled burst";
    EXPECT_TRUE(m_oHost.Stop());
}

// A file round trip over the Bluetooth pty: three ULF chunks of 20000-byte sentences sent back to
// back, a DLF download of 300-byte chunks that gives the same bytes, the file in the DIR listing,
// its DEL; names outside their folders are refused by every file handler.
TEST_F(TaskHostWithClients, FileRoundTripOverTheBluetoothPty) {
    druvtest::PtyClientC& oBluetooth = *m_pBluetooth;
    // The start-up's CNF setting answers the Bluetooth client too: it ends first.
    ASSERT_TRUE(druvtest::WaitUntil([this] { return m_oHost.Log().find("<--setCNF\n") != std::string::npos; }, 30000));
    (void)oBluetooth.Drain(300);
    constexpr size_t kSentenceBytes = 20000;
    std::string sFile;
    for (int n = 1; n <= 3; ++n) {
        const std::string sHead = "0,3," + std::to_string(n) + ",0,xfer.bin";
        // "$PQDUS,ULF," + head + "," + five length digits + "," + payload + "*hh\r\n"
        const size_t nPayload = kSentenceBytes - (11 + sHead.size() + 1 + 5 + 1) - 5;
        const std::string sPayload = filetest::RandomBytes(nPayload, static_cast<uint32_t>(n));
        const std::string sChunk = filetest::UlfChunk(sHead, sPayload);
        ASSERT_EQ(sChunk.size(), kSentenceBytes);
        ASSERT_TRUE(oBluetooth.Send(sChunk));
        sFile += sPayload;
    }
    const std::string sUploaded = oBluetooth.ReadUntil(Ack("ULF", 0), 15000);
    ASSERT_EQ(sUploaded, Ack("ULF", 0)) << m_oHost.Log();
    ASSERT_EQ(druvtest::ReadHostFile(m_oRoot.Path() + "/Internal Memory/xfer.bin"), sFile);

    const std::string sPath = "Internal Memory/xfer.bin";
    const int nChunks = static_cast<int>((sFile.size() + 299) / 300);
    // The queries go in groups of eight, each group's answers read before the next group.
    constexpr int kGroup = 8;
    std::string sDownloaded;
    for (int nFirst = 1; nFirst <= nChunks; nFirst += kGroup) {
        std::string sQueries;
        std::string sWant;
        std::vector<std::string> vBytes;
        for (int n = nFirst; n < nFirst + kGroup && n <= nChunks; ++n) {
            vBytes.push_back(sFile.substr(static_cast<size_t>(n - 1) * 300, 300));
            sWant += filetest::DlfAnswer(nChunks, n, "Internal Memory/", sPath, vBytes.back());
            sQueries += Sentence("PQDUQ,DLF,0,0,0,Internal Memory/," + sPath + ",300," + std::to_string(n));
        }
        ASSERT_TRUE(oBluetooth.Send(sQueries));
        const std::string sGot = oBluetooth.ReadUntil(sWant, 5000);
        ASSERT_EQ(sGot, sWant) << "chunks from " << nFirst;
        // Each answer: its head up to the length field's ",", the chunk, "*hh\r\n".
        size_t nAt = 0;
        for (const std::string& sBytes : vBytes) {
            const size_t nHead = sGot.find("," + std::to_string(sBytes.size()) + ",", sGot.find(sPath, nAt)) +
                                 std::to_string(sBytes.size()).size() + 2;
            sDownloaded += sGot.substr(nHead, sBytes.size());
            nAt = nHead + sBytes.size() + 5;
        }
    }
    EXPECT_TRUE(sDownloaded == sFile);

    const std::string sListing = Ask(oBluetooth, "PQDUQ,DIR,0,200,2,0,0,x", "\r\n");
    EXPECT_EQ(sListing.rfind("$PQDUR,DIR,1,", 0), 0u) << sListing;
    EXPECT_NE(sListing.find(",200,xfer.bin," + std::to_string(sFile.size()) + ","), std::string::npos) << sListing;
    EXPECT_EQ(Ask(oBluetooth, "PQDUS,DEL,0,0,0,xfer.bin", Ack("DEL", 0)), Ack("DEL", 0));
    EXPECT_FALSE(std::filesystem::exists(m_oRoot.Path() + "/Internal Memory/xfer.bin"));

    std::ofstream(m_oRoot.Path() + "/victim.txt") << "v";
    const std::pair<std::string, std::string> aRefused[] = {
        {"PQDUQ,DIR,0,200,4,0,0,../", Ack("DIR", 2)},
        {"PQDUQ,DIR,0,200,4,0,0,/etc/", Ack("DIR", 2)},
        {"PQDUQ,DLF,0,0,0,x,../victim.txt,300,1", Ack("DLF", 9)},
        {"PQDUQ,DLF,0,0,0,x," + m_oRoot.Path() + "/victim.txt,300,1", Ack("DLF", 9)},
        {"PQDUQ,DLF,0,0,0,x,\\Internal Memory\\Q7.db,300,1", Ack("DLF", 9)},
        {"PQDUS,ULF,4,1,1,0,../victim.txt,1,x", Ack("ULF", 9)},
        {"PQDUS,ULF,9,1,1,0,/tmp/victim.txt,1,x", Ack("ULF", 9)},
        {"PQDUS,DEL,4,0,0,../victim.txt", Ack("DEL", 9)},
        {"PQDUS,DEL,0,0,0," + m_oRoot.Path() + "/victim.txt", Ack("DEL", 9)},
        {"PQDUS,LOD,4,1,../../victim.txt", Ack("LOD", 12)},
        {"PQDUS,LOD,4,1,/victim.txt", Ack("LOD", 12)},
        {"PQDUS,PRE,1,../../victim.txt", Ack("PRE", 9)},
        {"PQDUS,PRE,1,/victim.txt", Ack("PRE", 9)},
    };
    for (const auto& [sBody, sAck] : aRefused) {
        EXPECT_EQ(Ask(oBluetooth, sBody, sAck), sAck) << sBody;
    }
    EXPECT_EQ(druvtest::ReadHostFile(m_oRoot.Path() + "/victim.txt"), "v");
    EXPECT_FALSE(std::filesystem::exists("/tmp/victim.txt"));
    EXPECT_EQ(m_oHost.Log().find("druv-host: reset requested"), std::string::npos);
    EXPECT_TRUE(m_oHost.Stop());
}

// The terminal recipe of the README, as a new user types it: the subscription answers, and the
// rate-0 sentence ends it.
TEST(TaskHost, TheReadmeTerminalRecipeSubscribesAndUnsubscribes) {
    druvtest::TempDir oRoot;
    HostRunC oHost(oRoot.Path());
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    SocatTerminalC oTerminal(oHost.Pty("TTY3"));
    // What it prints ends its lines in LF: crlf takes the CR off the replies too.
    const std::string sAck = "$PQDUR,ACK,POS,0*5B\n";
    ASSERT_TRUE(oTerminal.Type("$PQDUQ,POS,0,4*25"));
    const std::string sOn = oTerminal.Drain(3500);
    EXPECT_EQ(sOn.rfind(sAck, 0), 0u) << sOn << oHost.Log();
    EXPECT_GE(Count(sOn, "#BESTPOSA,"), 2u) << sOn;
    ASSERT_TRUE(oTerminal.Type("$PQDUQ,POS,0,0*21"));
    const std::string sOff = oTerminal.Drain(1000);
    EXPECT_NE(sOff.find(sAck), std::string::npos) << sOff;
    EXPECT_EQ(Count(oTerminal.Drain(2500), "#BESTPOSA,"), 0u);
    EXPECT_TRUE(oHost.Stop());
}

TEST(TaskHost, ARateZeroQueryOnOneLinkLeavesTheOtherLinksSubscription) {
    druvtest::TempDir oRoot;
    HostRunC oHost(oRoot.Path());
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    druvtest::PtyClientC oBluetooth(oHost.Pty("COM8"));
    druvtest::PtyClientC oCable(oHost.Pty("TTY3"));
    ASSERT_NE(Ask(oCable, "PQDUQ,GSV,0,4", Ack("GSV", 0)).find(Ack("GSV", 0)), std::string::npos) << oHost.Log();
    EXPECT_GE(Count(oCable.Drain(2500), "$GPGSV,"), 2u);
    // Bluetooth holds no GSV subscription: its rate-0 query ends nothing.
    ASSERT_NE(Ask(oBluetooth, "PQDUQ,GSV,0,0", Ack("GSV", 0)).find(Ack("GSV", 0)), std::string::npos);
    (void)oCable.Drain(200);
    EXPECT_GE(Count(oCable.Drain(2500), "$GPGSV,"), 2u) << "the cable's GSV goes on";
    EXPECT_EQ(oHost.Log().find("unlog GPGSV"), std::string::npos);
    EXPECT_TRUE(oHost.Stop());
}

namespace {

// Waits until the host's log holds sText (real time).
bool LogHolds(const HostRunC& oHost, const std::string& sText, int nMs = 30000) {
    return druvtest::WaitUntil([&] { return oHost.Log().find(sText) != std::string::npos; }, static_cast<uint32_t>(nMs));
}

}  // namespace

TEST(TaskHost, BaseWorkModeAndItsCorrectionLinkComeBackAfterARestart) {
    const std::vector<std::string> vBase = {
        "interfacemode com1 none rtcmv3 off", "log com1 rtcm1074 ontime 1", "log com1 rtcm1084 ontime 1",
        "log com1 rtcm1124 ontime 1",         "log com1 rtcm1005 ontime 10", "log com1 rtcm1033 ontime 10",
        "dgpstxid rtcmv3 12",                 "saveconfig"};
    // Every command of the base output, acknowledged, in order, after the log's position nFrom.
    // Lines of other threads (the LEDs) may come between a write and its "<< OK".
    const auto holdsBaseOutput = [&](const std::string& sLog, size_t nFrom) {
        size_t nAt = nFrom;
        for (const std::string& s : vBase) {
            nAt = sLog.find("m_pCommGPS->write(" + s + "\r\n)", nAt);
            if (nAt == std::string::npos) {
                return false;
            }
            const size_t nOk = sLog.find("<< OK\r\n", nAt);
            if (nOk == std::string::npos || nOk > sLog.find("m_pCommGPS->write(", nAt + 1)) {
                return false;
            }
            nAt = nOk;
        }
        return true;
    };
    druvtest::TempDir oRoot;
    {
        HostRunC oHost(oRoot.Path());
        ASSERT_TRUE(oHost.Ready()) << oHost.Log();
        // The start-up's own work-mode setting ends first.
        ASSERT_TRUE(LogHolds(oHost, "<--setCNF\n")) << oHost.Log();
        druvtest::PtyClientC oCable(oHost.Pty("TTY3"));
        ASSERT_TRUE(oCable.IsOpen());
        EXPECT_NE(Ask(oCable, "PQDUS,CNF,base,1", Ack("CNF", 0)).find(Ack("CNF", 0)), std::string::npos) << oHost.Log();
        ASSERT_TRUE(oCable.Send(Sentence("PQDUQ,CNF,0,200")));
        EXPECT_NE(oCable.ReadUntil("$PQDUR,CNF,Base*3C\r\n", 5000).find("$PQDUR,CNF,Base*3C\r\n"), std::string::npos);
        const size_t nBefore = oHost.Log().size();
        EXPECT_NE(Ask(oCable, "PQDUS,RTK,0,1,100,13,0,12,0,0,5,3030.0,11400.0,10.0", Ack("RTK", 0)).find(Ack("RTK", 0)),
                  std::string::npos)
            << oHost.Log();
        // The ACK can reach the cable before the host's log holds the last lines.
        EXPECT_TRUE(druvtest::WaitUntil([&] { return holdsBaseOutput(oHost.Log(), nBefore); }, 10000))
            << oHost.Log().substr(nBefore);
        EXPECT_TRUE(oHost.Stop());
    }
    // The stored base mode and link are applied again by the next start.
    HostRunC oHost(oRoot.Path());
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    ASSERT_TRUE(LogHolds(oHost, "<--setCNF\n")) << oHost.Log();
    EXPECT_NE(oHost.Log().find("$PQDUS,CNF,base,1*00"), std::string::npos);
    EXPECT_TRUE(druvtest::WaitUntil([&] { return holdsBaseOutput(oHost.Log(), 0); }, 10000)) << oHost.Log();
    EXPECT_TRUE(oHost.Stop());
}

// A base on the internal radio: the RTK setting programs the in-process radio simulator.
TEST(TaskHost, ABaseOnTheInternalRadioProgramsTheRadio) {
    druvtest::TempDir oRoot;
    HostRunC oHost(oRoot.Path());
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    ASSERT_TRUE(LogHolds(oHost, "<--setCNF\n")) << oHost.Log();
    druvtest::PtyClientC oCable(oHost.Pty("TTY3"));
    ASSERT_TRUE(oCable.IsOpen());
    EXPECT_NE(Ask(oCable, "PQDUS,CNF,base", Ack("CNF", 0)).find(Ack("CNF", 0)), std::string::npos) << oHost.Log();
    ASSERT_TRUE(oCable.Send(Sentence("PQDUS,RTK,0,1,2,9,0,5,0,0,0,3030.0,11400.0,10.0")));
    const std::string sReply = oCable.ReadUntil(Ack("RTK", 0), 60000);
    EXPECT_NE(sReply.find(Ack("RTK", 0)), std::string::npos) << sReply << oHost.Log();
    const std::string sLog = oHost.Log();
    for (const char* pszLine : {"=======RadioMgr::GetInstance()->EnterCommandMode()=1  ----0\n",
                                "=======RadioMgr::GetInstance()->SetTxFrequency=1    ----0\n",
                                "=======RadioMgr::GetInstance()->ExitCommandMode()=1    ----0\n",
                                "=======SwitchC::getInstance()->switchModeSet=1    ----0\n"}) {
        EXPECT_NE(sLog.find(pszLine), std::string::npos) << pszLine << sLog;
    }
    EXPECT_EQ(sLog.find("reboot radio"), std::string::npos);
    EXPECT_TRUE(oHost.Stop());
}

// A LOG setting sent on the cable as soon as its pty appears, while the board is still being
// brought up, records: a segment file with the board's raw logs within 15 s, and its stop ends
// the raw logs on the board.
TEST(TaskHost, ALogSettingAsSoonAsTheCableAppearsRecords) {
    druvtest::TempDir oRoot;
    HostRunC oHost(oRoot.Path());
    const std::string sPty = oHost.Pty("TTY3");
    ASSERT_TRUE(druvtest::WaitUntil([&] { return std::filesystem::exists(sPty); }, 30000)) << oHost.Log();
    druvtest::PtyClientC oCable(sPty);
    ASSERT_TRUE(oCable.IsOpen());
    ASSERT_TRUE(oCable.Send(Sentence("PQDUS,LOG,4,0,0,0,60,jobE,0,0,0")));
    const std::string sFolder = oRoot.Path() + "/Storage Card/Static Files";
    const auto fnRecorded = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sFolder, ec)) {
            if (e.path().filename().string().rfind("jobE_", 0) == 0 && e.file_size(ec) > 512) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(druvtest::WaitUntil(fnRecorded, 15000)) << oHost.Log();
    EXPECT_NE(oCable.ReadUntil(Ack("LOG", 0), 1000).find(Ack("LOG", 0)), std::string::npos);
    ASSERT_TRUE(oHost.Ready()) << oHost.Log();
    const size_t nUnlogs = Count(oHost.Log(), "unlog rangeb\r\n");
    const std::string sStop = Ask(oCable, "PQDUS,LOG,0,0,0,0,0,jobE,0,0,0", Ack("LOG", 0));
    EXPECT_NE(sStop.find(Ack("LOG", 0)), std::string::npos) << sStop;
    EXPECT_TRUE(druvtest::WaitUntil([&] { return Count(oHost.Log(), "unlog rangeb\r\n") > nUnlogs; }, 5000))
        << oHost.Log();
    EXPECT_TRUE(oHost.Stop());
}
