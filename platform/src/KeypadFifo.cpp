// The keypad's FIFO reader: key action lines from a person or a program become key states of
// "KBD1:".

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/KeypadDevice.h"
#include "platform/Thread.h"
#include "platform/Wait.h"

namespace platform {

namespace {

struct FifoReaderT {
    int fdFifo = -1;
    int afdWake[2] = {-1, -1};  // written once to end the reader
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

void HandleLine(FifoReaderT& oReader, const std::string& sLine) {
    std::istringstream oIn(sLine);
    std::string sKey;
    std::string sAction;
    long nMs = -1;
    oIn >> sKey >> sAction;
    const uint32_t nBits = KeyBits(sKey);
    if (sAction == "hold") {
        oIn >> nMs;
    }
    if (sKey.empty()) {
        return;
    }
    if (nBits == 0 || (sAction != "down" && sAction != "up" && (sAction != "hold" || nMs < 0))) {
        DebugPrintf("KBD1 fifo: not a key action: %s\n", sLine.c_str());
        return;
    }
    DebugLine("KBD1 fifo: key action: %s", sLine.c_str());
    if (sAction == "up") {
        oReader.nKeys &= ~nBits;
        SetKeypadState(oReader.nKeys);
        return;
    }
    oReader.nKeys |= nBits;
    SetKeypadState(oReader.nKeys);
    if (sAction == "hold") {
        Sleep(static_cast<uint32_t>(nMs));
        oReader.nKeys &= ~nBits;
        SetKeypadState(oReader.nKeys);
    }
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
            HandleLine(oReader, sLine);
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
    const char c = 0;
    (void)!::write(pReader->afdWake[1], &c, 1);
    if (!pReader->oThread.JoinOrDetach(kInfinite)) {
        (void)pReader.release();  // the reader still uses it
        return;
    }
    CloseReader(*pReader);
}

}  // namespace platform
