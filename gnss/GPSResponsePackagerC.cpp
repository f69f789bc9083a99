/*
 * Buffers outgoing texts and binary logs in one process-wide ring and passes them to the output
 * sink on a separate thread. Producers enter through pushToBuffer; the thread begun by Start loops
 * in dispatchProc, which empties the ring batch by batch, while fetchData takes a single item for
 * a caller. A lock guards the ring's indexes and count, and the event tells the consumer that
 * items wait. A slot's data lies either in its own inline array or in a heap block, which the
 * consumer must free or take over.
 */
#include "gnss/GPSResponsePackagerC.h"

#include <cstring>

#include "common/TimeStamp.h"
#include "gnss/BoardLinkState.h"
#include "gnss/BoardOutputSinkC.h"
#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSLogParserC.h"
#include "platform/Debug.h"
#include "platform/Wait.h"

namespace {

// Upper limit, in milliseconds, for the destructor's wait on the dispatch thread.
constexpr uint32_t kStopWaitMs = 2000;

// The ring of every packager of the process, guarded by s_csRing.
struct RingT {
    // nRead is the oldest item and nWrite the next free slot. The two are equal both when the ring
    // is empty and when it is full, so nCount decides which it is.
    tDataItem aItems[GPSResponsePackagerC::RING_ITEMS];
    size_t nCount = 0;
    size_t nRead = 0;
    size_t nWrite = 0;
};
RingT s_oRing;
CriticalSectionC s_csRing;

// Output names of each log id whose parser can take a board line; null-terminated.
constexpr const char* kPosOutputs[] = {"POS", "TPV", "RTD", nullptr};
constexpr const char* kDopOutputs[] = {"DOP", nullptr};
constexpr const char* kZdaOutputs[] = {"ZDA", nullptr};
constexpr const char* kGgaOutputs[] = {"GGA", nullptr};
constexpr const char* kRtpOutputs[] = {"RTP", nullptr};
// The raw logs of static recording go to the recorder and to the RAW subscribers.
constexpr const char* kRawOutputs[] = {"LOG", "RAW", nullptr};
// NovAtel message ids: IONUTC, RAWEPHEM, GLORAWEPHEM, GLOEPHEMERIS, BDSEPHEMERIS,
// BDSRAWNAVSUBFRAME, RANGE.
constexpr uint16_t kRawMessageIds[] = {8, 41, 792, 723, 1696, 1695, 43};

}  // namespace

GPSResponsePackagerC* GPSResponsePackagerC::GetInstance() {
    // Never deleted, so the destructor does not run for this instance at process end.
    static GPSResponsePackagerC* const s_pInstance = new GPSResponsePackagerC();
    return s_pInstance;
}

// m_mapLogs leads from a log id to its output names, m_mapBuilders from an output name to the
// method that builds its text. POS and ZDA have no builder in the table.
GPSResponsePackagerC::GPSResponsePackagerC(GnssEnvironmentC* pEnvironment)
    : m_pDispatcher(std::make_unique<GPSLogDispatcherC>(pEnvironment)),
      m_mapBuilders{{"TPV", &GPSResponsePackagerC::buildTPV},
                    {"GGA", &GPSResponsePackagerC::buildGGA},
                    {"DOP", &GPSResponsePackagerC::buildDOP},
                    {"RTD", &GPSResponsePackagerC::buildRTD},
                    {"RTP", &GPSResponsePackagerC::buildRTP}},
      m_mapLogs{{GPS_LOG_BESTPOS, kPosOutputs},
                {GPS_LOG_PSRDOP, kDopOutputs},
                {GPS_LOG_ZDA, kZdaOutputs},
                {GPS_LOG_GGA, kGgaOutputs},
                {GPS_LOG_REFSTATION, kRtpOutputs}},
      m_pDispatch(std::make_shared<DispatchStateT>()),
      m_hNvtAck(platform::Event::OpenNamed(NVT_ACK_EVENT, true, false)),
      m_hNvtGetVerAck(platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false)) {
    m_pDispatch->hEvent = platform::Event::OpenNamed("dispatch_buffer_packager", true, false);
    for (uint16_t nId : kRawMessageIds) {
        m_mapBinary[nId] = kRawOutputs;
    }
}

GPSResponsePackagerC::~GPSResponsePackagerC() {
    if (m_hThread != nullptr) {
        // The flag must be set before the event. The other way round, the thread could wake, find
        // the ring empty, reset the event, still read the old flag and then wait forever.
        m_pDispatch->bStopThread.store(true);
        m_pDispatch->hEvent->Set();
        (void)m_hThread->JoinOrDetach(kStopWaitMs);
    }
}

