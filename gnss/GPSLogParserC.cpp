/*
 * Holds what the concrete parsers share: their name, id and mask, the last error text and the
 * checksum gate that their parse can call.
 */
#include "gnss/GPSLogParserC.h"

#include <string>

#include "gnss/GPSSentenceC.h"

// The shift is done unsigned, for example id 2 gives mask 4; ids must stay below 32.
GPSLogParserC::GPSLogParserC(std::string_view sName, GPS_LOG_ID eId)
    : m_nId(eId), m_nMask(static_cast<int32_t>(1u << static_cast<uint32_t>(eId))), m_sName(std::string(sName)) {}

StringC GPSLogParserC::getName() const { return m_sName; }

int32_t GPSLogParserC::getId() const { return m_nId; }

int32_t GPSLogParserC::getMask() const { return m_nMask; }

void GPSLogParserC::setError(std::string_view sMessage) {
    m_sError = StringC(m_sName.str() + "," + std::string(sMessage));
}

void GPSLogParserC::setFlag(int32_t nValue) { m_nFlag = nValue; }

bool GPSLogParserC::acceptChecksum(const GPSSentenceC& oSentence, CHECK_KIND eKind) {
    const int nField = oSentence.getChecksumField();
    const int nResult =
        eKind == CHECK_NMEA_XOR ? oSentence.checkXorChecksum(nField) : oSentence.checkCRC32(nField);
    // Only a definite mismatch refuses the line; any other result, including a missing checksum,
    // passes.
    if (nResult == GPSSentenceC::CHECK_MISMATCH) {
        setError("Invalid Checksum");
        return false;
    }
    return true;
}
