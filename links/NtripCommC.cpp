#include "links/NtripCommC.h"

#include <algorithm>
#include <cstdlib>

#include "common/StringC.h"
#include "common/TrafficCounters.h"
#include "gnss/GPSDataCom2C.h"
#include "links/NtripHandlerC.h"
#include "links/RasDialerMgr.h"
#include "links/RtcmTransformDecoderC.h"
#include "links/TCPClientC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"

namespace {

constexpr uint32_t kLedStreaming = 6;
constexpr uint32_t kBareReplyPauseMs = 2000;
constexpr uint32_t kReconnectPauseMs = 3000;
// The code the peer's end of the stream is reported with while streaming.
constexpr int kPeerClosedCode = 104;
// A reply without a status the client can use.
constexpr int kNoStatus = -1;

constexpr std::string_view kAgent = "NTRIP GNSSHalcor/1.0";
constexpr std::string_view kGGAPrefix = "Ntrip-GGA: ";
// The two digits after the asterisk are the XOR of the characters between $ and *, in hex, so an
// edited field needs a new checksum: replacing 8 by 0 in the last field turns 25 into 2D.
constexpr const char* kGGAOnce = "$PQDUQ,GGA,100,200*2F\r\n";
constexpr const char* kGGAEvery5s = "$PQDUQ,GGA,100,8*25\r\n";
constexpr const char* kGGAStop = "$PQDUQ,GGA,100,0*2D\r\n";

constexpr std::string_view kTextConnected = "103-Connected to NTRIP caster";
constexpr std::string_view kTextInternetError = "102-Internet error: Connect failed";
constexpr std::string_view kTextGsmLost = "109-GSM error: disconnected";
constexpr std::string_view kTextTimeout = "108-NTRIP error: Timeout";

std::string Trimmed(std::string_view s) {
    StringC o{std::string(s)};
    o.trim();
    return o.str();
}

bool Holds(std::string_view sText, std::string_view sPart) { return sText.find(sPart) != std::string_view::npos; }

// The number behind the first blank of a status line ("HTTP/1.1 401 Unauthorized" gives 401);
// 0 when none.
int StatusLineCode(std::string_view sReply, bool& bFound) {
    bFound = false;
    const size_t nHttp = sReply.find("HTTP/");
    if (nHttp == std::string_view::npos) {
        return 0;
    }
    // The line must end within this chunk; a status line cut off before its line end counts as not
    // found.
    const size_t nEnd = sReply.find("\r\n", nHttp);
    if (nEnd == std::string_view::npos) {
        return 0;
    }
    bFound = true;
    const std::string sLine(sReply.substr(nHttp, nEnd - nHttp));
    // From here bFound stays true even without a blank, so a caller can tell a status line with
    // code 0 from no status line at all. atoi stops at the first character that is not a digit.
    const size_t nBlank = sLine.find(' ');
    return nBlank == std::string::npos ? 0 : std::atoi(sLine.c_str() + nBlank + 1);
}

}  // namespace

NtripCommC* NtripCommC::GetInstance() {
    static NtripCommC* const s_pInstance = new NtripCommC();
    return s_pInstance;
}

NtripCommC::NtripCommC() : m_pTcpClient(std::make_unique<TCPClientC>()) {
    m_pTcpClient->SetCallbacks(OnSocketDisconnect, OnRead, OnSocketError, OnPeerClosed, &m_bDataFlowing);
    CmdMsgHandler::getInstance()->setNtripLink(this);
}

NtripCommC::~NtripCommC() = default;

bool NtripCommC::Open(std::string_view sHost, int32_t nPort) {
    (void)m_pTcpClient->Close();
    if (!m_pTcpClient->Open(this)) {
        return false;
    }
    m_pTcpClient->SetHost(sHost);
    m_pTcpClient->SetPort(nPort);
    return m_pTcpClient->Connect(m_pStopRequest.load());
}

bool NtripCommC::Close() { return m_pTcpClient->Close(); }

