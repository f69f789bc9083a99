// The stand-in host application: prepares the device root, loads libdruv.so and runs the library
// through its exported lifecycle until SIGINT or SIGTERM, or until the device switches off (the
// host ends) or restarts (the host runs again as a fresh copy of itself with the same arguments).
// The keypad's FIFO is <root>/dev/KBD1; each start begins the log with a banner, and each LED
// change is a line of it.
//   druv-host [--root DIR] [-v]     (root: else DRUV_ROOT, else ./run/device)
//
// The host and the library share the one platform layer of the process (libdruv-platform.so):
// the device root, the debug output and the stop request set here are the ones the library sees.

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Debug.h"
#include "platform/DevicePath.h"
#include "platform/Files.h"
#include "platform/KeypadDevice.h"
#include "platform/LedDevice.h"
#include "platform/Power.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "platform/StopRequest.h"
#include "platform/Wait.h"

namespace {

const char* const kVolumes[] = {"Internal Memory", "Storage Card", "Hard Disk", "Windows", "Application Data"};
// The serial devices where field software connects.
const char* const kClientPorts[] = {"COM8:", "TTY3:"};
// The GNSS board's command and correction ports: one that does not open is shown on the console.
const char* const kBoardPorts[] = {"TTY2:", "TTY4:"};
// The board's command port, which the start-up waits on.
const char kBoardCommandPort[] = "TTY2:";
// How often the console says that the start-up still waits for the board.
constexpr auto kBoardWaitNotice = std::chrono::seconds(10);
// In the device root: the file locked while a host runs there, and the debug log.
const char kLockFile[] = "druv-host.lock";
const char kLogFile[] = "druv.log";
// In the device root: the keypad's FIFO, where a person or a program writes key actions.
const char kKeypadFifo[] = "dev/KBD1";
// How long a start-up may go on after a signal before the host ends without it.
constexpr auto kStartGrace = std::chrono::seconds(5);

const char kUsage[] =
    "usage: druv-host [--root DIR] [-v] [--help]\n"
    "Runs the receiver's library on a device root: DIR, else the DRUV_ROOT environment variable,\n"
    "else ./run/device. A new root gets its volumes and a default ports.conf, which binds each\n"
    "serial device (\"TTY2:\", \"COM8:\", ...) to tty:PATH (a serial device), pty:PATH (a\n"
    "pseudo-terminal linked at PATH) or sim:NAME (a simulator); edit it to use real devices.\n"
    "  --root DIR  the device root\n"
    "  -v          the library's debug output to standard error too (it always goes to\n"
    "              druv.log in the device root)\n"
    "  --help      this text\n"
    "Keys: write lines such as \"power hold 4000\", \"function down\", \"function up\" or\n"
    "\"both hold 15000\" to DIR/dev/KBD1. A power-off ends the host; a reset restarts it.\n"
    "Stop it with Ctrl-C (SIGINT) or SIGTERM.\n";

class CDruvInterface;

// The exported members, called through their decorated names: a member function takes its
// object as the first argument.
struct DruvApiT {
    CDruvInterface* (*pfnGetInstance)() = nullptr;
    bool (*pfnInit)(CDruvInterface*) = nullptr;
    bool (*pfnStart)(CDruvInterface*) = nullptr;
    bool (*pfnRun)(CDruvInterface*) = nullptr;
    bool (*pfnStop)(CDruvInterface*) = nullptr;
    bool (*pfnCleanup)(CDruvInterface*) = nullptr;
    void (*pfnDestroyInstance)() = nullptr;
};

const char* SignalName(int nSignal) { return nSignal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Waits for SIGINT and SIGTERM on a thread of its own, from before Init, and sets the platform's
// stop request on the first. A start-up that has not returned kStartGrace after it ends the
// process with 128 + the signal number; so does, at once, a second signal while the host stops.
// The object lives until the process ends.
class SignalWatcherC {
public:
    SignalWatcherC() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
    }

    // Blocks the signals in this thread and in every thread started later (the library's
    // threads inherit the mask), then starts watching. False when the thread cannot start.
    bool Start() {
        if (pthread_sigmask(SIG_BLOCK, &m_set, nullptr) != 0) {
            return false;
        }
        try {
            std::thread(&SignalWatcherC::Watch, this).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The start-up has returned (or was not run): the grace no longer runs.
    void StartReturned() { m_bStartReturned.store(true); }

private:
    void Watch() {
        int nSignal = 0;
        if (sigwait(&m_set, &nSignal) != 0) {
            return;
        }
        std::printf("druv-host: %s received\n", SignalName(nSignal));
        std::fflush(stdout);
        platform::RequestStop();
        const auto tGraceEnd = std::chrono::steady_clock::now() + kStartGrace;
        // How often the grace is checked while the start-up runs.
        constexpr timespec kGraceSlice{0, 100 * 1000 * 1000};
        for (;;) {
            int nAgain = 0;
            if (m_bStartReturned.load()) {
                if (sigwait(&m_set, &nAgain) != 0) {
                    return;
                }
            } else if (std::chrono::steady_clock::now() >= tGraceEnd) {
                std::printf("druv-host: Start has not returned %lld s after %s; ending without Stop\n",
                            static_cast<long long>(kStartGrace.count()), SignalName(nSignal));
                std::fflush(stdout);
                std::_Exit(128 + nSignal);
            } else {
                nAgain = sigtimedwait(&m_set, nullptr, &kGraceSlice);
                if (nAgain <= 0) {
                    continue;
                }
            }
            std::printf("druv-host: %s received again; ending at once\n", SignalName(nAgain));
            std::fflush(stdout);
            std::_Exit(128 + nAgain);
        }
    }

    sigset_t m_set;
    std::atomic<bool> m_bStartReturned{false};
};

template <typename FnT>
bool Resolve(void* pLib, const char* pszSymbol, FnT& fn) {
    void* p = dlsym(pLib, pszSymbol);
    if (p == nullptr) {
        std::fprintf(stderr, "druv-host: %s missing: %s\n", pszSymbol, dlerror());
        return false;
    }
    fn = reinterpret_cast<FnT>(p);
    return true;
}

bool LoadApi(void* pLib, DruvApiT& oApi) {
    return Resolve(pLib, "_ZN14CDruvInterface11GetInstanceEv", oApi.pfnGetInstance) &&
           Resolve(pLib, "_ZN14CDruvInterface4InitEv", oApi.pfnInit) &&
           Resolve(pLib, "_ZN14CDruvInterface5StartEv", oApi.pfnStart) &&
           Resolve(pLib, "_ZN14CDruvInterface3RunEv", oApi.pfnRun) &&
           Resolve(pLib, "_ZN14CDruvInterface4StopEv", oApi.pfnStop) &&
           Resolve(pLib, "_ZN14CDruvInterface7CleanupEv", oApi.pfnCleanup) &&
           Resolve(pLib, "_ZN14CDruvInterface15DestroyInstanceEv", oApi.pfnDestroyInstance);
}

// Locks <root>/druv-host.lock for the life of the process, so that one host at a time runs on a
// root; the lock ends with the process however it ends. False, with a line naming the running
// host's pid, when another process holds it.
bool LockRoot(const std::string& sRoot, int& fdLock) {
    const std::string sPath = sRoot + "/" + kLockFile;
    const int fd = ::open(sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "druv-host: cannot open %s: %s\n", sPath.c_str(), std::strerror(errno));
        return false;
    }
    struct flock stLock {};
    stLock.l_type = F_WRLCK;
    stLock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &stLock) != 0) {
        struct flock stHolder {};
        stHolder.l_type = F_WRLCK;
        stHolder.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &stHolder) == 0 && stHolder.l_type != F_UNLCK) {
            std::fprintf(stderr, "druv-host: the device root %s is in use by druv-host pid %d\n", sRoot.c_str(),
                         static_cast<int>(stHolder.l_pid));
        } else {
            std::fprintf(stderr, "druv-host: cannot lock %s: %s\n", sPath.c_str(), std::strerror(errno));
        }
        ::close(fd);
        return false;
    }
    // The pid in the file is for people; the lock itself is what counts.
    const std::string sPid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::write(fd, sPid.data(), sPid.size()) != static_cast<ssize_t>(sPid.size())) {
        std::fprintf(stderr, "druv-host: cannot write %s: %s\n", sPath.c_str(), std::strerror(errno));
    }
    fdLock = fd;  // stays open: closing it drops the lock
    return true;
}

