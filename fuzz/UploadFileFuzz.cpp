// Upload files from a memory card or a client through the reader: any bytes must be read within
// every header's own length and refused or accepted with a code, and an accepted file's headers
// must hold terminated names inside their fields.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Loader/LDR/FileLoadC.h"
#include "platform/DevicePath.h"
#include "platform/File.h"

namespace {

// The run's device root under TMPDIR: removed when the fuzzer ends its run, and before a failed
// requirement aborts it.
std::string& FuzzRoot() {
    static auto* s_p = new std::string();  // never destroyed: read at exit
    return *s_p;
}

void RemoveRoot() {
    std::error_code ec;
    std::filesystem::remove_all(FuzzRoot(), ec);
}

void Require(bool bCondition) {
    if (!bCondition) {
        RemoveRoot();
        std::abort();
    }
}

bool SetUpRoot() {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "druv-fuzz-upload-XXXXXX").string();
    Require(::mkdtemp(sTemplate.data()) != nullptr);
    FuzzRoot() = sTemplate;
    (void)std::atexit(RemoveRoot);
    platform::SetDeviceRoot(sTemplate);
    return true;
}

bool TerminatedName(const LDR::CommonPhyHdrT& o) {
    return o.ucNameLength < 100 && o.acName[o.ucNameLength] == '\0' && o.ucWideNameLength < 100 &&
           o.awcWideName[o.ucWideNameLength] == u'\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const bool s_bRoot = SetUpRoot();
    (void)s_bRoot;
    {
        platform::File oFile;
        Require(oFile.Open(L"\\fuzz.lod", platform::File::Mode::kWrite));
        Require(oFile.Write(std::span<const uint8_t>(pData, nSize)));
    }
    LDR::FileLoadC oReader;
    const int nCode = oReader.setSource("\\fuzz.lod");
    if (nCode != 0) {
        Require(nCode == 2);
        return 0;
    }
    LDR::LogObjHdrT oLog;
    (void)oReader.getLogObjHeader(oLog);
    Require(TerminatedName(oLog));
    Require(oLog.usHeaderLength >= 46u + oLog.ucNameLength + 2u * oLog.ucWideNameLength);
    LDR::CommonPhyHdrT oHdr;
    for (uint32_t i = 0; i < oLog.usNumPhyObjects; ++i) {
        Require(oReader.getPhyObjHeader(i, oHdr) == 0);
        Require(TerminatedName(oHdr));
        Require(oHdr.usHeaderLength >= 40u + oHdr.ucNameLength + 2u * oHdr.ucWideNameLength);
    }
    Require(oReader.getPhyObjHeader(oLog.usNumPhyObjects, oHdr) == 27);
    const int nCrc = oReader.checkCrc();
    Require(nCrc == 0 || nCrc == 3 || nCrc == 4);
    return 0;
}
