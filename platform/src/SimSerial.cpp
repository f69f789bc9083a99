#include "platform/SimSerial.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Core.h"
#include "SerialBackEnds.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"

namespace platform {

namespace detail {

// The near end of an in-process line. Writes never block: they reach the far end at once.
class SimSerialPort final : public SerialPort {
public:
    SimSerialPort(const std::string& sDeviceName, std::shared_ptr<SimSerialLine> pLine, const SerialLineT& stLine,
                  bool bCarrier, bool bDtr)
        : SerialPort(sDeviceName, stLine, bCarrier, bDtr), m_pLine(std::move(pLine)) {}

    // Detaches from the line before the base destructor frees the name, so a new open finds no
    // near end. From then on the far end's Write returns false.
    ~SimSerialPort() override {
        std::lock_guard<std::mutex> lk(Core::Get().Lock());
        m_pLine->m_pNear = nullptr;
    }

    // Null while the line refuses to open or its near end is open already.
    static std::unique_ptr<SerialPort> Open(const std::string& sDeviceName) {
        // Looked up before the Core lock is taken: Line may take its own mutex and then the Core
        // lock, and the opposite order here could deadlock.
        std::shared_ptr<SimSerialLine> pLine = SimSerialLine::Line(sDeviceName, false);
        std::lock_guard<std::mutex> lk(Core::Get().Lock());
        if (pLine->m_bRefuseOpen || pLine->m_pNear != nullptr) {
            return nullptr;
        }
        // The port starts with the state kept in the line, such as a carrier the far end set
        // before the open.
        auto pPort = std::make_unique<SimSerialPort>(sDeviceName, pLine, pLine->m_stLine, pLine->m_bCarrier,
                                                     pLine->m_bDtr);
        // A plain pointer, not an owner; the port's destructor sets it back to null.
        pLine->m_pNear = pPort.get();
        return pPort;
    }

    using SerialPort::DeliverLocked;
    using SerialPort::QueuedBytesLocked;

    // Says once per stall that sReader takes no bytes and nDropped were lost; bStalled (guarded
    // by the wait lock) ends when a write is kept whole.
    void NoteDropLocked(bool& bStalled, size_t nDropped, const char* pszReader) const {
        if (nDropped == 0) {
            bStalled = false;
        } else if (!bStalled) {
            bStalled = true;
            DebugPrintf("platform::SerialPort::Write, %s the %s takes no bytes; %zu dropped, and more until it "
                        "reads again\n",
                        DeviceName().c_str(), pszReader, nDropped);
        }
    }

    using SerialPort::SetCarrierLocked;

protected:
    // Has no time limit. Read starts its clock after this returns, so time spent held does not use
    // up its time-outs.
    void WaitWhileReadsHeld() override { (void)WaitOne(m_pLine->m_oReadsReleased, kInfinite); }

    bool ApplyLine(const SerialLineT& stLine) override {
        std::lock_guard<std::mutex> lk(Core::Get().Lock());
        m_pLine->m_stLine = stLine;
        return true;
    }

    bool WriteBytes(const uint8_t* pData, size_t nLength, size_t& nWritten, uint32_t /*nTimeoutMs*/) override {
        std::lock_guard<std::mutex> lk(Core::Get().Lock());
        SimSerialLine& line = *m_pLine;
        size_t nTake = nLength;
        if (!line.m_dqFaults.empty()) {
            const SimSerialLine::WriteFaultT st = line.m_dqFaults.front();
            line.m_dqFaults.pop_front();
            if (st.bFail) {
                nWritten = 0;
                return false;
            }
            nTake = std::min(nTake, st.nAccept);
        }
        // What the far end has not read holds at most a UART's buffer; the rest is lost, counted
        // as written, with one line for each stall.
        const size_t nRoom = kSimLineBytes - std::min(kSimLineBytes, line.m_dqFromNear.size());
        const size_t nKept = std::min(nTake, nRoom);
        line.m_dqFromNear.insert(line.m_dqFromNear.end(), pData, pData + nKept);
        nWritten = nTake;
        if (nKept > 0) {
            line.m_oReceived.SignalledLocked();
        }
        NoteDropLocked(line.m_bNearStalled, nTake - nKept, "far end");
        return true;
    }

