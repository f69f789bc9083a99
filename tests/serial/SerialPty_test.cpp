// Serial ports on real pseudo-terminals: a socat pair standing for a cable to a serial device,
// and the pty back end that a person's terminal program or a peer program opens.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "platform/Debug.h"
#include "common/SerialLinkC.h"
#include "common/SerialPortC.h"

namespace fs = std::filesystem;

namespace {

// A link with a reader thread that collects every byte the port delivers.
class CollectingLinkC : public SerialLinkC {
public:
    explicit CollectingLinkC(const wchar_t* pszDevice) : m_pszDevice(pszDevice) {}
    ~CollectingLinkC() override { Stop(); }

    bool Init() override {
        SerialLinkC::Init();
        m_pCommPort = std::make_unique<SerialPortC>(m_pszDevice, serialtest::Settings(115200), serialtest::ReadTotal(50));
        return m_pCommPort->Open() == 1;
    }

    bool Start() override {
        m_hThread = std::make_unique<platform::Thread>();
        return m_hThread->Start([this] {
            while (m_bStopThread.load() == 0) {
                ClearRecvBuffer();
                uint32_t nRead = 0;
                (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
                AddRecvFill(nRead);
                std::lock_guard<std::mutex> lk(m_mtx);
                m_sReceived.append(reinterpret_cast<const char*>(m_vRecvBuffer.data()), m_nRecvFill);
            }
        });
    }

    std::string Received() {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_sReceived;
    }

    platform::SerialPort* Device() { return m_pCommPort->GetHandle().get(); }

private:
    const wchar_t* m_pszDevice;
    std::mutex m_mtx;
    std::string m_sReceived;  // guarded by m_mtx
};

std::string RunStty(const std::string& sPath) {
    return druvtest::CommandOutput("stty -a -F '" + sPath + "' 2>&1");
}

// True when stty's report holds sWord as a whole word.
bool HasWord(const std::string& sReport, const std::string& sWord) {
    for (size_t n = sReport.find(sWord); n != std::string::npos; n = sReport.find(sWord, n + 1)) {
        const bool bStart = n == 0 || sReport[n - 1] == ' ' || sReport[n - 1] == '\n' || sReport[n - 1] == ';';
        const size_t e = n + sWord.size();
        const bool bEnd = e == sReport.size() || sReport[e] == ' ' || sReport[e] == '\n' || sReport[e] == ';';
        if (bStart && bEnd) {
            return true;
        }
    }
    return false;
}

void ExpectLineSettings(const std::string& sPath) {
    const std::string s = RunStty(sPath);
    EXPECT_NE(s.find("speed 115200 baud"), std::string::npos) << s;
    for (const char* pszWord : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-isig", "-echo",
                                "-opost", "-icrnl", "-istrip"}) {
        EXPECT_TRUE(HasWord(s, pszWord)) << pszWord << " in\n" << s;
    }
}

// Opens the other side as a peer program would, leaving its settings alone.
int OpenSide(const std::string& sPath) { return ::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

std::string ReadAvailable(int fd, size_t nWant) {
    std::string s;
    druvtest::WaitUntil([&] {
        char ac[256];
        const ssize_t n = ::read(fd, ac, sizeof(ac));
        if (n > 0) {
            s.append(ac, static_cast<size_t>(n));
        }
        return s.size() >= nWant;
    });
    return s;
}

// A socat pair: bytes written to one link come out of the other.
class SocatPairC {
public:
    SocatPairC(const std::string& sA, const std::string& sB) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("socat", "socat", "-d", "-d", ("pty,raw,echo=0,link=" + sA).c_str(),
                     ("pty,raw,echo=0,link=" + sB).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_bReady = druvtest::WaitUntil([&] { return fs::exists(sA) && fs::exists(sB); });
    }
    ~SocatPairC() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    [[nodiscard]] bool Ready() const { return m_bReady; }

private:
    pid_t m_pid = -1;
    bool m_bReady = false;
};

TEST(SerialPortC, TtyBackEndOnASocatPair) {
    druvtest::TempDeviceRoot root;
    const std::string sA = root.Path() + "/ttyA";
    const std::string sB = root.Path() + "/ttyB";
    SocatPairC pair(sA, sB);
    ASSERT_TRUE(pair.Ready());
    serialtest::WritePortMap("TTY3: tty:ttyA\n");

    CollectingLinkC oLink(L"TTY3:");
    ASSERT_TRUE(oLink.Init());
    ASSERT_TRUE(oLink.Start());
    ExpectLineSettings(sA);

    const int fd = OpenSide(sB);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(oLink.WriteLine("$PQDUR,ACK,BTN,0*3C"), 0);
    EXPECT_EQ(ReadAvailable(fd, 21), "$PQDUR,ACK,BTN,0*3C\r\n");
    ASSERT_EQ(::write(fd, "$PQDUQ,POS*1A\r\n", 15), 15);
    EXPECT_TRUE(druvtest::WaitUntil([&] { return oLink.Received() == "$PQDUQ,POS*1A\r\n"; })) << oLink.Received();
    ::close(fd);
    EXPECT_TRUE(oLink.Stop());
}

TEST(SerialPortC, PtyBackEndCarrierFollowsTheOtherSide) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("COM8: pty:dev/COM8\n");
    const std::string sLink = root.Path() + "/dev/COM8";

    CollectingLinkC oLink(L"COM8:");
    ASSERT_TRUE(oLink.Init());
    ASSERT_TRUE(fs::is_symlink(sLink));
    platform::SerialPort* pDevice = oLink.Device();
    EXPECT_FALSE(pDevice->Carrier());
    // Nobody on the other side: the bytes are lost, the write does not block.
    EXPECT_EQ(oLink.WriteLine("nobody"), 0);

    const int fd = OpenSide(sLink);
    ASSERT_GE(fd, 0);
    uint32_t nEvents = 0;
    ASSERT_TRUE(pDevice->WaitEvent(nEvents, 5000));
    EXPECT_EQ(nEvents, platform::kSerialEventCarrier);
    EXPECT_TRUE(pDevice->Carrier());
    ExpectLineSettings(sLink);

    ASSERT_TRUE(oLink.Start());
    EXPECT_EQ(oLink.WriteLine("$PQDUR,MSG,101*00"), 0);
    EXPECT_EQ(ReadAvailable(fd, 19), "$PQDUR,MSG,101*00\r\n");
    ASSERT_EQ(::write(fd, "$PQDUQ,RTD*00\r\n", 15), 15);
    EXPECT_TRUE(druvtest::WaitUntil([&] { return oLink.Received() == "$PQDUQ,RTD*00\r\n"; })) << oLink.Received();

    ::close(fd);
    bool bDropped = false;
    for (int i = 0; i < 10 && !bDropped; ++i) {
        bDropped = pDevice->WaitEvent(nEvents, 1000) && (nEvents & platform::kSerialEventCarrier) != 0;
    }
    EXPECT_TRUE(bDropped);
    EXPECT_FALSE(pDevice->Carrier());

    EXPECT_TRUE(oLink.Stop());
    EXPECT_FALSE(fs::is_symlink(sLink));
}

// A client may send the moment the pty's link appears, before its owner has purged the new
// port: what it sent survives that purge, and a purge after the owner's first read drops.
TEST(SerialPortC, PtyKeepsWhatAClientSentBeforeTheFirstRead) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY3: pty:dev/TTY3\n");
    const std::string sLink = root.Path() + "/dev/TTY3";
    std::unique_ptr<platform::SerialPort> pPort = platform::SerialPort::Open("TTY3:");
    ASSERT_NE(pPort, nullptr);
    const int fd = OpenSide(sLink);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "$PQDUQ,RTD*00\r\n", 15), 15);
    constexpr uint32_t kPurgeAll =
        platform::kPurgeTxAbort | platform::kPurgeRxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;
    pPort->Purge(kPurgeAll);
    pPort->SetTimeouts(serialtest::ReadTotal(2000));
    std::string sRead(15, '\0');
    size_t nRead = 0;
    ASSERT_TRUE(pPort->Read(sRead.data(), sRead.size(), nRead));
    EXPECT_EQ(sRead.substr(0, nRead), "$PQDUQ,RTD*00\r\n");

    pPort->SetEventMask(platform::kSerialEventRxChar);
    ASSERT_EQ(::write(fd, "stale", 5), 5);
    uint32_t nEvents = 0;
    ASSERT_TRUE(pPort->WaitEvent(nEvents, 5000));
    pPort->Purge(kPurgeAll);
    pPort->SetTimeouts(serialtest::ReadTotal(100));
    ASSERT_TRUE(pPort->Read(sRead.data(), sRead.size(), nRead));
    EXPECT_EQ(nRead, 0u);
    ::close(fd);
}