bool GPSResponsePackagerC::Start(BoardOutputSinkC* pSink) {
    if (m_hThread != nullptr && m_hThread->IsRunning()) {
        return false;
    }
    m_pDispatch->hEvent->Reset();
    // Stored before the thread starts, so its first batch already sees the sink.
    m_pDispatch->pSink.store(pSink);
    m_hThread = std::make_unique<platform::Thread>();
    // The thread captures a shared copy of the state instead of this, so the state stays valid
    // even if the thread outlives the packager.
    if (!m_hThread->Start([pState = m_pDispatch] { dispatchProc(*pState); })) {
        m_hThread.reset();
        return false;
    }
    platform::DebugPrintf("GPSResponsePackager::m_hThread=%d\n", static_cast<int>(m_hThread->Id()));
    return true;
}

// A negative length marks a zero-terminated text, whose size is measured and whose pszName is
// ignored; zero or more is a byte count. Returns 1 when queued, 0 for null data or a full ring.
int GPSResponsePackagerC::pushToBuffer(const void* pData, int nLength, const char* pszName) {
    if (pData == nullptr) {
        return 0;
    }
    if (nLength < 0) {
        return pushText(static_cast<const char*>(pData));
    }
    return pushItem(pData, static_cast<size_t>(nLength), nLength, pszName);
}

int GPSResponsePackagerC::pushText(std::string_view sText) { return pushItem(sText.data(), sText.size(), -1, nullptr); }

int GPSResponsePackagerC::pushItem(const void* pData, size_t nBytes, int nLength, const char* pszName) {
    ScopedLockC lock(&s_csRing);
    platform::Event& oEvent = *m_pDispatch->hEvent;
    // A full ring drops the new item and keeps the waiting ones. The event is set again to wake
    // the consumer.
    if (s_oRing.nCount >= RING_ITEMS) {
        oEvent.Set();
        platform::DebugPrintf("GPSResponsePackagerC::pushToBuffer full! ItemCount=%d idx=%d\n",
                              static_cast<int>(s_oRing.nCount), static_cast<int>(s_oRing.nWrite));
        return 0;
    }
    tDataItem& oSlot = s_oRing.aItems[s_oRing.nWrite];
    // A free slot has a null pointer, so anything found here is a leftover; a heap block is
    // released before the pointer is overwritten.
    if (oSlot.pData != nullptr) {
        platform::DebugPrintf("GPSResponsePackagerC::pushToBuffer tDataItem.pData is not null. ItemCount=%d idx=%d\n",
                              static_cast<int>(s_oRing.nCount), static_cast<int>(s_oRing.nWrite));
        if (oSlot.onHeap()) {
            delete[] oSlot.pData;
        }
    }
    oSlot.nLength = nLength;
    // Without a name the field is left alone; it is empty because consumers clear it when they
    // release a slot.
    if (pszName != nullptr) {
        std::strncpy(oSlot.szName, pszName, std::size(oSlot.szName) - 1);
        oSlot.szName[std::size(oSlot.szName) - 1] = '\0';
    }
    // Texts keep their terminator: one of INLINE_BYTES characters or more goes to the heap.
    const size_t nStored = nLength < 0 ? nBytes + 1 : nBytes;
    // Even a zero-length item gets a non-null pointer, to aInline, so consumers do not take the
    // slot for an empty one.
    oSlot.pData = nStored > std::size(oSlot.aInline) ? new uint8_t[nStored] : oSlot.aInline;
    std::memcpy(oSlot.pData, pData, nBytes);
    if (nLength < 0) {
        oSlot.pData[nBytes] = 0;
    }
    s_oRing.nWrite = (s_oRing.nWrite + 1) % RING_ITEMS;
    // The event stays set while items wait: only the first item after an empty ring sets it.
    if (++s_oRing.nCount == 1) {
        oEvent.Set();
    }
    return 1;
}