    void AbortWrite() override {}
    void DropOutput() override {}
    void DropInput() override {}

    bool ApplyDtr(bool bRaised) override {
        std::lock_guard<std::mutex> lk(Core::Get().Lock());
        m_pLine->m_bDtr = bRaised;
        return true;
    }

private:
    const std::shared_ptr<SimSerialLine> m_pLine;
};

namespace {
// A registered simulator and whether it has been started; the flag is never cleared here, so it
// starts once per process.
struct StarterT {
    std::function<void()> fnStart;
    bool bStarted = false;
};

std::mutex g_mtxStarters;
std::map<std::string, StarterT, std::less<>>& Starters() {
    static auto* s_p = new std::map<std::string, StarterT, std::less<>>();  // lives until exit
    return *s_p;
}

// The simulators that libdruv-sim.so registers when it is loaded.
constexpr std::string_view kSimLibrarySimulators[] = {"board", "gsm", "radio"};

// Runs the starter of the simulator named sName the first time one of its lines is opened.
// Returns false when no simulator of that name registered.
bool StartSimulator(std::string_view sName) {
    std::function<void()> fnStart;
    {
        std::lock_guard<std::mutex> lk(g_mtxStarters);
        auto it = Starters().find(sName);
        if (it == Starters().end()) {
            return false;
        }
        if (it->second.bStarted) {
            return true;
        }
        // Set before the starter runs, so a second open does not start it again. That second open
        // may go on while the first starter is still running.
        it->second.bStarted = true;
        fnStart = it->second.fnStart;
    }
    // Run from a copy outside the lock, so a starter may itself call RegisterSimSerialStarter.
    fnStart();
    return true;
}
}  // namespace

std::unique_ptr<SerialPort> OpenSimSerial(const std::string& sDeviceName, const std::string& sSimulator) {
    // A far end that a test took before the open is driven by that test: no simulator starts.
    if (!SimSerialLine::FarEndTaken(sDeviceName) && !StartSimulator(sSimulator) &&
        std::find(std::begin(kSimLibrarySimulators), std::end(kSimLibrarySimulators), sSimulator) !=
            std::end(kSimLibrarySimulators)) {
        ReportOpenFailure(sDeviceName, "sim:" + sSimulator, "a simulator of libdruv-sim.so, which is not loaded");
        return nullptr;
    }
    std::unique_ptr<SerialPort> pPort = SimSerialPort::Open(sDeviceName);
    if (pPort == nullptr) {
        ReportOpenFailure(sDeviceName, "sim:" + sSimulator, "the line refuses to open");
    }
    return pPort;
}

}  // namespace detail

std::shared_ptr<SimSerialLine> SimSerialLine::Get(std::string_view sDeviceName) { return Line(sDeviceName, true); }

// Looks the line up as the near side does, so asking does not itself mark the far end as taken.
bool SimSerialLine::FarEndTaken(std::string_view sDeviceName) {
    const std::shared_ptr<SimSerialLine> pLine = Line(sDeviceName, false);
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return pLine->m_bFarTaken;
}

// Finds or creates the line, so either end may come first. Names are folded to upper case: "com1:"
// and "COM1:" share one line.
std::shared_ptr<SimSerialLine> SimSerialLine::Line(std::string_view sDeviceName, bool bFarEnd) {
    static std::mutex s_mtx;
    // Never destroyed: simulator threads may still use their lines at process exit.
    static auto* s_pLines = new std::map<std::string, std::shared_ptr<SimSerialLine>>();
    std::string sKey(sDeviceName);
    for (char& c : sKey) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    std::lock_guard<std::mutex> lk(s_mtx);
    std::shared_ptr<SimSerialLine>& p = (*s_pLines)[sKey];
    if (p == nullptr) {
        p.reset(new SimSerialLine());
    }
    // Only far-end callers set the mark, which keeps OpenSimSerial from starting a simulator. The
    // order is the map mutex first, then the Core lock.
    if (bFarEnd) {
        std::lock_guard<std::mutex> lkWait(detail::Core::Get().Lock());
        p->m_bFarTaken = true;
    }
    return p;
}

bool SimSerialLine::ReceivedC::IsSignalledLocked() const { return !m_oLine.m_dqFromNear.empty(); }

bool SimSerialLine::Write(std::span<const uint8_t> aBytes) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    if (m_pNear == nullptr) {
        return false;
    }
    const size_t nQueued = m_pNear->QueuedBytesLocked();
    const size_t nKept = std::min(aBytes.size(), kSimLineBytes - std::min(kSimLineBytes, nQueued));
    m_pNear->DeliverLocked(aBytes.first(nKept));
    m_pNear->NoteDropLocked(m_bFarStalled, aBytes.size() - nKept, "near end");
    return true;
}

