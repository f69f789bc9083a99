/*
 * Runs a simulated board and both of its serial lines inside the test process, and cuts the bytes
 * it sends into items a test can check. The constructor writes the port map, registers the board,
 * opens both ports and loads a replay before it starts the board. Writes settle the virtual clock
 * afterwards and Take settles it before reading, so a test sees the finished answer without
 * sleeping. What Take returns goes through Split, and the resulting lines and frames go to
 * LineChecks and FrameChecks.
 */
#include "BoardRig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "gnss/GPSSentenceC.h"
#include "platform/SimSerial.h"
#include "sim/BoardChecksumC.h"

namespace simtest {

namespace {

std::unique_ptr<platform::SerialPort> OpenNear(const char* pszName) {
    std::unique_ptr<platform::SerialPort> p = platform::SerialPort::Open(pszName);
    EXPECT_NE(p, nullptr) << pszName;
    if (p != nullptr) {
        platform::SerialLineT st;
        st.nBaudRate = 115200;
        EXPECT_TRUE(p->SetLine(st));
        platform::SerialTimeoutsT stTimeouts;
        // ReadAll ends on a read that gives zero bytes, so a read must return at once when nothing
        // has arrived.
        stTimeouts.nReadIntervalMs = platform::kSerialReadNoWait;
        p->SetTimeouts(stTimeouts);
    }
    return p;
}

std::string ReadAll(platform::SerialPort* p) {
    std::string s;
    char ac[4096];
    size_t n = 0;
    while (p != nullptr && p->Read(ac, sizeof(ac), n) && n > 0) {
        s.append(ac, n);
    }
    return s;
}

bool WritePortMap(const std::string& sRoot) {
    FILE* f = std::fopen((sRoot + "/ports.conf").c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fputs("TTY2: sim:board\nTTY4: sim:board\n", f);
    // The text may still sit in the stream's buffer, so a failed write can show up only when the
    // file is closed.
    return std::fclose(f) == 0;
}

}  // namespace

BoardRig::BoardRig(const sim::BoardSettingsT& stSettings, std::string_view sReplay) {
    EXPECT_TRUE(WritePortMap(m_oRoot.Path()));
    m_pBoard = std::make_unique<sim::GnssBoardSimC>(stSettings);
    // Both lines of the port map name this peer, so it is registered before either port is opened.
    EXPECT_EQ(platform::RegisterSimSerialPeer("board", *m_pBoard), platform::kSerialOpenOk);
    m_pTty2 = OpenNear("TTY2:");
    m_pTty4 = OpenNear("TTY4:");
    if (!sReplay.empty()) {
        EXPECT_TRUE(m_pBoard->SetReplay(sReplay));
    }
    EXPECT_TRUE(m_pBoard->Start());
    m_oClock.Settle();
}

// Members are destroyed in reverse order, ports before board, so this stops the board while both
// ports still exist.
BoardRig::~BoardRig() { m_pBoard->Stop(); }

void BoardRig::Send(std::string_view sBytes) {
    size_t n = 0;
    EXPECT_TRUE(m_pTty2->Write(sBytes.data(), sBytes.size(), n));
    m_oClock.Settle();
}

std::string BoardRig::Take(int nCom) {
    m_oClock.Settle();
    return ReadAll(nCom == 1 ? m_pTty4.get() : m_pTty2.get());
}

void BoardRig::Advance(uint64_t nMs) { m_oClock.Advance(nMs); }

void BoardRig::SetNearBaud(uint32_t nBaud) {
    platform::SerialLineT st;
    st.nBaudRate = nBaud;
    EXPECT_TRUE(m_pTty2->SetLine(st));
}

void BoardRig::WriteCorrections(std::string_view sBytes) {
    size_t n = 0;
    EXPECT_TRUE(m_pTty4->Write(sBytes.data(), sBytes.size(), n));
    m_oClock.Settle();
}

OutputT Split(std::string_view s) {
    OutputT st;
    size_t i = 0;
    while (i < s.size()) {
        // The prompt has no line end of its own and would otherwise stick to the front of the next
        // line.
        if (s.substr(i, 6) == "[COM3]") {
            i += 6;
        } else if (s.substr(i, 3) == "\xAA\x44\x12") {
            if (s.size() - i < 10) {
                break;
            }
            // Header length, message length and four CRC bytes: a 28-byte header with length bytes
            // 00 08 gives 28 + 0 + 2048 + 4 = 2080.
            const size_t n = static_cast<uint8_t>(s[i + 3]) + static_cast<uint8_t>(s[i + 8]) +
                             (static_cast<size_t>(static_cast<uint8_t>(s[i + 9])) << 8) + 4;
            if (s.size() - i < n) {
                break;
            }
            st.vFrames.emplace_back(s.substr(i, n));
            i += n;
        } else if (static_cast<uint8_t>(s[i]) == 0xD3) {
            if (s.size() - i < 3) {
                break;
            }
            // Ten length bits plus three header and three CRC bytes: 00 13 gives 19 + 6 = 25.
            const size_t n = ((static_cast<size_t>(static_cast<uint8_t>(s[i + 1])) & 3u) << 8 | static_cast<uint8_t>(s[i + 2])) + 6;
            if (s.size() - i < n) {
                break;
            }
            st.vRtcm.emplace_back(s.substr(i, n));
            i += n;
        } else {
            const size_t nEnd = s.find("\r\n", i);
            if (nEnd == std::string_view::npos) {
                break;
            }
            st.vLines.emplace_back(s.substr(i, nEnd - i));
            i = nEnd + 2;
        }
    }
    // Each break leaves i at the start of the incomplete item, so the rest holds it whole.
    st.sRest = std::string(s.substr(i));
    return st;
}

std::vector<std::string> LinesOf(const OutputT& st, std::string_view sPrefix) {
    std::vector<std::string> v;
    for (const std::string& s : st.vLines) {
        if (s.rfind(sPrefix, 0) == 0) {
            v.push_back(s);
        }
    }
    return v;
}

bool LineChecks(const std::string& sLine) {
    const size_t nStar = sLine.rfind('*');
    if (sLine.size() < 2 || nStar == std::string::npos) {
        return false;
    }
    const GPSSentenceC oSentence(sLine);
    const std::string sBody = sLine.substr(1, nStar - 1);
    const unsigned long nGiven = std::strtoul(sLine.c_str() + nStar + 1, nullptr, 16);
    if (sLine[0] == '#') {
        // strtoul also takes fewer digits, so the length is checked separately.
        return oSentence.checkCRC32(oSentence.getChecksumField()) == GPSSentenceC::CHECK_MATCH &&
               sLine.size() - nStar - 1 == 8 && nGiven == sim::BoardChecksumC::NovatelCrc32(sBody);
    }
    return sLine[0] == '$' && oSentence.checkXorChecksum(oSentence.getChecksumField()) == GPSSentenceC::CHECK_MATCH &&
           sLine.size() - nStar - 1 == 2 && nGiven == sim::BoardChecksumC::NmeaXor(sBody);
}

bool FrameChecks(std::string_view sFrame) {
    if (sFrame.size() < 32) {
        return false;
    }
    const size_t n = sFrame.size() - 4;
    uint32_t nGiven = 0;
    // The CRC is stored low byte first, so the loop starts at the last byte: 12 34 56 78 reads as
    // 0x78563412.
    for (int k = 3; k >= 0; --k) {
        nGiven = nGiven << 8 | static_cast<uint8_t>(sFrame[n + static_cast<size_t>(k)]);
    }
    return nGiven == sim::BoardChecksumC::NovatelCrc32(sFrame.substr(0, n));
}

}  // namespace simtest
