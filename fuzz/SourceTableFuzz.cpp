// A caster's source-table reply in pieces of any size through the reader: every complete table
// ends the exchange, and the list and details stay consistent with the entries read.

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
    for (size_t nPos = 0; nPos < sReply.size(); nPos += nPiece) {
        (void)oTable.OnSourceTableData(sReply.substr(nPos, nPiece));
    }
    std::string sList;
    const int nCount = oTable.GetMountPointList(sList);
    if (nCount < 0 || (nCount == 0 && !sList.empty())) {
        std::abort();
    }
    std::string sInfo;
    const std::string sFirst = sList.substr(0, sList.find(','));
    const int nInfo = oTable.GetMountPointInfo(sFirst, sInfo);
    if ((nCount == 0) != (nInfo == -1)) {
        std::abort();
    }
    (void)oTable.WantsGGA(sFirst);
    return 0;
}