bool SimSerialLine::Write(std::string_view sText) {
    return Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sText.data()), sText.size()));
}

// Waits for the first bytes only, then returns what is there, up to the buffer size. 0 means an
// empty buffer or a time-out, or that another reader emptied the queue first.
size_t SimSerialLine::Read(std::span<uint8_t> aBuffer, uint32_t nTimeoutMs) {
    if (aBuffer.empty() || !WaitOne(m_oReceived, nTimeoutMs)) {
        return 0;
    }
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    const size_t n = std::min(aBuffer.size(), m_dqFromNear.size());
    std::copy_n(m_dqFromNear.begin(), n, aBuffer.begin());
    m_dqFromNear.erase(m_dqFromNear.begin(), m_dqFromNear.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

// Does not wait; an empty string means that nothing was queued.
std::string SimSerialLine::TakeAll() {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    std::string s(m_dqFromNear.begin(), m_dqFromNear.end());
    m_dqFromNear.clear();
    return s;
}

bool SimSerialLine::NearOpen() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_pNear != nullptr;
}

SerialLineT SimSerialLine::Line() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_stLine;
}

bool SimSerialLine::Dtr() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_bDtr;
}

void SimSerialLine::SetCarrier(bool bUp) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    // Kept in the line even while the near end is closed, so the next open starts with it.
    m_bCarrier = bUp;
    if (m_pNear != nullptr) {
        m_pNear->SetCarrierLocked(bUp);
    }
}

// Faults queue up: ShortNextWrite(3) and then FailNextWrite() shorten the next write and fail the
// one after it.
void SimSerialLine::ShortNextWrite(size_t nAccept) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_dqFaults.push_back(WriteFaultT{false, nAccept});
}

void SimSerialLine::FailNextWrite() {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_dqFaults.push_back(WriteFaultT{true, 0});
}

// Holds reads as they start; a read already past that point goes on.
void SimSerialLine::HoldNearReads(bool bHold) {
    if (bHold) {
        m_oReadsReleased.Reset();
    } else {
        m_oReadsReleased.Set();
    }
}

// Affects later opens only; a port that is already open stays open.
void SimSerialLine::RefuseOpen(bool bRefuse) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_bRefuseOpen = bRefuse;
}

// Attaches the peer to each line the port map binds to sName, compared with case. Get marks those
// far ends as taken, so opening them starts no simulator. The result is kSerialOpenOk even when no
// binding matches.
int RegisterSimSerialPeer(std::string_view sName, SimSerialPeer& oPeer) {
    std::vector<PortBindingT> vBindings;
    std::string sError;
    const int nResult = ReadPortMap(vBindings, sError);
    if (nResult != kSerialOpenOk) {
        return nResult;
    }
    for (const PortBindingT& st : vBindings) {
        if (st.eBackEnd == PORT_BACKEND::PORT_SIM && st.sTarget == sName) {
            oPeer.AttachLine(st.sDeviceName, SimSerialLine::Get(st.sDeviceName));
        }
    }
    return kSerialOpenOk;
}

void RegisterSimSerialStarter(std::string_view sName, std::function<void()> fnStart) {
    std::lock_guard<std::mutex> lk(detail::g_mtxStarters);
    detail::StarterT& st = detail::Starters()[std::string(sName)];
    // A later registration replaces the starter until it has run; after that it is ignored.
    if (!st.bStarted) {
        st.fnStart = std::move(fnStart);
    }
}

}  // namespace platform
