/*
 * Passes sentences from producer threads to one handler thread. A push copies the bytes into the
 * slot at the write index and sets the event; the consumer loop wakes, moves the oldest item into
 * its own local one, which frees the slot, and calls the handler after the ring lock is released.
 * A handler can therefore push a follow-up itself. The item count and the slots' non-null pData
 * change together under that lock.
 */
#include "remote/HCXCmdDispatcherC.h"

#include <cstring>

#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"

namespace {

// The process-wide ring, guarded by the dispatcher's lock.
int32_t giItemCount = 0;
tCmdItem s_aItems[HCXCmdDispatcherC::kRingSize];
// Both indexes are equal when the ring is empty and when it is full; giItemCount tells the two
// apart.
int32_t s_nReadIndex = 0;
int32_t s_nWriteIndex = 0;

int32_t NextIndex(int32_t n) { return (n + 1) % HCXCmdDispatcherC::kRingSize; }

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

}  // namespace

HCXCmdDispatcherC* HCXCmdDispatcherC::getInstance() {
    static HCXCmdDispatcherC* const s_pInstance = new HCXCmdDispatcherC();
    return s_pInstance;
}

int HCXCmdDispatcherC::pushToBuffer(const char* pData, void* pSource, int32_t nLength, bool bMute,
                                    int32_t nSerialNumber) {
    ScopedLockC lock(&m_csRing);
    if (giItemCount >= kRingSize) {
        platform::DebugPrintf("HCXCmdDispatcherC::pushToBuffer full! giItemCount=%d", giItemCount);
        if (m_hEvent != nullptr) {
            m_hEvent->Set();
        }
        return 0;
    }
    tCmdItem& oSlot = s_aItems[s_nWriteIndex];
    if (oSlot.pData != nullptr) {
        platform::DebugPrintf("HCXCmdDispatcherC::pushToBuffer full! idx=%d", s_nWriteIndex);
        if (m_hEvent != nullptr) {
            m_hEvent->Set();
        }
        return 0;
    }
    oSlot.nLength = nLength;
    oSlot.pSource = pSource;
    oSlot.bMute = bMute;
    oSlot.nSerialNumber = nSerialNumber;
    if (nLength < 0) {
        const size_t nText = std::strlen(pData);
        // A text needs room for its terminator: 2047 characters fill the 2048 inline bytes, 2048
        // take a heap block of 2049. A binary gets no terminator, so 2048 bytes still fit inline.
        oSlot.pData = nText < tCmdItem::kInlineBytes ? oSlot.acBuffer : new char[nText + 1];
        std::memcpy(oSlot.pData, pData, nText + 1);
    } else {
        const size_t nBytes = static_cast<size_t>(nLength);
        oSlot.pData = nBytes <= tCmdItem::kInlineBytes ? oSlot.acBuffer : new char[nBytes];
        std::memcpy(oSlot.pData, pData, nBytes);
    }
    s_nWriteIndex = NextIndex(s_nWriteIndex);
    ++giItemCount;
    if (m_hEvent != nullptr) {
        m_hEvent->Set();
    }
    return 1;
}

void HCXCmdDispatcherC::fetchData(tCmdItem& oItem) {
    std::shared_ptr<platform::Event> hEvent;
    {
        // Only the event pointer is taken under the lock; waiting with the lock held would shut
        // out the producers that set the event.
        ScopedLockC lock(&m_csRing);
        hEvent = m_hEvent;
    }
    if (hEvent != nullptr) {
        (void)platform::WaitOne(*hEvent, platform::kInfinite);
    }
    ScopedLockC lock(&m_csRing);
    tCmdItem& oSlot = s_aItems[s_nReadIndex];
    if (giItemCount >= 1 && oSlot.pData != nullptr) {
        MoveItem(oSlot, oItem);
        s_nReadIndex = NextIndex(s_nReadIndex);
        --giItemCount;
        // The event is manual-reset, so it stays set while the next slot is filled. Resetting
        // under the lock keeps a concurrent push's Set from being lost.
        if ((giItemCount == 0 || s_aItems[s_nReadIndex].pData == nullptr) && hEvent != nullptr) {
            hEvent->Reset();
        }
    } else if (hEvent != nullptr) {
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