// Makes the keypad's FIFO (a stale one from an earlier host is replaced) and reads it.
bool AttachKeypad(const std::string& sRoot) {
    const std::filesystem::path oPath = std::filesystem::path(sRoot) / kKeypadFifo;
    std::error_code ec;
    std::filesystem::create_directories(oPath.parent_path(), ec);
    std::filesystem::remove(oPath, ec);
    if (::mkfifo(oPath.c_str(), 0600) != 0 || !platform::AttachKeypadFifo(oPath.string())) {
        std::fprintf(stderr, "druv-host: cannot make the keypad FIFO %s: %s\n", oPath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void DetachKeypad(const std::string& sRoot) {
    platform::DetachKeypadFifo();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(sRoot) / kKeypadFifo, ec);
}

const char* const kLedNames[platform::kLedCount] = {"BT", "BASE", "ROVER", "POS", "POWER", "EXTPOWER", "SDCARD"};

// Logs a line for each LED whose mode changes; the same mode set again is not a change.
void LogLedChanges() {
    static std::mutex s_mtx;
    static std::array<uint32_t, platform::kLedCount> s_aModes = [] {
        std::array<uint32_t, platform::kLedCount> a{};
        a.fill(UINT32_MAX);  // none known before the first set
        return a;
    }();
    platform::SetLedListener([](uint32_t nLed, uint32_t nMode) {
        if (nLed >= platform::kLedCount) {
            return;
        }
        {
            std::lock_guard<std::mutex> lk(s_mtx);
            if (s_aModes[nLed] == nMode) {
                return;
            }
            s_aModes[nLed] = nMode;
        }
        platform::DebugLine("druv-host: LED %s mode %u", kLedNames[nLed], static_cast<unsigned>(nMode));
    });
}

// The first line of each run in the log, and of each file a rotation starts: when, which
// process and which build.
void LogBanner() {
    const std::time_t nNow = std::time(nullptr);
    std::tm stLocal{};
    char acWhen[64] = "?";
    if (localtime_r(&nNow, &stLocal) != nullptr) {
        (void)std::strftime(acWhen, sizeof(acWhen), "%Y-%m-%d %H:%M:%S %z", &stLocal);
    }
    char acRun[160];
    (void)std::snprintf(acRun, sizeof(acRun), "druv-host %s started %s, pid %d", DRUV_VERSION, acWhen,
                        static_cast<int>(::getpid()));
    platform::DebugLogBanner(acRun);
}

// Shows on the console a GNSS board port that did not open, once per port: its binding and why.
void ShowBoardPortFailures() {
    platform::SetSerialOpenFailureListener(
        [](const std::string& sDeviceName, const std::string& sBinding, const std::string& sWhy) {
            static std::mutex s_mtx;
            static std::vector<std::string> s_vShown;
            bool bBoard = false;
            for (const char* pszPort : kBoardPorts) {
                bBoard = bBoard || strcasecmp(pszPort, sDeviceName.c_str()) == 0;
            }
            std::lock_guard<std::mutex> lk(s_mtx);
            if (!bBoard || std::find(s_vShown.begin(), s_vShown.end(), sDeviceName) != s_vShown.end()) {
                return;
            }
            s_vShown.push_back(sDeviceName);
            std::printf("druv-host: the GNSS board's %s%s did not open: %s\n", sDeviceName.c_str(),
                        sBinding.empty() ? "" : (" (" + sBinding + ")").c_str(), sWhy.c_str());
            std::fflush(stdout);
        });
}

// The binding of sDeviceName in the port map as it was read at start, or why it has none.
std::string BindingOf(const char* pszDeviceName) {
    std::vector<platform::PortBindingT> vBindings;
    std::string sError;
    if (platform::ReadPortMap(vBindings, sError) != platform::kSerialOpenOk) {
        return "no binding: " + sError;
    }
    const platform::PortBindingT* pBinding = platform::FindPortBinding(vBindings, pszDeviceName);
    return pBinding != nullptr ? platform::BindingText(*pBinding) : "no line in ports.conf";
}

// While the start-up runs (it waits for the GNSS board's answer), says every kBoardWaitNotice on
// the console that it still waits and where to look.
class BoardWaitNoticeC {
public:
    explicit BoardWaitNoticeC(std::string sLog) : m_sLog(std::move(sLog)), m_th([this] { Watch(); }) {}
    ~BoardWaitNoticeC() {
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_th.join();
    }
    BoardWaitNoticeC(const BoardWaitNoticeC&) = delete;
    BoardWaitNoticeC& operator=(const BoardWaitNoticeC&) = delete;

private:
    void Watch() {
        std::unique_lock<std::mutex> lk(m_mtx);
        while (!m_cv.wait_for(lk, kBoardWaitNotice, [this] { return m_bDone; })) {
            if (platform::StopRequested()) {
                continue;
            }
            std::printf("druv-host: still waiting for the GNSS board on %s (%s); see %s\n", kBoardCommandPort,
                        BindingOf(kBoardCommandPort).c_str(), m_sLog.c_str());
            std::fflush(stdout);
        }
    }

    const std::string m_sLog;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bDone = false;  // guarded by m_mtx
    std::thread m_th;
};

// Creates the volumes and the default port map of a new device root, and reads the port map of
// this run. False, with a line on standard error, when one of them fails.
bool PrepareRoot(const std::string& sRoot) {
    std::error_code ec;
    for (const char* pszVolume : kVolumes) {
        std::filesystem::create_directories(std::filesystem::path(sRoot) / pszVolume, ec);
        if (ec) {
            std::fprintf(stderr, "druv-host: cannot create %s/%s: %s\n", sRoot.c_str(), pszVolume,
                         ec.message().c_str());
            return false;
        }
    }
    if (!platform::WriteDefaultPortMap()) {
        std::fprintf(stderr, "druv-host: cannot write %s\n", platform::PortMapPath().c_str());
        return false;
    }
    // The map of this run: later opens use this copy, whatever becomes of the file. A map that
    // cannot be read or holds a bad line ends the start before any device is opened.
    std::string sError;
    if (platform::LoadPortMap(sError) != platform::kSerialOpenOk) {
        std::fprintf(stderr,
                     "druv-host: %s; the start ends before any device opens: mend %s, or remove it for the "
                     "default one\n",
                     sError.c_str(), platform::PortMapPath().c_str());
        return false;
    }
    return true;
}

// Lists every client port: where field software connects, or why it cannot.
void PrintClientPorts(const std::string& sLog) {
    std::vector<platform::PortBindingT> vBindings;
    std::string sError;
    if (platform::ReadPortMap(vBindings, sError) != platform::kSerialOpenOk) {
        std::printf("druv-host: %s\n", sError.empty() ? "ports.conf cannot be read" : sError.c_str());
        return;
    }
    for (const char* pszPort : kClientPorts) {
        const platform::PortBindingT* pBinding = platform::FindPortBinding(vBindings, pszPort);
        if (pBinding == nullptr) {
            std::printf("druv-host: %s has no line in ports.conf\n", pszPort);
            continue;
        }
        if (!platform::SerialDeviceOpen(pszPort)) {
            std::printf("druv-host: %s (%s) is not open; see %s\n", pszPort, platform::BindingText(*pBinding).c_str(),
                        sLog.c_str());
        } else if (pBinding->eBackEnd == platform::PORT_BACKEND::PORT_SIM) {
            std::printf("druv-host: %s is an in-process line (sim:%s)\n", pszPort, pBinding->sTarget.c_str());
        } else {
            std::printf("druv-host: field software connects to %s at %s\n", pszPort, pBinding->sTarget.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool bVerbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            platform::SetDeviceRoot(argv[++i]);
        } else if (std::strcmp(argv[i], "-v") == 0) {
            bVerbose = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The program's own path, taken now: a restart runs it again under its own name.
    std::error_code ecSelf;
    const std::string sSelf = std::filesystem::read_symlink("/proc/self/exe", ecSelf).string();
    const std::string sRoot = platform::DeviceRoot();
    std::error_code ec;
    std::filesystem::create_directories(sRoot, ec);
    if (ec) {
        std::fprintf(stderr, "druv-host: cannot create %s: %s\n", sRoot.c_str(), ec.message().c_str());
        return 1;
    }
    int fdLock = -1;
    if (!LockRoot(sRoot, fdLock)) {
        return 1;
    }
    const std::string sLog = sRoot + "/" + kLogFile;
    if (!platform::SetDebugLogFile(sLog, bVerbose)) {
        std::fprintf(stderr, "druv-host: cannot open %s: %s\n", sLog.c_str(), std::strerror(errno));
        return 1;
    }
    LogBanner();
    ShowBoardPortFailures();
    // The library's settings store says at its open, inside Init, that it opened read-only.
    static std::atomic<bool> s_bStoreReadOnly{false};
    platform::SetReadOnlyOpenListener([](const std::string&) { s_bStoreReadOnly.store(true); });
    if (!PrepareRoot(sRoot)) {
        return 1;
    }
    LogLedChanges();
    // A factory reset programs the radio for about half a minute before its reset request.
    platform::SetFactoryResetListener([] {
        std::printf("druv-host: factory reset requested: the radio is programmed first (about 30 s), then the "
                    "device restarts\n");
        std::fflush(stdout);
    });
    static auto* s_pWatcher = new SignalWatcherC();  // lives until the process ends
    SignalWatcherC* pWatcher = s_pWatcher;
    if (!pWatcher->Start()) {
        std::fprintf(stderr, "druv-host: cannot watch for signals\n");
        return 1;
    }
    // After the watcher: the reader thread inherits the blocked signals.
    if (!AttachKeypad(sRoot)) {
        return 1;
    }

    std::printf("druv-host: device root %s\n", sRoot.c_str());
    std::printf("druv-host: debug output in %s\n", sLog.c_str());
    std::fflush(stdout);
    void* pLib = dlopen(DRUV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (pLib == nullptr) {
        std::fprintf(stderr, "druv-host: cannot load %s: %s\n", DRUV_LIBRARY_PATH, dlerror());
        return 1;
    }
    DruvApiT oApi;
    if (!LoadApi(pLib, oApi)) {
        return 1;
    }
    CDruvInterface* poDruv = oApi.pfnGetInstance();
    if (poDruv == nullptr) {
        std::fprintf(stderr, "druv-host: GetInstance failed\n");
        return 1;
    }
    if (!oApi.pfnInit(poDruv)) {
        std::printf("druv-host: Init failed\n");
        oApi.pfnDestroyInstance();
        return 1;
    }
    std::printf("druv-host: Init done\n");
    if (s_bStoreReadOnly.load()) {
        std::printf("druv-host: the settings store cannot be written: changed settings are lost at a restart\n");
    }
    std::fflush(stdout);
    if (platform::StopRequested()) {
        pWatcher->StartReturned();
        std::printf("druv-host: Start skipped, a stop was requested\n");
    } else {
        bool bStarted = false;
        {
            const BoardWaitNoticeC oNotice(sLog);
            bStarted = oApi.pfnStart(poDruv);
        }
        pWatcher->StartReturned();
        if (!bStarted) {
            std::printf("druv-host: Start failed\n");
            (void)oApi.pfnStop(poDruv);
            (void)oApi.pfnCleanup(poDruv);
            oApi.pfnDestroyInstance();
            return 1;
        }
        std::printf("druv-host: Start done\n");
        (void)oApi.pfnRun(poDruv);
        std::printf("druv-host: Run done\n");
        // Once a stop is requested nobody is asked to connect.
        if (!platform::StopRequested()) {
            PrintClientPorts(sLog);
            std::printf("druv-host: ready (Ctrl-C to stop)\n");
        }
    }
    std::fflush(stdout);

    // The first of a stop request and a power request ends the run.
    const int nWait =
        platform::WaitAny({&platform::StopRequest(), &platform::PowerRequestEvent()}, platform::kInfinite);
    bool bReset = false;
    if (nWait == 1) {
        const std::vector<platform::PowerRequest> vRequests = platform::PowerRequests();
        bReset = !vRequests.empty() && vRequests.front() == platform::PowerRequest::kReset;
        std::printf("druv-host: %s requested\n", bReset ? "reset" : "power-off");
    }
    std::printf("druv-host: Stop %s\n", oApi.pfnStop(poDruv) ? "done" : "failed");
    std::printf("druv-host: Cleanup %s\n", oApi.pfnCleanup(poDruv) ? "done" : "failed");
    oApi.pfnDestroyInstance();
    std::printf("druv-host: DestroyInstance done\n");
    DetachKeypad(sRoot);
    std::printf("druv-host: stopped\n");
    std::fflush(stdout);
    if (bReset) {
        // A fresh copy of the program takes the root: the lock goes first.
        std::printf("druv-host: restarting\n");
        std::fflush(stdout);
        ::close(fdLock);
        ::execv(sSelf.empty() ? argv[0] : sSelf.c_str(), argv);
        std::fprintf(stderr, "druv-host: cannot restart: %s\n", std::strerror(errno));
        return 1;
    }
    // The library stays loaded: threads that run until the process ends still execute its code.
    return 0;
}
