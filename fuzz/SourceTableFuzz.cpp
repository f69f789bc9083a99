// A caster's source-table reply in pieces of any size through the reader: every complete table
// ends the exchange, a refused reply leaves no table, the list holds no more names than the bound
// and none that is empty or could break a sentence, and the details stay consistent with the list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "links/NtripSourceTableC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const size_t nPiece = 1 + pData[0];
    const std::string_view sReply(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    NtripSourceTableC oTable;
    oTable.BeginRequest();
    bool bRefused = false;
    for (size_t nPos = 0; nPos < sReply.size(); nPos += nPiece) {
        bRefused = oTable.OnSourceTableData(sReply.substr(nPos, nPiece)) == ST_READ_REFUSED || bRefused;
    }
    oTable.EndRequest();
    std::string sList;
    const int nCount = oTable.GetMountPointList(sList);
    if (nCount < 0 || static_cast<size_t>(nCount) > NtripSourceTableC::kMaxEntries || (nCount == 0 && !sList.empty()) ||
        (bRefused && nCount != 0)) {
        std::abort();
    }
    if (std::any_of(sList.begin(), sList.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '$' || c == '*';
        })) {
        std::abort();
    }
    // No empty name.
    if (nCount > 0 && (sList.empty() || sList.front() == ',' || sList.back() == ',' ||
                       sList.find(",,") != std::string::npos)) {
        std::abort();
    }
    std::string sInfo;
    const std::string sFirst = sList.substr(0, sList.find(','));
    const int nInfo = oTable.GetMountPointInfo(sFirst, sInfo);
    if ((nCount > 0 && nInfo != 1) || (bRefused && nInfo != -1)) {
        std::abort();
    }
    (void)oTable.WantsGGA(sFirst);
    return 0;
}