bool NtripCommC::IsStreaming() const {
    const NTRIP_STATE e = GetState();
    return e == NS_ClientRTKData || e == NS_ServerRTKData;
}

// Answered from m_oSourceTable without network traffic, so the list is what the last
// Client_GetSourceTable left there.
int NtripCommC::GetMountPointList(std::string& sList) const { return m_oSourceTable.GetMountPointList(sList); }

int NtripCommC::GetMountPointInfo(std::string_view sMountPoint, std::string& sInfo) const {
    return m_oSourceTable.GetMountPointInfo(sMountPoint, sInfo);
}

// Joins user and password with a colon and encodes three bytes into four characters. User "a" and
// password "b" give "a:b", bytes 61 3A 62 hex, which split into the indices 24, 19, 41, 34 and
// yield "YTpi".
std::string NtripCommC::Base64Encode(std::string_view sUser, std::string_view sPassword) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string sPlain(sUser);
    sPlain += ':';
    sPlain += sPassword;
    std::string sOut;
    for (size_t i = 0; i < sPlain.size(); i += 3) {
        const size_t nLeft = std::min<size_t>(3, sPlain.size() - i);
        uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(sPlain[i])) << 16;
        if (nLeft > 1) {
            // The uint8_t cast prevents sign extension: a character of 0x80 or above would
            // otherwise set all higher bits and overwrite the byte already merged into n.
            n |= static_cast<uint32_t>(static_cast<uint8_t>(sPlain[i + 1])) << 8;
        }
        if (nLeft > 2) {
            n |= static_cast<uint8_t>(sPlain[i + 2]);
        }
        sOut += kAlphabet[(n >> 18) & 63];
        sOut += kAlphabet[(n >> 12) & 63];
        // A short last group is padded to four characters: with user and password both empty only
        // ":" is encoded, giving "Og==".
        sOut += nLeft > 1 ? kAlphabet[(n >> 6) & 63] : '=';
        sOut += nLeft > 2 ? kAlphabet[n & 63] : '=';
    }
    return sOut;
}

// Only a SendData result of exactly 1 counts as sent.
bool NtripCommC::SendRequest(const std::string& sRequest) {
    return m_pTcpClient->SendData(reinterpret_cast<const uint8_t*>(sRequest.data()), static_cast<int>(sRequest.size())) == 1;
}

// Blocks until the receive thread sets the reply event, the optional stop event is set or the time
// runs out. Nothing is returned: a time-out posts its status text, a stop ends the wait silently,
// and the callers judge the result by the state.
void NtripCommC::WaitReply() {
    platform::Event* pStop = m_pStopRequest.load();
    const int nWait = pStop != nullptr ? platform::WaitAny({&m_hReplyEvent, pStop}, kReplyTimeoutMs)
                                       : (platform::WaitOne(m_hReplyEvent, kReplyTimeoutMs) ? 0 : platform::kWaitTimeout);
    if (nWait == platform::kWaitTimeout) {
        PostStatusText(kTextTimeout);
    }
}

bool NtripCommC::Client_GetSourceTable() {
    m_bTableRefused.store(false);
    m_eNtripState.store(NS_GetSourceTable);
    m_oSourceTable.BeginRequest();
    m_hReplyEvent.Reset();
    const std::string sRequest = "GET / HTTP/1.1\r\nUser-Agent: " + std::string(kAgent) + "\r\n\r\n";
    (void)SendRequest(sRequest);
    WaitReply();
    m_eNtripState.store(NS_None);
    m_oSourceTable.EndRequest();
    if (!m_bTableRefused.exchange(false)) {
        return true;
    }
    // A reply past the reader's bounds is no table: the caster, which may go on sending, is cut off.
    PostStatusCode(kNoStatus);
    (void)m_pTcpClient->Close();
    return false;
}

