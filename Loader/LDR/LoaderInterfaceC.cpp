/*
 * Offers uploading and header reading as plain calls: an upload goes straight to the shared
 * UploadManagerC, while a header query uses its own short-lived FileLoadC and closes it on each
 * way out.
 */
#include "Loader/LDR/LoaderInterfaceC.h"

#include "Loader/LDR/FileLoadC.h"
#include "Loader/LDR/LdrResult.h"
#include "Loader/LDR/UploadManagerC.h"
#include "SystemUtility/SystemUtilityC.h"

namespace LDR {

namespace {
constexpr int32_t kPropertyFileTypes = 203;
}  // namespace

int LoaderInterfaceC::uploadFromFile(const char* pszPath, int /*nDeviceType*/, bool /*bFlag*/) {
    return UploadManagerC::getInstance(true)->uploadFile(pszPath);
}

int LoaderInterfaceC::getHeaderData(const char* pszPath, LogObjHdrT& oHdr, std::vector<CommonPhyHdrT>* pvList) {
    FileLoadC oReader;
    if (!oReader.open(pszPath)) {
        return LDR_FILE_FAILED;
    }
    const int nCode = oReader.readLogObjHeaders();
    if (nCode != LDR_OK) {
        oReader.close();
        return nCode;
    }
    (void)oReader.getLogObjHeader(oHdr);
    // Checked after oHdr is filled, so a caller that gets 26 here still finds the refused file's
    // header in it.
    if (!validFileType(oHdr.usObjectType)) {
        oReader.close();
        return LDR_FILE_FAILED;
    }
    if (pvList == nullptr) {
        oReader.close();
        return LDR_OK;
    }
    CommonPhyHdrT oPhy;
    size_t nAppended = 0;
    // The first index that yields no header ends the list. The count covers this call alone: a
    // list that held 2 entries and gains 3 ends with 5.
    for (uint32_t i = 0; oReader.getPhyObjHeader(i, oPhy) == LDR_OK; ++i) {
        pvList->push_back(oPhy);
        ++nAppended;
    }
    oReader.close();
    return nAppended == 0 ? LDR_FILE_FAILED : LDR_OK;
}

bool LoaderInterfaceC::validFileType(uint16_t usType) {
    const bool bType = usType == POT_LOGICAL || (usType >= 710 && usType <= 714) || (usType >= 716 && usType <= 720);
    return SystemUtilityC::getInstance()->HasProperty(kPropertyFileTypes) && bType;
}

}  // namespace LDR
