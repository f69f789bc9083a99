#include "Loader/LDR/AbstractLoaderC.h"

#include "Loader/LDR/HeaderParser.h"

namespace LDR {

int BaseLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    size_t nParsed = 0;
    const int nCode = ParseCommonHeader(aRawHeader, 0, m_oHeader, nParsed);
    m_usParsedLength = static_cast<uint16_t>(nParsed);
    return nCode;
}

namespace SUB {

int SubLoaderC::startLoader(std::span<const uint8_t> aRawHeader) { return BaseLoaderC::startLoader(aRawHeader); }

}  // namespace SUB
}  // namespace LDR
