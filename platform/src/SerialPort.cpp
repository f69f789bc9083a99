#include "platform/SerialPort.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "Core.h"
#include "SerialBackEnds.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"

namespace platform {

namespace {

std::mutex g_mtxOpen;

// Told of every open that fails; guarded by g_mtxOpen.
SerialOpenFailureListener& FailureListener() {
    static auto* s_p = new SerialOpenFailureListener();  // never destroyed: ports may open at exit
    return *s_p;
}

// The devices open in this process, upper case; guarded by g_mtxOpen.
std::set<std::string>& OpenDevices() {
    static auto* s_p = new std::set<std::string>();  // never destroyed: ports may close at exit
    return *s_p;
}

std::string UpperCase(std::string_view s) {
    std::string sOut(s);
    for (char& c : sOut) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return sOut;
}

// A time-out of nMultiplier x nCount + nConstant milliseconds; 0 means none.
uint64_t TotalTimeout(uint32_t nMultiplier, uint32_t nConstant, size_t nCount) {
    // Widened before the multiplication, so it does not wrap at 32 bits. Multiplier 2, constant
    // 100 and 10 bytes give 120 ms.
    return static_cast<uint64_t>(nMultiplier) * nCount + nConstant;
}

// A wait of nMs, kept below kInfinite.
uint32_t WaitSpan(uint64_t nMs) { return static_cast<uint32_t>(std::min<uint64_t>(nMs, kInfinite - 1)); }

}  // namespace

// A name counts as open from the moment Open claims it, so also while its back end is still
// opening.
bool SerialDeviceOpen(std::string_view sDeviceName) {
    std::lock_guard<std::mutex> lk(g_mtxOpen);
    return OpenDevices().count(UpperCase(sDeviceName)) != 0;
}

void SetSerialOpenFailureListener(SerialOpenFailureListener fnListener) {
    std::lock_guard<std::mutex> lk(g_mtxOpen);
    FailureListener() = std::move(fnListener);
}

namespace detail {

void ReportOpenFailure(const std::string& sDeviceName, const std::string& sBinding, const std::string& sWhy) {
    if (sBinding.empty()) {
        DebugPrintf("platform::SerialPort::Open, %s %s\n", sDeviceName.c_str(), sWhy.c_str());
    } else {
        DebugPrintf("platform::SerialPort::Open, %s (ports.conf: %s): %s\n", sDeviceName.c_str(), sBinding.c_str(),
                    sWhy.c_str());
    }
    SerialOpenFailureListener fnListener;
    {
        std::lock_guard<std::mutex> lk(g_mtxOpen);
        fnListener = FailureListener();
    }
    if (fnListener) {
        fnListener(sDeviceName, sBinding, sWhy);
    }
}

}  // namespace detail

std::unique_ptr<SerialPort> SerialPort::Open(std::string_view sDeviceName, int* pnResult) {
    int nDummy = 0;
    int& nResult = pnResult != nullptr ? *pnResult : nDummy;
    std::vector<PortBindingT> vBindings;
    std::string sError;
    const std::string sName(sDeviceName);
    nResult = ReadPortMap(vBindings, sError);
    if (nResult != kSerialOpenOk) {
        detail::ReportOpenFailure(sName, "", "cannot be opened: " + sError);
        return nullptr;
    }
    const PortBindingT* pBinding = FindPortBinding(vBindings, sDeviceName);
    if (pBinding == nullptr) {
        nResult = kSerialOpenUnknownName;
        detail::ReportOpenFailure(sName, "", "has no line in ports.conf");
        return nullptr;
    }
    const std::string sKey = UpperCase(pBinding->sDeviceName);
    {
        std::lock_guard<std::mutex> lk(g_mtxOpen);
        if (!OpenDevices().insert(sKey).second) {
            nResult = kSerialOpenBusy;
        }
    }
    if (nResult == kSerialOpenBusy) {
        detail::ReportOpenFailure(sKey, BindingText(*pBinding), "open already in this process");
        return nullptr;
    }
    std::unique_ptr<SerialPort> pPort = pBinding->eBackEnd == PORT_BACKEND::PORT_SIM
                                            ? detail::OpenSimSerial(sKey, pBinding->sTarget)
                                            : detail::OpenHostSerial(sKey, *pBinding);
    if (pPort == nullptr) {
        std::lock_guard<std::mutex> lk(g_mtxOpen);
        OpenDevices().erase(sKey);
        nResult = kSerialOpenFailed;
    }
    return pPort;
}

SerialPort::SerialPort(std::string sDeviceName, const SerialLineT& stLine, bool bCarrier, bool bDtr)
    : m_sDeviceName(std::move(sDeviceName)), m_bCarrier(bCarrier), m_bDtr(bDtr), m_stLine(stLine) {}

// Runs after the derived destructor, so the back end's own clean-up is done before the name can be
// claimed again. m_sDeviceName must be the key that Open inserted, or the erase misses it.
SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> lk(g_mtxOpen);
    OpenDevices().erase(m_sDeviceName);
}

