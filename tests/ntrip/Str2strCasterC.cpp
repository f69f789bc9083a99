/*
 * Runs str2str as a child process on two free loopback ports and holds one connection to its
 * input. Start has to succeed before Push has a peer to send to, and Kill drops both.
 */
#include "Str2strCasterC.h"

#include <vector>

namespace ntriptest {

bool Str2strCasterC::Start(const std::string& sUser, const std::string& sPassword, int nNmea) {
    if (!druvtest::ProgramOnPath("str2str")) {
        return false;
    }
    m_nPushPort = druvtest::FreeTcpPort();
    m_nCasterPort = druvtest::FreeTcpPort();
    const std::string sOut = "ntripc://" + sUser + ":" + sPassword + "@:" + std::to_string(m_nCasterPort) +
                             "/MNT1:Test;RTCM 3.0;1021(1),1025(1);2;GPS;TEST;DEU;50.12;8.69;" + std::to_string(nNmea) +
                             ";0;sim;none;B;N;9600;test";
    m_pCaster = std::make_unique<druvtest::ChildProcessC>(
        std::vector<std::string>{"str2str", "-in", "tcpsvr://:" + std::to_string(m_nPushPort), "-out", sOut, "-b", "1"});
    if (!m_pCaster->Running()) {
        return false;
    }
    // The order matters: the push side connects first, then the caster port is tried. That second
    // connection is a temporary and closes at the return.
    m_pPush = druvtest::TcpPeerC::Connect(m_nPushPort);
    // The caster side listens once str2str has its input.
    return m_pPush != nullptr && druvtest::TcpPeerC::Connect(m_nCasterPort) != nullptr;
}

void Str2strCasterC::Kill() {
    // From here on Push returns false.
    m_pPush.reset();
    m_pCaster.reset();
}

bool Str2strCasterC::Push(std::string_view sBytes) { return m_pPush != nullptr && m_pPush->Send(sBytes); }

}  // namespace ntriptest
