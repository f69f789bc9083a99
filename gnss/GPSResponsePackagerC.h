#pragma once
// The response packager: sits between the GNSS board's command-port reader and the remote
// protocol. The reader hands it every block the board sent; it cuts the block into text lines
// and binary frames, signals command acknowledgements and captures the version line, decodes the
// logs with its parser registry, builds the output sentences "$PQDUR,TPV", "$PQDUR,DOP",
// "$PQDUR,RTD", "$PQDUR,RTP" and "$GPGGA" (without checksum tail), and queues every result in a
// ring of RING_ITEMS items. Its dispatch thread takes every item that waits in one step, hands
// them in order to the output sink (the command handler), so that all protocol output happens on
// one thread, and then frees their slots in one step.
//
// Threads: parseRawData, handleTextLines, dispatchBinaryMessage and the builders run on the
// command-port reader only, so the splitting state needs no lock; pushToBuffer may be called
// from any thread; fetchData and the sink run on the dispatch thread. The ring is process-wide
// and guarded by the ring lock; slots taken by the dispatch thread stay counted, so no producer
// writes them until they are freed. The event is set when the ring stops being empty (and when
// it is full) and reset by the consumer that empties it. What the dispatch thread uses (the
// event, the sink, the stop flag) is shared with it, so a packager destroyed while its thread
// has not ended in time frees nothing that thread still uses. The DOP cache has the DOP lock.
//
// Binary frames: sync AA 44 12, header length at offset 3, message length (little-endian 16
// bits) at offsets 8-9, message id at 4-5, then the NovAtel CRC-32 of everything before it.
// A frame is handed on only when its CRC matches; a sync whose frame is too short to hold its
// own header, longer than MAX_BINARY_FRAME, or whose CRC does not match is a false sync: it is
// dropped and scanning resumes right after its three sync bytes, so text that follows it is not
// lost.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"
#include "gnss/tDataItem.h"
#include "platform/Event.h"
#include "platform/Thread.h"

class BoardOutputSinkC;
class GPSLogDispatcherC;
class GnssEnvironmentC;

class GPSResponsePackagerC {
public:
    static constexpr size_t RING_ITEMS = 1024;
    static constexpr size_t WORK_BUFFER_BYTES = 20484;
    // The longest binary frame accepted: one that fills the whole work buffer.
    static constexpr size_t MAX_BINARY_FRAME = WORK_BUFFER_BYTES;
    // Bytes of an unfinished line kept for the next block; a longer one (junk without any line
    // end) is dropped.
    static constexpr size_t MAX_PARTIAL_LINE = WORK_BUFFER_BYTES;

    // The singleton, created on first use (no lock); GPSDataComC's Init creates and starts it.
    [[nodiscard]] static GPSResponsePackagerC* GetInstance();

    // pEnvironment goes to the parsers (null: the one bound at start-up). Creates the event
    // "dispatch_buffer_packager" (manual reset, unsignalled). Tests make their own packager.
    explicit GPSResponsePackagerC(GnssEnvironmentC* pEnvironment = nullptr);
    GPSResponsePackagerC(const GPSResponsePackagerC&) = delete;
    GPSResponsePackagerC& operator=(const GPSResponsePackagerC&) = delete;
    // Ends the dispatch thread (waiting up to 2000 ms) and frees what the packager owns; a thread
    // that did not end in time keeps its shared dispatch state.
    virtual ~GPSResponsePackagerC();

    // Resets the event, remembers the sink and starts the dispatch thread, printing
    // "GPSResponsePackager::m_hThread=%d\n". Returns false when the thread already runs or could
    // not be created.
    [[nodiscard]] bool Start(BoardOutputSinkC* pSink);

