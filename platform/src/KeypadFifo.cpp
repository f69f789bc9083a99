// The keypad's FIFO reader: key action lines from a person or a program become key states of
// "KBD1:".

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Debug.h"
#include "platform/Event.h"
#include "platform/KeypadDevice.h"
#include "platform/Thread.h"
#include "platform/Wait.h"

namespace platform {

namespace {

// The longest "hold" a line may ask for.
constexpr uint32_t kMaxHoldMs = 10 * 60 * 1000;
constexpr uint32_t kReaderStopWaitMs = 1000;

struct FifoReaderT {
    int fdFifo = -1;
    int afdWake[2] = {-1, -1};  // written once to end the reader's poll
    Event oStop{true, false};   // set once to end the reader, also inside a hold
    uint32_t nKeys = 0;         // the key bits the lines have set; touched by the reader only
    Thread oThread;
};

std::mutex s_mtxReader;
std::unique_ptr<FifoReaderT> s_pReader;  // guarded by s_mtxReader

uint32_t KeyBits(const std::string& sKey) {
    if (sKey == "power") {
        return kKeyPower;
    }
    if (sKey == "function") {
        return kKeyFunction;
    }
    return sKey == "both" ? kKeyPower | kKeyFunction : 0;
}

// A hold's duration: decimal digits only, at most kMaxHoldMs.
bool ParseHoldMs(const std::string& sText, uint32_t& nMs) {
    const char* pEnd = sText.data() + sText.size();
    const auto [pStop, ec] = std::from_chars(sText.data(), pEnd, nMs);
    return !sText.empty() && ec == std::errc() && pStop == pEnd && nMs <= kMaxHoldMs;
}

// One key action line. False when the reader was stopped during a hold.
bool HandleLine(FifoReaderT& oReader, const std::string& sLine) {
    std::istringstream oIn(sLine);
    std::string sKey;
    std::string sAction;
    std::string sMs;
    std::string sRest;
    oIn >> sKey >> sAction >> sMs >> sRest;
    if (sKey.empty()) {
        return true;
    }
    const uint32_t nBits = KeyBits(sKey);
    uint32_t nMs = 0;
    const bool bUpDown = (sAction == "down" || sAction == "up") && sMs.empty();
    const bool bHold = sAction == "hold" && sRest.empty() && ParseHoldMs(sMs, nMs);
    if (nBits == 0 || (!bUpDown && !bHold)) {
        DebugPrintf("KBD1 fifo: not a key action: %s\n", sLine.c_str());
        return true;
    }
    DebugLine("KBD1 fifo: key action: %s", sLine.c_str());
    if (sAction == "up") {
        oReader.nKeys &= ~nBits;
        SetKeypadState(oReader.nKeys);
        return true;
    }
    oReader.nKeys |= nBits;
    SetKeypadState(oReader.nKeys);
    if (!bHold) {
        return true;
    }
    const bool bStopped = WaitOne(oReader.oStop, nMs);
    oReader.nKeys &= ~nBits;
    SetKeypadState(oReader.nKeys);
    return !bStopped;
}

void ReadLines(FifoReaderT& oReader) {
    std::string sPending;
    char acBuffer[256];
    for (;;) {
        pollfd aPoll[2] = {{oReader.fdFifo, POLLIN, 0}, {oReader.afdWake[0], POLLIN, 0}};
        int nReady = 0;
        {
            IdleScope idle;
            nReady = ::poll(aPoll, 2, -1);
        }
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady < 0 || (aPoll[1].revents & POLLIN) != 0) {
            return;
        }
        const ssize_t nRead = ::read(oReader.fdFifo, acBuffer, sizeof(acBuffer));
        if (nRead <= 0) {
            continue;
        }
        sPending.append(acBuffer, static_cast<size_t>(nRead));
        for (size_t nEnd = sPending.find('\n'); nEnd != std::string::npos; nEnd = sPending.find('\n')) {
            std::string sLine = sPending.substr(0, nEnd);
            sPending.erase(0, nEnd + 1);
            if (!sLine.empty() && sLine.back() == '\r') {
                sLine.pop_back();
            }
            if (!HandleLine(oReader, sLine)) {
                return;
            }
        }
        // A line without its end that fills no buffer in time is kept; a runaway one is dropped.
        if (sPending.size() > 4096) {
            sPending.clear();
        }
    }
}

void CloseReader(FifoReaderT& oReader) {
    for (int fd : {oReader.fdFifo, oReader.afdWake[0], oReader.afdWake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

}  // namespace

bool AttachKeypadFifo(const std::string& sPath) {
    std::lock_guard<std::mutex> lk(s_mtxReader);
    if (s_pReader != nullptr) {
        return false;
    }
    auto pReader = std::make_unique<FifoReaderT>();
    // Opened for reading and writing: the FIFO then never reports its writers' end, and the open
    // does not wait for a writer.
    pReader->fdFifo = ::open(sPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pReader->fdFifo < 0 || ::pipe2(pReader->afdWake, O_CLOEXEC) != 0) {
        CloseReader(*pReader);
        return false;
    }
    FifoReaderT* p = pReader.get();
    if (!pReader->oThread.Start([p] { ReadLines(*p); })) {
        CloseReader(*pReader);
        return false;
    }
    s_pReader = std::move(pReader);
    return true;
}

void DetachKeypadFifo() {
    std::unique_ptr<FifoReaderT> pReader;
    {
        std::lock_guard<std::mutex> lk(s_mtxReader);
        pReader = std::move(s_pReader);
    }
    if (pReader == nullptr) {
        return;
    }
    pReader->oStop.Set();
    const char c = 0;
    (void)!::write(pReader->afdWake[1], &c, 1);
    if (!pReader->oThread.JoinOrDetach(kReaderStopWaitMs)) {
        DebugPrintf("KBD1 fifo: the reader did not end; left running\n");
        (void)pReader.release();  // the reader still uses it
        return;
    }
    CloseReader(*pReader);
}

}  // namespace platform