// An abort counts as a signal too, or a read waiting on an empty queue would sleep through a
// purge.
bool SerialPort::ReceivedC::IsSignalledLocked() const {
    return !m_oPort.m_dqReceived.empty() || m_oPort.m_nRxAbortCount != m_oPort.m_nRxAbortMark;
}

bool SerialPort::EventsC::IsSignalledLocked() const {
    return (m_oPort.m_nEventsPending & m_oPort.m_nEventMask) != 0;
}

bool SerialPort::SetLine(const SerialLineT& stLine) {
    if (stLine.nBaudRate == 0 || stLine.nByteSize < 5 || stLine.nByteSize > 8 || stLine.nParity > kParitySpace) {
        return false;
    }
    // Called without the Core lock, since a back end may take that non-recursive mutex itself. The
    // cached line changes only after the back end has accepted the new one.
    if (!ApplyLine(stLine)) {
        return false;
    }
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_stLine = stLine;
    return true;
}

SerialLineT SerialPort::Line() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_stLine;
}

void SerialPort::SetTimeouts(const SerialTimeoutsT& stTimeouts) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_stTimeouts = stTimeouts;
}

SerialTimeoutsT SerialPort::Timeouts() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_stTimeouts;
}

bool SerialPort::Read(void* pBuffer, size_t nSize, size_t& nRead) {
    nRead = 0;
    if (nSize == 0) {
        return true;
    }
    WaitWhileReadsHeld();
    auto* pOut = static_cast<uint8_t*>(pBuffer);
    auto& core = detail::Core::Get();
    // The clock is read without the wait lock, which a virtual clock takes itself.
    const uint64_t nStart = NowMs();
    uint64_t nLastByte = nStart;
    SerialTimeoutsT st;
    {
        std::lock_guard<std::mutex> lk(core.Lock());
        st = m_stTimeouts;
        m_nRxAbortMark = m_nRxAbortCount;
        m_bReadBegun = true;
    }
    const bool bNoWait = st.nReadIntervalMs == kSerialReadNoWait && st.nReadTotalMultiplierMs == 0 &&
                         st.nReadTotalConstantMs == 0;
    const uint64_t nTotal = TotalTimeout(st.nReadTotalMultiplierMs, st.nReadTotalConstantMs, nSize);
    const bool bInterval = st.nReadIntervalMs != 0 && st.nReadIntervalMs != kSerialReadNoWait;
    for (;;) {
        size_t nTaken = 0;
        bool bAborted = false;
        {
            std::lock_guard<std::mutex> lk(core.Lock());
            nTaken = std::min(nSize - nRead, m_dqReceived.size());
            std::copy_n(m_dqReceived.begin(), nTaken, pOut + nRead);
            m_dqReceived.erase(m_dqReceived.begin(), m_dqReceived.begin() + static_cast<std::ptrdiff_t>(nTaken));
            bAborted = m_nRxAbortCount != m_nRxAbortMark;
        }
        nRead += nTaken;
        const uint64_t nNow = NowMs();
        if (nTaken > 0) {
            nLastByte = nNow;
        }
        if (nRead == nSize || bNoWait) {
            return true;
        }
        if (bAborted) {
            return false;
        }
        uint32_t nWait = kInfinite;
        if (nTotal != 0) {
            if (nNow >= nStart + nTotal) {
                return true;
            }
            nWait = WaitSpan(nStart + nTotal - nNow);
        }
        if (bInterval && nRead > 0) {
            if (nNow >= nLastByte + st.nReadIntervalMs) {
                return true;
            }
            nWait = std::min(nWait, WaitSpan(nLastByte + st.nReadIntervalMs - nNow));
        }
        (void)WaitOne(m_oReceived, nWait);
    }
}

