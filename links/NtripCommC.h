#pragma once
// The NTRIP client and server over the one TCP connection to the caster. Three requests: the
// source table, a client (rover) login with Basic authorization and a server (base) login with a
// password. After a client login every byte the caster sends is written to the GNSS board's
// correction port "TTY4:"; after a server login the base's correction output is sent to the
// caster. A logged-in client sends GGA to the caster when the mountpoint wants it and, while a
// client of the remote protocol asked for them, decodes the RTCM 3 transformation messages and
// stores and reports them. Every step is reported as a LINK_STATUS text in a MSG report. No
// request ever logs a password or the credentials.
//
// Threads: the NTRIP worker opens, requests and closes; the TCP receive thread runs the readers,
// the rover path and the error callback; the command consumer sends GGA (SendToCaster), reads
// the mountpoint details and closes; the correction-port reader sends base data. The state and
// flags are atomics, the mountpoint is guarded by its lock, the source table by its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/CriticalSectionC.h"
#include "links/NtripSourceTableC.h"
#include "platform/Event.h"

class TCPClientC;

// What the link is doing; decides which reader gets the received bytes.
enum NTRIP_STATE {
    NS_None = 0,
    NS_GetSourceTable = 1,
    NS_Authorize = 2,
    NS_ClientRTKData = 3,
    NS_ServerRequest = 4,
    NS_ServerRTKData = 5,
};

class NtripCommC {
public:
    static constexpr uint32_t kReplyTimeoutMs = 50000;

    // The singleton, created on first use; it registers itself as the remote protocol's caster
    // link and lives until the process ends.
    [[nodiscard]] static NtripCommC* GetInstance();
    virtual ~NtripCommC();
    NtripCommC(const NtripCommC&) = delete;
    NtripCommC& operator=(const NtripCommC&) = delete;

    // Closes the TCP client, opens a new socket and connects to the caster. False when the
    // socket or the connection failed.
    bool Open(std::string_view sHost, int32_t nPort);
    // Closes the TCP client (which runs the disconnect path); the result of that close.
    bool Close();
    // Client or server streaming.
    [[nodiscard]] bool IsStreaming() const;
    [[nodiscard]] NTRIP_STATE GetState() const { return static_cast<NTRIP_STATE>(m_eNtripState.load()); }
    // The worker sets NS_ClientRTKData directly for a plain TCP stream without NTRIP login.
    void SetState(NTRIP_STATE eState) { m_eNtripState.store(eState); }
    // Correction data passed since the link came up (read by the CTL set handler).
    [[nodiscard]] bool IsDataFlowing() const { return m_bDataFlowing.load() != 0; }

    // The source-table request; true with what was read (also after a time-out or a stop). False
    // for a reply past the reader's bounds: the table is empty, 107 is posted and the connection
    // closed.
    bool Client_GetSourceTable();
    // Client login; true when streaming. Blanks around the three texts are trimmed.
    bool Client_Authorize(std::string_view sMountPoint, std::string_view sUser, std::string_view sPassword);
    // Server login; true when streaming.
    bool Server_Request(std::string_view sMountPoint, std::string_view sPassword);
    // The source table's mountpoint list and details (see NtripSourceTableC).
    [[nodiscard]] int GetMountPointList(std::string& sList) const;
    [[nodiscard]] int GetMountPointInfo(std::string_view sMountPoint, std::string& sInfo) const;
    // The base's correction output to the caster: 0 outside NS_ServerRTKData or when the send
    // failed, else the send's result (1), the bytes counted.
    [[nodiscard]] int SendBaseData(const uint8_t* pData, uint32_t nLength);
    // Sends a text to the caster, prefixed "Ntrip-GGA: " when the caster's last source-table
    // reply asked for it; no state check. The send's result (1 all sent, else 0).
    [[nodiscard]] int SendToCaster(std::string_view sText);
    // The worker's stop request: a request's reply wait ends on it as well, without the time-out
    // text. Set once, before the first request; null (the default) waits for the reply alone.
    void SetStopRequest(platform::Event* pStop) { m_pStopRequest.store(pStop); }
    // The Basic credentials: standard Base64 (RFC 4648, "=" padding) of user ":" password, of
    // any length.
    [[nodiscard]] static std::string Base64Encode(std::string_view sUser, std::string_view sPassword);

private:
    NtripCommC();

    // The TCP client's callbacks; pOwner is this object.
    static void OnRead(void* pOwner, const uint8_t* pData, int nLength);
    static void OnSocketDisconnect(void* pOwner);
    static void OnSocketError(void* pOwner, int nCode);
    static void OnPeerClosed(void* pOwner);

    void HandleDisconnect();
    void HandleError(int nCode);
    void OnAuthorizeReply(std::string_view sReply);
    void OnServerReply(std::string_view sReply);
    void OnClientRTKData(const uint8_t* pData, int nLength);
    // Decodes the transformation messages of one rover chunk while they are asked for.
    void DecodeTransforms(const uint8_t* pData, size_t nLength);
    void PostStatusText(std::string_view sText);
    void PostStatusCode(int nCode);
    void RequestGGA();
    void StopGGA();
    // Sends a request; false when the send failed.
    [[nodiscard]] bool SendRequest(const std::string& sRequest);
    // Waits for the reply event or the stop request; posts the time-out text when neither came.
    void WaitReply();

    std::atomic<uint8_t> m_bDataFlowing{0};
    std::unique_ptr<TCPClientC> m_pTcpClient;
    CriticalSectionC m_csMountPoint;
    std::string m_strMountPoint;  // guarded by m_csMountPoint
    std::atomic<uint8_t> m_bGGAToCaster{0};
    std::atomic<int32_t> m_eNtripState{NS_None};
    int16_t m_nTransformMsgs = 0;  // TCP receive thread only: 1 a 1021 stored, 2 a 1025
    platform::Event m_hReplyEvent{false, false};
    std::atomic<platform::Event*> m_pStopRequest{nullptr};
    NtripSourceTableC m_oSourceTable;
    std::atomic<bool> m_bTableRefused{false};  // the source-table reply passed a bound
    // A client-login reply without any status is ignored once.
    std::atomic<bool> m_bAllowOneBareReply{true};
};
