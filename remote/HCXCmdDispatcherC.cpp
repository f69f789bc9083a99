#include "remote/HCXCmdDispatcherC.h"

#include <cstring>
#include <map>

#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"

namespace {

// A source's share of the ring while another source holds items: what it sends beyond is
// dropped for that source only. A source alone may fill the whole ring.
constexpr int32_t kSourceShare = HCXCmdDispatcherC::kRingSize / 2;
// Slots beyond the ring's, kept for sources that hold no item: a one-shot from an idle link finds
// room while another link fills the ring.
constexpr int32_t kSpareSlots = 4;
constexpr int32_t kSlots = HCXCmdDispatcherC::kRingSize + kSpareSlots;

// What the ring holds of one source, and whether a burst of its sentences was dropped since the
// ring last held none of them (one debug line per burst).
struct SourceT {
    int32_t nQueued = 0;
    bool bDropping = false;
};

// The process-wide ring, guarded by the dispatcher's lock: the slots, and the slots that hold
// items in their order of arrival (s_anOrder from s_nOrderHead, giItemCount of them).
int32_t giItemCount = 0;
tCmdItem s_aItems[kSlots];
int32_t s_anOrder[kSlots];
int32_t s_nOrderHead = 0;
int32_t s_nWriteIndex = 0;            // where the search for a free slot starts
void* s_pLastSource = nullptr;        // the source of the item taken last
std::map<void*, SourceT> s_mapSources;  // the sources that pushed; a handful, never erased

int32_t NextIndex(int32_t n) { return (n + 1) % kSlots; }
int32_t OrderAt(int32_t nPosition) { return s_anOrder[(s_nOrderHead + nPosition) % kSlots]; }

// True when a source other than pSource holds items.
bool AnotherSourceHolds(const void* pSource) {
    for (const auto& [pOther, oShare] : s_mapSources) {
        if (pOther != pSource && oShare.nQueued > 0) {
            return true;
        }
    }
    return false;
}

// Prints the burst's one line for a source whose sentences are dropped.
void ReportDropping(void* pSource, SourceT& oShare, const char* pszWhy) {
    if (!oShare.bDropping) {
        platform::DebugPrintf("HCXCmdDispatcherC::pushToBuffer source %p holds %d items, %s: what it sends beyond is "
                              "dropped\n",
                              pSource, oShare.nQueued, pszWhy);
        oShare.bDropping = true;
    }
}

// Copies the whole item; an inline sentence is pointed to the copy's own buffer.
void MoveItem(tCmdItem& oFrom, tCmdItem& oTo) {
    const bool bInline = oFrom.pData == oFrom.acBuffer;
    std::memcpy(&oTo, &oFrom, sizeof(tCmdItem));
    // Without this the copy would still point into the ring slot, which a later push may
    // overwrite.
    if (bInline) {
        oTo.pData = oTo.acBuffer;
    }
    oFrom.pData = nullptr;
}

// The position in arrival order of the item to take next: the oldest, unless it comes from the
// source taken last while another source waits, so that the links take turns.
int32_t NextPosition() {
    if (s_pLastSource == nullptr || s_aItems[OrderAt(0)].pSource != s_pLastSource) {
        return 0;
    }
    for (int32_t n = 1; n < giItemCount; ++n) {
        if (s_aItems[OrderAt(n)].pSource != s_pLastSource) {
            return n;
        }
    }
    return 0;
}

// Takes the item at nPosition out of the arrival order.
void RemoveFromOrder(int32_t nPosition) {
    for (int32_t n = nPosition; n > 0; --n) {
        s_anOrder[(s_nOrderHead + n) % kSlots] = OrderAt(n - 1);
    }
    s_nOrderHead = NextIndex(s_nOrderHead);
    --giItemCount;
}

}  // namespace

HCXCmdDispatcherC* HCXCmdDispatcherC::getInstance() {
    static HCXCmdDispatcherC* const s_pInstance = new HCXCmdDispatcherC();
    return s_pInstance;
}

