// Feeds the input to both roads of the board firmware: the upgrade from S-record files (each
// CR LF line to the command builder, which writes to a port that takes everything, and the
// whole input to its reply parser in reads of up to 150 bytes, as the reply reader gathers
// them) and the board firmware loader of upload files (each LF line to its record handling, on
// a link that takes every message).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "Loader/LDR/SMMLoaderC.h"
#include "gnss/OemUpgradeC.h"

namespace {

class SinkPortC final : public UpgradePortC {
public:
    bool writeCommand(std::string_view sCommand) override { return !sCommand.empty() && sCommand.size() < 8192; }
    uint32_t readSome(std::span<uint8_t> /*aOut*/) override { return 0; }
};

class SinkBoardC final : public LDR::SUB::SoftloadBoardC {
public:
    int writeUploadData(const char* pData, int nLength, int /*bBinary*/) override { return pData != nullptr && nLength > 0 ? 1 : 0; }
    int waitUploadComplete() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view sInput(reinterpret_cast<const char*>(pData), nSize);
    static SinkPortC s_oPort;
    OemUpgradeC oUpgrade(s_oPort);
    size_t nPos = 0;
    while (nPos < sInput.size()) {
        const size_t nEnd = std::min(sInput.find("\r\n", nPos), sInput.size());
        const std::string_view sLine = sInput.substr(nPos, nEnd - nPos);
        nPos = nEnd + 2;
        if (sLine.size() < OemUpgradeC::kLineSize && !oUpgrade.SendSHEX(sLine)) {
            break;
        }
        static_cast<void>(oUpgrade.takeAwaitingReply());
    }
    static_cast<void>(oUpgrade.flushData());

    char acReply[OemUpgradeC::kReplySize];
    uint16_t nLength = 0;
    for (size_t n = 0; n < nSize; n += 150) {
        const size_t nChunk = std::min<size_t>(150, nSize - n);
        if (nLength + nChunk >= sizeof(acReply)) {
            nLength = 0;
            continue;
        }
        std::memcpy(acReply + nLength, pData + n, nChunk);
        nLength = static_cast<uint16_t>(nLength + nChunk);
        if (std::memchr(acReply, '\n', nLength) != nullptr &&
            OemUpgradeC::parseReply(acReply, nLength) != OemUpgradeC::SL_MORE_NEEDED) {
            nLength = 0;
        }
    }
    static_cast<void>(OemUpgradeC::isSafeName(sInput));

    static SinkBoardC s_oBoard;
    LDR::SUB::SMMLoaderC oLoader(s_oBoard);
    oLoader.initSoftloadHeader();
    for (nPos = 0; nPos < sInput.size();) {
        const size_t nEnd = std::min(sInput.find('\n', nPos), sInput.size());
        std::string_view sLine = sInput.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.remove_suffix(1);
        }
        if (sLine.size() <= LDR::SUB::SMMLoaderC::kMaxLine && oLoader.sendSRecordLine(sLine) != 0) {
            break;
        }
    }
    static_cast<void>(oLoader.sendS3Data());
    static_cast<void>(LDR::SUB::hexToInt(sInput, static_cast<int>(nSize % 10)));
    return 0;
}
