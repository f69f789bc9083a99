#pragma once
// The loader's service object behind the exported uploadFromFile and getHeaderData and behind
// the remote protocol's update (SystemUtilityC::UploadFromFile). No state of its own; runs on
// the caller's thread.

#include <cstdint>
#include <vector>

#include "Loader/LDR/LogObjHdrT.h"

namespace LDR {

class LoaderInterfaceC {
public:
    // Uploads the logical-object file at pszPath through the upload context; the device type and
    // the flag have no effect. Returns the upload's code (7 while another upload runs).
    [[nodiscard]] int uploadFromFile(const char* pszPath, int nDeviceType, bool bFlag);
    // Reads the file's logical header into oHdr and, when pvList is not null, appends one
    // physical header per object. No CRC is checked. Returns 0; 26 when the file cannot be
    // opened, its type is not valid or no physical header was appended; 2 when a header cannot
    // be read or is malformed.
    [[nodiscard]] int getHeaderData(const char* pszPath, LogObjHdrT& oHdr, std::vector<CommonPhyHdrT>* pvList);
    // The device takes files (property 203) and the type is 383, 710 to 714 or 716 to 720.
    [[nodiscard]] bool validFileType(uint16_t usType);
};

}  // namespace LDR