int HCXCmdDispatcherC::pushToBuffer(const char* pData, void* pSource, int32_t nLength, bool bMute,
                                    int32_t nSerialNumber) {
    ScopedLockC lock(&m_csRing);
    SourceT* pShare = pSource == nullptr ? nullptr : &s_mapSources[pSource];
    const bool bHeldToShare = pShare != nullptr && pShare->nQueued >= kSourceShare && AnotherSourceHolds(pSource);
    // The spare slots take an item of a source that holds none.
    const int32_t nRoom = pShare != nullptr && pShare->nQueued == 0 ? kSlots : kRingSize;
    if (bHeldToShare || giItemCount >= nRoom) {
        if (bHeldToShare) {
            ReportDropping(pSource, *pShare, "its share");
        } else if (pShare != nullptr) {
            ReportDropping(pSource, *pShare, "the ring is full");
        } else {
            platform::DebugPrintf("HCXCmdDispatcherC::pushToBuffer full! giItemCount=%d", giItemCount);
        }
        if (m_hEvent != nullptr) {
            m_hEvent->Set();
        }
        return 0;
    }
    while (s_aItems[s_nWriteIndex].pData != nullptr) {
        s_nWriteIndex = NextIndex(s_nWriteIndex);
    }
    tCmdItem& oSlot = s_aItems[s_nWriteIndex];
    oSlot.nLength = nLength;
    oSlot.pSource = pSource;
    oSlot.bMute = bMute;
    oSlot.nSerialNumber = nSerialNumber;
    if (nLength < 0) {
        const size_t nText = std::strlen(pData);
        oSlot.pData = nText < tCmdItem::kInlineBytes ? oSlot.acBuffer : new char[nText + 1];
        std::memcpy(oSlot.pData, pData, nText + 1);
    } else {
        const size_t nBytes = static_cast<size_t>(nLength);
        oSlot.pData = nBytes <= tCmdItem::kInlineBytes ? oSlot.acBuffer : new char[nBytes];
        std::memcpy(oSlot.pData, pData, nBytes);
    }
    s_anOrder[(s_nOrderHead + giItemCount) % kSlots] = s_nWriteIndex;
    s_nWriteIndex = NextIndex(s_nWriteIndex);
    ++giItemCount;
    if (pShare != nullptr) {
        ++pShare->nQueued;
    }
    if (m_hEvent != nullptr) {
        m_hEvent->Set();
    }
    return 1;
}

void HCXCmdDispatcherC::fetchData(tCmdItem& oItem) {
    std::shared_ptr<platform::Event> hEvent;
    {
        ScopedLockC lock(&m_csRing);
        hEvent = m_hEvent;
    }
    if (hEvent != nullptr) {
        (void)platform::WaitOne(*hEvent, platform::kInfinite);
    }
    ScopedLockC lock(&m_csRing);
    if (giItemCount >= 1) {
        const int32_t nPosition = NextPosition();
        tCmdItem& oSlot = s_aItems[OrderAt(nPosition)];
        MoveItem(oSlot, oItem);
        RemoveFromOrder(nPosition);
        s_pLastSource = oItem.pSource;
        if (oItem.pSource != nullptr) {
            SourceT& oShare = s_mapSources[oItem.pSource];
            --oShare.nQueued;
            // The burst is over once the ring holds nothing more of the source.
            oShare.bDropping = oShare.bDropping && oShare.nQueued > 0;
        }
    }
    if (giItemCount == 0 && hEvent != nullptr) {
        hEvent->Reset();
    }
}

void HCXCmdDispatcherC::Start() {
    ScopedLockC lock(&m_csRing);
    if (m_hThread != nullptr) {
        return;
    }
    m_hEvent = platform::Event::OpenNamed("dispatch_buffer", true, false);
    m_hEvent->Reset();
    m_hThread = std::make_unique<platform::Thread>();
    const bool bStarted = m_hThread->Start([this] { DispatchThreadProc(); });
    platform::DebugPrintf("HCXCmdDispatcher::m_hThread=%d\n", bStarted ? static_cast<int>(m_hThread->Id()) : 0);
    if (!bStarted) {
        // Clearing the pointer lets a later Start try again.
        m_hThread.reset();
    }
}

bool HCXCmdDispatcherC::IsConsumerRunning() {
    ScopedLockC lock(&m_csRing);
    return m_hThread != nullptr && m_hThread->IsRunning();
}

void HCXCmdDispatcherC::DispatchThreadProc() {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    tCmdItem oItem;
    for (;;) {
        // fetchData leaves pData alone when it takes nothing; a stale pointer would be handled
        // again and its heap block freed twice.
        oItem.pData = nullptr;
        fetchData(oItem);
        if (oItem.pData == nullptr) {
            continue;
        }
        (void)pHandler->handleQueued(oItem.pData, oItem.pSource, oItem.nLength, oItem.bMute, oItem.nSerialNumber);
        if (oItem.pData != oItem.acBuffer) {
            delete[] oItem.pData;
        }
    }
}
