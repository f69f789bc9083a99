#include "gnss/VersionParserC.h"

#include <string>
#include <string_view>

#include "gnss/FieldText.h"
#include "gnss/GPSSentenceC.h"

namespace {
// Characters nFirst and nFirst + 1 (counted from 1) of the text, as far as the text reaches.
std::string_view CharacterPair(std::string_view sText, size_t nFirst) {
    const size_t nStart = nFirst - 1;
    return nStart < sText.size() ? sText.substr(nStart, 2) : std::string_view();
}
}  // namespace

VersionParserC::VersionParserC() : GPSLogParserC("VERSIONA", GPS_LOG_VERSION) {}

// #VERSIONA,COM1,0,71.5,FINESTEERING,1362,340308.478,00000008,3681,2291;1,GPSCARD,"L12RV",
//  "DZZ06040010","OEMV2G-2.00-2T","3.000A19","3.000A9","2006/Feb/ 9","17:14:33"*5e8df6e0
//  field 0 header   1 component count   2 type   3 model   4 serial number   5 hardware
//  6 software version (quotes kept)   7 boot version   8 date   9 time
bool VersionParserC::parse(const GPSSentenceC& oSentence) {
    const std::string_view sText = oSentence.getText().str();
    const size_t nQuote = sText.find('"');
    if (nQuote == std::string_view::npos) {
        m_sVersionText = StringC();
    } else {
        const size_t nStar = sText.find('*', nQuote);
        const size_t nLength = nStar == std::string_view::npos ? std::string_view::npos : nStar - nQuote;
        m_sVersionText = StringC(std::string(sText.substr(nQuote, nLength)));
    }
    m_sField6 = oSentence.getField(6);
    return true;
}

void VersionParserC::clear() {}

StringC VersionParserC::formatVersion() const {
    const std::string_view sField = m_sField6.str();
    StringC s;
    s.format("%02d,%02d", FieldLeadingInt(CharacterPair(sField, 7)), FieldLeadingInt(CharacterPair(sField, 9)));
    return s;
}