bool NtripCommC::Client_Authorize(std::string_view sMountPoint, std::string_view sUser, std::string_view sPassword) {
    const std::string sMount = Trimmed(sMountPoint);
    {
        // OnAuthorizeReply reads the name on the receive thread, hence the lock. The name must be
        // stored before the request is sent, since the reply looks it up to decide on GGA.
        ScopedLockC lock(&m_csMountPoint);
        m_strMountPoint = sMount;
    }
    m_eNtripState.store(NS_Authorize);
    // Resetting before the send matters twice: an event left set by an earlier reply would end the
    // wait at once, and a reset after the send could erase a quick reply.
    m_hReplyEvent.Reset();
    // Mount point "M" with user "a" and password "b" gives "GET /M HTTP/1.1" and "Authorization:
    // Basic YTpi"; the empty line ends the header.
    const std::string sRequest = "GET /" + sMount + " HTTP/1.1\r\nUser-Agent: " + std::string(kAgent) +
                                 "\r\nAuthorization: Basic " + Base64Encode(Trimmed(sUser), Trimmed(sPassword)) +
                                 "\r\n\r\n";
    if (!SendRequest(sRequest)) {
        m_eNtripState.store(NS_None);
        return false;
    }
    WaitReply();
    // A refusal, a time-out and a stop all leave NS_Authorize in place, so they end in the same
    // false. Returning to NS_None makes OnRead drop a reply that comes later.
    if (GetState() == NS_ClientRTKData) {
        return true;
    }
    m_eNtripState.store(NS_None);
    return false;
}

// Follows the same steps as Client_Authorize, with the password and mount point in a single SOURCE
// line and no user name. Success is again read from the state, which OnServerReply moves to
// NS_ServerRTKData.
bool NtripCommC::Server_Request(std::string_view sMountPoint, std::string_view sPassword) {
    m_eNtripState.store(NS_ServerRequest);
    m_hReplyEvent.Reset();
    const std::string sRequest = "SOURCE " + Trimmed(sPassword) + " /" + Trimmed(sMountPoint) +
                                 "\r\nSource-Agent: " + std::string(kAgent) + "\r\n\r\n";
    (void)SendRequest(sRequest);
    WaitReply();
    if (GetState() == NS_ServerRTKData) {
        return true;
    }
    m_eNtripState.store(NS_None);
    return false;
}

void NtripCommC::OnRead(void* pOwner, const uint8_t* pData, int nLength) {
    auto* pThis = static_cast<NtripCommC*>(pOwner);
    const std::string_view sText(reinterpret_cast<const char*>(pData), static_cast<size_t>(nLength));
    switch (pThis->GetState()) {
    case NS_GetSourceTable:
        switch (pThis->m_oSourceTable.OnSourceTableData(sText)) {
        case ST_READ_REFUSED:
            pThis->m_bTableRefused.store(true);
            pThis->m_hReplyEvent.Set();
            break;
        case ST_READ_COMPLETE:
            pThis->m_hReplyEvent.Set();
            break;
        default:
            break;
        }
        break;
    case NS_Authorize:
        pThis->OnAuthorizeReply(sText);
        break;
    case NS_ClientRTKData:
        pThis->OnClientRTKData(pData, nLength);
        break;
    case NS_ServerRequest:
        pThis->OnServerReply(sText);
        break;
    default:
        break;
    }
}