// A far end that holds the pty open but never reads: once its buffer is full, each write waits
// no longer than its bytes take at the line's rate and drops the rest; one line says so per
// stalled burst, and a far end that reads again gets whole writes.
TEST(SerialPortC, PtyWriteToAFarEndThatDoesNotReadDropsAtTheLineRate) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY3: pty:dev/TTY3\n");
    CollectingLinkC oLink(L"TTY3:");
    ASSERT_TRUE(oLink.Init());
    platform::SerialPort* pDevice = oLink.Device();
    const int fd = OpenSide(root.Path() + "/dev/TTY3");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(druvtest::WaitUntil([&] { return pDevice->Carrier(); }));

    // A fast line, so that the stalled writes (about 11 ms a block) take little time.
    ASSERT_TRUE(pDevice->SetLine(platform::SerialLineT{921600, 8, platform::kParityNone}));
    platform::DebugCapture oCapture;
    const std::string sBlock(1000, 'x');
    size_t nTotal = 0;
    for (int i = 0; i < 100; ++i) {  // 100 KB: far more than a pty holds
        size_t nWritten = 0;
        ASSERT_TRUE(pDevice->Write(sBlock.data(), sBlock.size(), nWritten));
        EXPECT_EQ(nWritten, sBlock.size());
        nTotal += nWritten;
    }
    EXPECT_EQ(nTotal, 100000u);
    const std::string sStall = "platform::SerialPort::Write, TTY3: the far end takes no bytes; ";
    EXPECT_EQ(oCapture.Text().rfind(sStall, 0), 0u) << oCapture.Text();
    EXPECT_EQ(oCapture.Text().find(sStall, 1), std::string::npos) << oCapture.Text();

    // The far end reads everything that got through, then takes whole writes again.
    std::string sTaken;
    char ac[4096];
    for (ssize_t n = ::read(fd, ac, sizeof(ac)); n > 0; n = ::read(fd, ac, sizeof(ac))) {
        sTaken.append(ac, static_cast<size_t>(n));
    }
    EXPECT_GT(sTaken.size(), 0u);
    EXPECT_LT(sTaken.size(), nTotal);
    oCapture.Clear();
    size_t nWritten = 0;
    ASSERT_TRUE(pDevice->Write("$PQDUR,MSG,101*00\r\n", 19, nWritten));
    EXPECT_EQ(ReadAvailable(fd, 19), "$PQDUR,MSG,101*00\r\n");
    EXPECT_EQ(oCapture.Text(), "");
    ::close(fd);
}

}  // namespace
