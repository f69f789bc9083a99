#pragma once
// The sentences of the file transfer tests: random file contents, ULF chunks and the DLF answers
// a client expects, built by the tests themselves from the protocol's text.

#include <cstdint>
#include <random>
#include <string>

#include "common/ProtocolText.h"

namespace filetest {

// nBytes random bytes from nSeed, with "$", "*", "," and CR LF among them and no "$PQDU" (where
// a link's framer starts a sentence).
inline std::string RandomBytes(size_t nBytes, uint32_t nSeed) {
    std::mt19937 oRandom(nSeed);
    std::string s(nBytes, '\0');
    for (char& c : s) {
        c = static_cast<char>(oRandom() & 0xFF);
    }
    const std::string sMarks = "$*,\r\n";
    if (nBytes > 2 * sMarks.size()) {
        s.replace(nBytes / 2, sMarks.size(), sMarks);
    }
    for (size_t n = s.find("$PQDU"); n != std::string::npos; n = s.find("$PQDU", n)) {
        s[n + 4] = 'X';
    }
    return s;
}

// A ULF chunk: the fields before the payload ("drive,chunks,n,kind,name"), its length, the payload.
inline std::string UlfChunk(const std::string& sHead, const std::string& sPayload) {
    return AppendNmeaChecksum("$PQDUS,ULF," + sHead + "," + std::to_string(sPayload.size()) + "," + sPayload);
}

// The DLF answer carrying one chunk.
inline std::string DlfAnswer(int nChunks, int nChunk, const std::string& sFolder, const std::string& sPath,
                             const std::string& sBytes) {
    return AppendNmeaChecksum("$PQDUR,DLF," + std::to_string(nChunks) + "," + std::to_string(nChunk) + "," + sFolder +
                              "," + sPath + "," + std::to_string(sBytes.size()) + "," + sBytes);
}

}  // namespace filetest