// "ICY 200 OK\r\n" or "HTTP/1.1 200 OK\r\n..." logs in; "HTTP/1.0 401 Unauthorized\r\n" refuses;
// a "SOURCETABLE 200 OK" reply means the mountpoint does not exist.
void NtripCommC::OnAuthorizeReply(std::string_view sReply) {
    // -1 stands for "not recognised yet". A status code outside 200 to 503 is ignored and leaves
    // the decision to the text searches below.
    int nCode = -1;
    bool bStatusLine = false;
    const int nLineCode = StatusLineCode(sReply, bStatusLine);
    if (bStatusLine && nLineCode >= 200 && nLineCode <= 503) {
        nCode = nLineCode;
    }
    // This text wins over the code of the status line. Without a usable status line, "ICY 200 OK"
    // becomes 200 and "SOURCETABLE 200 OK" becomes 404.
    if (Holds(sReply, "401 Unauthorized")) {
        nCode = 401;
    } else if (nCode < 0) {
        if (Holds(sReply, "200 OK")) {
            nCode = Holds(sReply, "SOURCETABLE 200 OK") ? 404 : 200;
        } else if (m_bAllowOneBareReply.exchange(false)) {
            platform::Sleep(kBareReplyPauseMs);
            return;
        }
    }
    m_bAllowOneBareReply.store(true);
    PostStatusCode(nCode < 0 ? -1 : nCode);
    if (nCode == 200) {
        m_nTransformMsgs = 0;
        // Must precede the Set below: the woken Client_Authorize reads the state at once, and
        // would report failure and store NS_None if it still found NS_Authorize.
        m_eNtripState.store(NS_ClientRTKData);
    }
    m_hReplyEvent.Set();
    if (nCode == 200) {
        std::string sMount;
        {
            ScopedLockC lock(&m_csMountPoint);
            sMount = m_strMountPoint;
        }
        if (m_oSourceTable.WantsGGA(sMount)) {
            RequestGGA();
            // Remembers that the GGA output is on, so that HandleDisconnect or HandleError stops
            // it later.
            m_bGGAToCaster.store(1);
        }
    }
}

// "OK\r\n" logs in; "ERROR - Bad Password", "ERROR - Mount Point Taken or Invalid" refuse.
void NtripCommC::OnServerReply(std::string_view sReply) {
    if (Holds(sReply, "OK")) {
        PostStatusText(kTextConnected);
        m_eNtripState.store(NS_ServerRTKData);
        m_hReplyEvent.Set();
        return;
    }
    if (Holds(sReply, "ERROR")) {
        // 411 is the fallback for an unknown error text; PostStatusCode has no case for it and
        // posts the general 107 text.
        int nCode = 411;
        if (Holds(sReply, "Bad Password")) {
            nCode = 401;
        } else if (Holds(sReply, "Mount Point")) {
            // "Invalid" is tested first, so "ERROR - Mount Point Taken or Invalid" gives 404,
            // while "ERROR - Mount Point Taken" gives 409.
            nCode = Holds(sReply, "Invalid") ? 404 : (Holds(sReply, "Taken") ? 409 : 404);
        }
        PostStatusCode(nCode);
        m_hReplyEvent.Set();
        return;
    }
    // A reply with neither word may still be an HTTP refusal. It posts its code and wakes the
    // requester with the state unchanged, so Server_Request returns false. Anything else leaves
    // the requester waiting.
    bool bStatusLine = false;
    const int nCode = StatusLineCode(sReply, bStatusLine);
    if (bStatusLine) {
        PostStatusCode(nCode);
        m_hReplyEvent.Set();
    }
}

void NtripCommC::OnClientRTKData(const uint8_t* pData, int nLength) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    if (pConfig->getGeneralConfig().getWorkMode() == kWorkModeRover) {
        DisplayMgr::getInstance()->SetState(DISPLAY_LED_ROVER, kLedStreaming);
    }
    uint32_t nWritten = 0;
    // A result of 0 means the write failed. It is only logged: the stream goes on, and the traffic
    // counter below adds the bytes received, not those written.
    if (GPSDataCom2C::GetInstance()->WritePort(pData, static_cast<uint32_t>(nLength), &nWritten) == 0) {
        platform::DebugPrintf("NtripCommC::OnClientRTKData write to the board failed\r\n");
    }
    m_bDataFlowing.store(1);
    AddRoverNtripBytes(static_cast<uint32_t>(nLength));
    // m_nTransformMsgs is a bit mask, 1 for message 1021 and 2 for message 1025. At 3 both have
    // been seen and decoding stops until the next client login clears the mask.
    if (pConfig->getWorkModeConfig(kWorkModeRover).getNetConfig().getCtmRequested() != 0 && m_nTransformMsgs < 3) {
        DecodeTransforms(pData, static_cast<size_t>(nLength));
    }
}

