#pragma once
// str2str of RTKLIB as an NTRIP caster on 127.0.0.1, for the tests: its tcpsvr input is the push
// side (bytes written there reach the logged-in clients, and with -b 1 what a client sends comes
// out there), its ntripc output the caster with one mountpoint "MNT1".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ChildProcessC.h"
#include "LoopbackTcp.h"

namespace ntriptest {

class Str2strCasterC {
public:
    Str2strCasterC() = default;
    Str2strCasterC(const Str2strCasterC&) = delete;
    Str2strCasterC& operator=(const Str2strCasterC&) = delete;

    // Starts the caster for sUser/sPassword; nNmea is the source table's nmea field of MNT1.
    // False when str2str is missing or did not come up.
    bool Start(const std::string& sUser, const std::string& sPassword, int nNmea);
    // Ends str2str: every connection to it closes and its port refuses.
    void Kill();
    // Sends bytes into the caster's push side.
    [[nodiscard]] bool Push(std::string_view sBytes);
    [[nodiscard]] uint16_t CasterPort() const { return m_nCasterPort; }
    // The push side's end (what clients sent to the caster arrives there).
    [[nodiscard]] druvtest::TcpPeerC& PushSide() { return *m_pPush; }

private:
    uint16_t m_nPushPort = 0;
    uint16_t m_nCasterPort = 0;
    std::unique_ptr<druvtest::ChildProcessC> m_pCaster;
    std::unique_ptr<druvtest::TcpPeerC> m_pPush;
};

}  // namespace ntriptest