// Blocks until the event is set, then moves the oldest item into oItem. A heap block then belongs
// to the caller. If the ring turns out to be empty, oItem is left unchanged.
void GPSResponsePackagerC::fetchData(tDataItem& oItem) {
    platform::Event& oEvent = *m_pDispatch->hEvent;
    (void)platform::WaitOne(oEvent, platform::kInfinite);
    ScopedLockC lock(&s_csRing);
    if (s_oRing.nCount == 0) {
        platform::DebugPrintf("[%s] buffer is empty Ack=%d!!!!!\n", FormatTimeStamp(), 0);
        oEvent.Reset();
        return;
    }
    tDataItem& oSlot = s_oRing.aItems[s_oRing.nRead];
    if (oSlot.pData == nullptr) {
        platform::DebugPrintf("GPSResponsePackagerC::fetchData error!!!!! idx=%d\n", static_cast<int>(s_oRing.nRead));
    }
    oItem.nLength = oSlot.nLength;
    std::memcpy(oItem.szName, oSlot.szName, std::size(oItem.szName));
    if (oSlot.onHeap()) {
        // Only the pointer moves; the slot's copy is nulled below, so the block has one owner.
        oItem.pData = oSlot.pData;
    } else if (oSlot.pData != nullptr) {
        // Inline data must be copied and the pointer aimed at oItem's own array, since the slot
        // will be reused. A text's size is measured again, plus its terminator, because its stored
        // length is just -1.
        const size_t nBytes = oSlot.nLength < 0 ? std::strlen(reinterpret_cast<const char*>(oSlot.aInline)) + 1
                                                : static_cast<size_t>(oSlot.nLength);
        std::memcpy(oItem.aInline, oSlot.aInline, nBytes);
        oItem.pData = oItem.aInline;
    }
    oSlot.pData = nullptr;
    std::memset(oSlot.szName, 0, std::size(oSlot.szName));
    s_oRing.nRead = (s_oRing.nRead + 1) % RING_ITEMS;
    --s_oRing.nCount;
    // Reset under the lock that pushItem holds while setting the event, so a new item cannot slip
    // in between the check and the reset.
    if (s_oRing.nCount == 0) {
        oEvent.Reset();
    }
}

void GPSResponsePackagerC::dispatchProc(DispatchStateT& oState) {
    // The flag is read between batches, so a batch already begun is finished first.
    while (!oState.bStopThread.load()) {
        dispatchBatch(oState);
    }
}

// Works in three steps: note the waiting range under the lock, handle it without the lock, then
// release it under the lock. Producers can thus fill free slots while the sink is busy. No other
// consumer may move nRead meanwhile, as the last step sets it from nFirst.
void GPSResponsePackagerC::dispatchBatch(DispatchStateT& oState) {
    (void)platform::WaitOne(*oState.hEvent, platform::kInfinite);
    size_t nFirst = 0;
    size_t nTaken = 0;
    {
        ScopedLockC lock(&s_csRing);
        nFirst = s_oRing.nRead;
        nTaken = s_oRing.nCount;
        if (nTaken == 0) {
            platform::DebugPrintf("[%s] buffer is empty Ack=%d!!!!!\n", FormatTimeStamp(), 0);
            oState.hEvent->Reset();
            return;
        }
    }
    // The taken slots stay counted while they are handled, so no producer writes them.
    BoardOutputSinkC* pSink = oState.pSink.load();
    for (size_t n = 0; n < nTaken; ++n) {
        tDataItem& oSlot = s_oRing.aItems[(nFirst + n) % RING_ITEMS];
        if (oSlot.pData == nullptr) {
            platform::DebugPrintf("GPSResponsePackagerC::fetchData error!!!!! idx=%d\n",
                                  static_cast<int>((nFirst + n) % RING_ITEMS));
            // A skipped slot is still part of nTaken, so it is released with the rest.
            continue;
        }
        // Without a sink the items are discarded, but their memory is still freed below.
        if (pSink != nullptr) {
            // Texts go to the sink's response handler; binary data goes out under the slot's name
            // with its length.
            if (oSlot.nLength < 0) {
                (void)pSink->handleGPSResponse(reinterpret_cast<const char*>(oSlot.pData));
            } else {
                (void)pSink->outputByType(oSlot.szName, reinterpret_cast<const char*>(oSlot.pData), oSlot.nLength);
            }
        }
        if (oSlot.onHeap()) {
            delete[] oSlot.pData;
        }
        oSlot.pData = nullptr;
        std::memset(oSlot.szName, 0, std::size(oSlot.szName));
    }
    ScopedLockC lock(&s_csRing);
    s_oRing.nRead = (nFirst + nTaken) % RING_ITEMS;
    // Subtracts instead of zeroing, because producers may have added items meanwhile: with 5 taken
    // and 2 added, the count goes from 7 to 2. The event then stays set, which matters because
    // pushItem sets it just for the first item in an empty ring.
    s_oRing.nCount -= nTaken;
    if (s_oRing.nCount == 0) {
        oState.hEvent->Reset();
    }
}