void NtripCommC::DecodeTransforms(const uint8_t* pData, size_t nLength) {
    RtcmTransformDecoderC* pDecoder = RtcmTransformDecoderC::GetInstance();
    CoordTransConfigC& oStored = ConfigDatabaseC::getInstance()->getCoordTransConfig();
    size_t nFed = 0;
    // The chunk goes in as it fits behind a partial frame; every Decode makes room again.
    while (nFed < nLength && m_nTransformMsgs < 3) {
        nFed += pDecoder->Append(pData + nFed, nLength - nFed);
        // Decode returns the number of a decoded message; zero or less ends the inner loop, and
        // the next part of the chunk is appended.
        for (int nMessage = pDecoder->Decode(); nMessage > 0; nMessage = pDecoder->Decode()) {
            if (nMessage == 1021) {
                m_nTransformMsgs |= 1;
                // A fresh record takes the datum fields before Decode runs again. It is stored as
                // kind 1 whatever notifyCTM returns. A repeated 1021 before the first 1025 is
                // reported and stored again, with the mask still 1.
                CoordTransConfigC oRecord;
                oRecord.setSourceName(pDecoder->m_sSourceName);
                oRecord.setDestName(pDecoder->m_sTargetName);
                oRecord.setSourceRa(pDecoder->m_dAS);
                oRecord.setSourceRb(pDecoder->m_dBS);
                oRecord.setDestRa(pDecoder->m_dAT);
                oRecord.setDestRb(pDecoder->m_dBT);
                oRecord.setSevenCompFlag(pDecoder->m_nCompIndicator);
                oRecord.setSevenX(pDecoder->m_dX);
                oRecord.setSevenY(pDecoder->m_dY);
                oRecord.setSevenZ(pDecoder->m_dZ);
                oRecord.setSevenR1(pDecoder->m_dR1);
                oRecord.setSevenR2(pDecoder->m_dR2);
                oRecord.setSevenR3(pDecoder->m_dR3);
                oRecord.setSevenScale(pDecoder->m_dS);
                (void)CmdMsgHandler::getInstance()->notifyCTM(1, &oRecord);
                (void)oStored.set(1, oRecord);
            } else if (nMessage == 1025) {
                m_nTransformMsgs |= 2;
                // Only the projection fields are filled here, matching kind 2 in the two calls
                // below.
                CoordTransConfigC oRecord;
                oRecord.setProjLatOri(pDecoder->m_dLaNO);
                oRecord.setProjLonOri(pDecoder->m_dLoNO);
                oRecord.setProjScale(pDecoder->m_dScale);
                oRecord.setProjFalseEast(pDecoder->m_dFE);
                oRecord.setProjFalseNorth(pDecoder->m_dFN);
                (void)CmdMsgHandler::getInstance()->notifyCTM(2, &oRecord);
                (void)oStored.set(2, oRecord);
            }
            // With both kinds seen, the decoder's buffered data is dropped and the rest of this
            // chunk is not decoded; the board has already received the whole chunk.
            if (m_nTransformMsgs == 3) {
                pDecoder->Clear();
                return;
            }
        }
    }
}

// Returns 0 outside server streaming and when the send fails, otherwise SendData's result. Any
// nonzero result counts the full nLength as sent.
int NtripCommC::SendBaseData(const uint8_t* pData, uint32_t nLength) {
    if (GetState() != NS_ServerRTKData) {
        return 0;
    }
    const int nResult = m_pTcpClient->SendData(pData, static_cast<int>(nLength));
    if (nResult == 0) {
        return 0;
    }
    if (ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode() == kWorkModeBase) {
        DisplayMgr::getInstance()->SetState(DISPLAY_LED_BASE, kLedStreaming);
    }
    m_bDataFlowing.store(1);
    AddBaseNtripBytes(nLength);
    return nResult;
}