bool SerialPort::Write(const void* pData, size_t nLength, size_t& nWritten) {
    nWritten = 0;
    if (nLength == 0) {
        return true;
    }
    const SerialTimeoutsT st = Timeouts();
    const uint64_t nTotal = TotalTimeout(st.nWriteTotalMultiplierMs, st.nWriteTotalConstantMs, nLength);
    // A total of 0 means no limit, so it must become kInfinite and not a wait of 0 ms.
    return WriteBytes(static_cast<const uint8_t*>(pData), nLength, nWritten,
                      nTotal == 0 ? kInfinite : WaitSpan(nTotal));
}

bool SerialPort::Purge(uint32_t nFlags) {
    if ((nFlags & kPurgeTxAbort) != 0) {
        AbortWrite();
    }
    if ((nFlags & kPurgeTxClear) != 0) {
        DropOutput();
    }
    bool bKeepInput = false;
    if ((nFlags & kPurgeRxClear) != 0 && NewAtOpen()) {
        std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
        bKeepInput = !m_bReadBegun;
    }
    if ((nFlags & kPurgeRxClear) != 0 && !bKeepInput) {
        DropInput();
    }
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    if ((nFlags & kPurgeRxClear) != 0 && !bKeepInput) {
        m_dqReceived.clear();
    }
    if ((nFlags & kPurgeRxAbort) != 0) {
        // Ends the read in progress, which marked the count at its start.
        ++m_nRxAbortCount;
        m_oReceived.SignalledLocked();
    }
    return true;
}

bool SerialPort::SetDtr(bool bRaised) {
    const bool bOk = ApplyDtr(bRaised);
    // The cached state follows the line only when the back end took the change.
    if (bOk) {
        std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
        m_bDtr = bRaised;
    }
    return bOk;
}

bool SerialPort::Dtr() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_bDtr;
}

void SerialPort::SetEventMask(uint32_t nMask) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    m_nEventMask = nMask;
    // Events gathered under the old mask are dropped, so a later WaitEvent reports only what
    // happened after this call.
    m_nEventsPending = 0;
}

// Returns the pending events that the mask selects and clears just those. A time-out of 0 checks
// once without waiting; kInfinite never gives up.
bool SerialPort::WaitEvent(uint32_t& nEvents, uint32_t nTimeoutMs) {
    nEvents = 0;
    auto& core = detail::Core::Get();
    const uint64_t nStart = NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(core.Lock());
            const uint32_t nReady = m_nEventsPending & m_nEventMask;
            if (nReady != 0) {
                m_nEventsPending &= ~nReady;
                nEvents = nReady;
                return true;
            }
        }
        uint32_t nWait = kInfinite;
        if (nTimeoutMs != kInfinite) {
            const uint64_t nNow = NowMs();
            if (nNow >= nStart + nTimeoutMs) {
                return false;
            }
            // Recomputed on each pass, so a wake-up without an event does not lengthen the wait:
            // 300 ms into a 1000 ms time-out, 700 remain.
            nWait = WaitSpan(nStart + nTimeoutMs - nNow);
        }
        (void)WaitOne(m_oEvents, nWait);
    }
}

bool SerialPort::Carrier() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_bCarrier;
}

void SerialPort::Deliver(std::span<const uint8_t> aBytes) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    DeliverLocked(aBytes);
}

// Needs the Core lock held. An empty span returns early, so kSerialEventRxChar is not raised
// without new bytes.
void SerialPort::DeliverLocked(std::span<const uint8_t> aBytes) {
    if (aBytes.empty()) {
        return;
    }
    m_dqReceived.insert(m_dqReceived.end(), aBytes.begin(), aBytes.end());
    m_oReceived.SignalledLocked();
    RaiseEventLocked(kSerialEventRxChar);
}

void SerialPort::SetCarrier(bool bCarrier) {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    SetCarrierLocked(bCarrier);
}

void SerialPort::SetCarrierLocked(bool bCarrier) {
    // Only a change raises the event; setting the same state again is silent.
    if (m_bCarrier == bCarrier) {
        return;
    }
    m_bCarrier = bCarrier;
    RaiseEventLocked(kSerialEventCarrier);
}

size_t SerialPort::QueuedBytes() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_dqReceived.size();
}

void SerialPort::RaiseEventLocked(uint32_t nEvent) {
    // Events outside the mask are lost, not saved for a later mask.
    if ((m_nEventMask & nEvent) == 0) {
        return;
    }
    m_nEventsPending |= nEvent;
    m_oEvents.SignalledLocked();
}

}  // namespace platform
