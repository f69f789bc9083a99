/*
 * Parses an object's raw header into the loader's own copy and, for loaders that fetch their data
 * themselves, reopens the upload file and moves to that object's data.
 */
#include "Loader/LDR/AbstractLoaderC.h"

#include "Loader/LDR/HeaderParser.h"
#include "Loader/LDR/UploadManagerC.h"
#include "platform/Text.h"

namespace LDR {

int BaseLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    size_t nParsed = 0;
    const int nCode = ParseCommonHeader(aRawHeader, 0, m_oHeader, nParsed);
    m_usParsedLength = static_cast<uint16_t>(nParsed);
    return nCode;
}

namespace SUB {

int SubLoaderC::startLoader(std::span<const uint8_t> aRawHeader) { return BaseLoaderC::startLoader(aRawHeader); }

// The seek uses m_oHeader, so startLoader must have parsed the header first. A null file name ends
// the chain before the open.
bool OneShotLoaderC::openObjectFile() {
    const UploadManagerC* pContext = UploadManagerC::getInstance(false);
    const char* pszFile = pContext != nullptr ? pContext->getCurrentFile() : nullptr;
    return pszFile != nullptr && m_oFile.Open(platform::Utf8ToWide(pszFile), platform::File::Mode::kRead) &&
           rewindObjectFile();
}

bool OneShotLoaderC::rewindObjectFile() { return m_oFile.Seek(m_oHeader.ulDataOffset); }

}  // namespace SUB
}  // namespace LDR