// Puts the "Ntrip-GGA: " header name in front when the source table asks for it. The state is not
// checked and no line end is added, so both are up to the caller.
int NtripCommC::SendToCaster(std::string_view sText) {
    std::string sOut;
    if (m_oSourceTable.GGAHeaderPrefix()) {
        sOut = kGGAPrefix;
    }
    sOut += sText;
    return m_pTcpClient->SendData(reinterpret_cast<const uint8_t*>(sOut.data()), static_cast<int>(sOut.size()));
}

void NtripCommC::OnSocketDisconnect(void* pOwner) { static_cast<NtripCommC*>(pOwner)->HandleDisconnect(); }

void NtripCommC::OnSocketError(void* pOwner, int nCode) { static_cast<NtripCommC*>(pOwner)->HandleError(nCode); }

// The caster closed the connection: while streaming the stream failed (and may be reconnected);
// in every other state the caster ended an exchange, as casters do after a source table or a
// refusal, and the link is only closed down.
void NtripCommC::OnPeerClosed(void* pOwner) {
    auto* pThis = static_cast<NtripCommC*>(pOwner);
    if (pThis->IsStreaming()) {
        pThis->HandleError(kPeerClosedCode);
    } else {
        pThis->HandleDisconnect();
    }
}

// The quiet end of a connection: no status text and no reconnect. The exchange lets just one
// caller send the GGA stop, even if an error is handled at the same time.
void NtripCommC::HandleDisconnect() {
    if (m_bGGAToCaster.exchange(0) != 0) {
        StopGGA();
    }
    m_eNtripState.store(NS_None);
    m_bDataFlowing.store(0);
}

void NtripCommC::HandleError(int nCode) {
    if (m_bGGAToCaster.exchange(0) != 0) {
        StopGGA();
    }
    // The report of the link's failure does not go over that link.
    if (nCode == TCPClientC::kErrorDialUpLost) {
        (void)CmdMsgHandler::getInstance()->sendMSG(kTextGsmLost, this);
        (void)RasDialerMgr::Instance()->HangUp();
    } else {
        (void)CmdMsgHandler::getInstance()->sendMSG(kTextInternetError, this);
    }
    m_eNtripState.store(NS_None);
    m_bDataFlowing.store(0);
    platform::Sleep(kReconnectPauseMs);
    NtripHandlerC* pWorker = NtripHandlerC::GetInstance();
    if (pWorker->GetMode() == NM_None) {
        pWorker->ReconnectAfterLoss();
    }
}

void NtripCommC::PostStatusText(std::string_view sText) { (void)CmdMsgHandler::getInstance()->sendMSG(sText); }

// Maps a reply code to its status text: 0 means time-out, and codes without a case, such as -1,
// 411 or 503, share the 107 text.
void NtripCommC::PostStatusCode(int nCode) {
    switch (nCode) {
    case 200: PostStatusText(kTextConnected); break;
    case 401: PostStatusText("104-NTRIP error: No or wrong authorization"); break;
    case 404: PostStatusText("105-NTRIP error: Mountpoint of request not found"); break;
    case 409: PostStatusText("106-NTRIP error: Mountpoint already in use by another Server"); break;
    case 0: PostStatusText(kTextTimeout); break;
    default: PostStatusText("107-NTRIP error: Ntrip caster connect fail"); break;
    }
}

// Queues both queries in this order for the command dispatcher; StopGGA later queues the same
// query with 0 in its last field.
void NtripCommC::RequestGGA() {
    HCXCmdDispatcherC* pQueue = HCXCmdDispatcherC::getInstance();
    (void)pQueue->pushToBuffer(kGGAOnce, this, -1);
    (void)pQueue->pushToBuffer(kGGAEvery5s, this, -1);
}

void NtripCommC::StopGGA() { (void)HCXCmdDispatcherC::getInstance()->pushToBuffer(kGGAStop, this, -1); }
