/*
 * Turns the bytes of one serial port into sentences on the shared command queue. Init makes the
 * port object, Start opens it and launches a reader thread, and that thread loops over single
 * framing passes until Stop raises the stop flag. Init has to come first, since Start and Stop act
 * only on an initialised link.
 */
#include "remote/UARTComm.h"

#include <string>

#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/RemoteLinkSettings.h"
#include "remote/SentenceLogText.h"

namespace {
// The pause between two tries of a reader whose port is not open.
constexpr uint32_t kClosedPortPauseMs = 10000;
}  // namespace

UARTComm* UARTComm::getInstance() {
    static UARTComm* const s_pInstance = new UARTComm();
    return s_pInstance;
}

UARTComm::UARTComm() { m_vSentences.reserve(SentenceFramerC::kMaxPieces); }

UARTComm::~UARTComm() = default;

bool UARTComm::Init() {
    if (m_bInitialised.exchange(true)) {
        return true;
    }
    OnInit();
    m_pCommPort = MakeClientPort(L"TTY3:");
    CmdMsgHandler::getInstance()->setUARTLink(this);
    return true;
}

bool UARTComm::Start() {
    // A failed open leaves m_bStarted false, so a later Start tries the port again while
    // startThread keeps the reader it already has.
    if (m_bInitialised.load() && !m_bStarted.load()) {
        // Cleared before the thread starts; a flag left at 1 by an earlier Stop would end the new
        // reader at once.
        m_bStopThread.store(0);
        m_oStopEvent.Reset();
        m_bStarted.store(m_pCommPort->Open() == 1);
        startThread();
    }
    return m_bStarted.load();
}

void UARTComm::startThread() {
    if (m_hThread != nullptr) {
        return;
    }
    m_hThread = std::make_unique<platform::Thread>();
    const bool bStarted = m_hThread->Start([this] { ComThreadProc(); });
    platform::DebugPrintf("UARTComm::m_hThread=%d\n", bStarted ? static_cast<int>(m_hThread->Id()) : 0);
    if (!bStarted) {
        m_hThread.reset();
    }
}

void UARTComm::ComThreadProc() {
    while (m_bStopThread.load() == 0) {
        if (IsPortOpen() == 0) {
            (void)platform::WaitOne(m_oStopEvent, kClosedPortPauseMs);
            continue;
        }
        readComProcess();
    }
    // Drops the bytes of an unfinished sentence, so that they do not run into later input.
    ClearRecvBuffer();
}

void UARTComm::readComProcess() {
    uint32_t nRead = 0;
    (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
    // Returning here also keeps the sentences of the previous pass, still in m_vSentences, from
    // being pushed twice.
    if (nRead == 0) {
        return;
    }
    AddRecvFill(nRead);
    if (m_oFramer.Feed(reinterpret_cast<const char*>(m_vRecvBuffer.data()), m_nRecvFill, m_nRecvCapacity,
                       m_vSentences)) {
        ClearRecvBuffer();
    }
    HCXCmdDispatcherC* pQueue = HCXCmdDispatcherC::getInstance();
    for (const ByteRangeT& oSentence : m_vSentences) {
        (void)pQueue->pushToBuffer(oSentence.pData, static_cast<SerialLinkC*>(this),
                                   static_cast<int32_t>(oSentence.nLength));
        // Only the debug print is masked; the queue gets the sentence as framed.
        const std::string sLogged = MaskSentenceSecrets(std::string_view(oSentence.pData, oSentence.nLength));
        platform::DebugPrintf("UARTComm readComProcess pushToBuffer:%.*s\n", static_cast<int>(sLogged.size()),
                              sLogged.data());
    }
}

bool UARTComm::Stop() {
    if (m_bInitialised.load() && m_bStarted.load()) {
        // The flag goes up before the event, so a reader woken from its pause finds it at the loop
        // test.
        m_bStopThread.store(1);
        m_bStarted.store(false);
        m_oStopEvent.Set();
        (void)SerialLinkC::Stop();
    }
    return true;
}