    // Queues one item: nLength -1 for a zero-terminated text, else a binary block of nLength
    // bytes; pszName (may be null) is the output name of a binary item. Returns 1 when queued, 0
    // for no data or a full ring (printed; the item is dropped).
    [[nodiscard]] int pushToBuffer(const void* pData, int nLength, const char* pszName);
    // Waits without time-out for an item and moves the oldest one into oItem (an inline item is
    // copied into oItem's own inline buffer; a heap block now belongs to the caller). oItem.pData
    // stays null when the wake-up found the ring empty (printed).
    void fetchData(tDataItem& oItem);

    // One block from the command-port reader. Returns 0 for no data or length 0, else 1.
    int parseRawData(const uint8_t* pData, size_t nLength);
    // Text without binary frames; the text after the last CR LF waits for the next block.
    // Returns 1 when the joined text had three characters or more, else 0.
    int handleTextLines(std::string_view sText);
    // One complete binary frame (its CRC already checked): queued once per output name of its
    // message id. Returns 0 for no frame or an id without outputs, else 1.
    int dispatchBinaryMessage(const uint8_t* pFrame, size_t nLength);

    // The builders: each reads its parser's last decoded values and queues one text item.
    // Return 0.
    int buildTPV();
    int buildGGA();
    int buildDOP();
    int buildRTD();
    int buildRTP();

private:
    using BuilderFn = int (GPSResponsePackagerC::*)();

    // The state of the binary-frame scan over the work buffer.
    enum FRAME_SCAN { FRAME_TEXT, FRAME_DONE, FRAME_INCOMPLETE, FRAME_FALSE_SYNC };

    // Cuts nWork bytes of the work buffer into text and frames; leaves an unfinished frame or
    // split sync in the carry buffer.
    void scanWorkBuffer(size_t nWork);
    // Judges the sync at nPos of nWork bytes of the work buffer: FRAME_DONE (dispatched; nFrame
    // holds its length), FRAME_INCOMPLETE (more bytes needed) or FRAME_FALSE_SYNC.
    [[nodiscard]] FRAME_SCAN judgeFrame(size_t nPos, size_t nWork, size_t& nFrame);
    void keepCarry(const uint8_t* pData, size_t nLength);
    // Queues a text item (copied with a terminator added); result as pushToBuffer's.
    int pushText(std::string_view sText);
    // Queues nBytes of pData (a text when nLength is -1, else a binary block); result as
    // pushToBuffer's.
    int pushItem(const void* pData, size_t nBytes, int nLength, const char* pszName);
    // One line without its CR LF.
    void handleLine(std::string_view sLine);
    // Decodes one line and runs the builders of the parser that took it.
    void decodeLine(std::string_view sLine);

    // What the dispatch thread uses, shared between the packager and that thread.
    struct DispatchStateT {
        std::shared_ptr<platform::Event> hEvent;  // "dispatch_buffer_packager"
        std::atomic<BoardOutputSinkC*> pSink{nullptr};
        std::atomic<bool> bStopThread{false};
    };
    static void dispatchProc(DispatchStateT& oState);
    // One turn of the dispatch thread: waits without time-out for items, hands every waiting
    // item in order to the sink and frees them.
    static void dispatchBatch(DispatchStateT& oState);

    std::unique_ptr<GPSLogDispatcherC> m_pDispatcher;
    std::map<std::string, BuilderFn, std::less<>> m_mapBuilders;  // output name -> builder
    std::map<int32_t, const char* const*> m_mapLogs;               // log id -> output names
    std::map<uint16_t, const char* const*> m_mapBinary;            // message id -> output names

    uint8_t m_aWork[WORK_BUFFER_BYTES];
    uint8_t m_aCarry[WORK_BUFFER_BYTES];
    size_t m_nCarry = 0;  // bytes in m_aCarry; never above std::size(m_aCarry)
    std::string m_sPartialLine;

    std::unique_ptr<platform::Thread> m_hThread;
    const std::shared_ptr<DispatchStateT> m_pDispatch;
    std::shared_ptr<platform::Event> m_hNvtAck;
    std::shared_ptr<platform::Event> m_hNvtGetVerAck;

    CriticalSectionC m_csDop;
    std::string m_sDopCache = "0,0,0";  // guarded by m_csDop
};
