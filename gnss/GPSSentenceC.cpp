/*
 * Keeps one board line as text plus a type taken from its first character, and works out fields on
 * demand instead of storing them. The field readers and both checksum tests go through fieldView,
 * which walks the separators from the start that firstScannedField gives for the type. The
 * checksums are summed over summedText, independently of the field numbering. A line is built by
 * assigning its beginning, appending fields and calling appendChecksum last, since later fields
 * would land behind the CR LF.
 */
#include "gnss/GPSSentenceC.h"

#include <cstdlib>
#include <string>

#include "gnss/FieldText.h"
#include "platform/TimeZone.h"

namespace {
constexpr std::string_view kSeparators = ",*";
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

// The reflected table value for one byte, worked out on the spot.
uint32_t Crc32Value(uint32_t nIndex) {
    uint32_t nCrc = nIndex;
    for (int nBit = 0; nBit < 8; ++nBit) {
        nCrc = (nCrc & 1u) != 0 ? (nCrc >> 1) ^ kCrc32Polynomial : nCrc >> 1;
    }
    return nCrc;
}
}  // namespace

GPSSentenceC::GPSSentenceC(std::string_view sText) { assign(sText); }

std::string_view GPSSentenceC::scanText() const {
    std::string_view sText = m_sText.str();
    return sText.substr(0, sText.find('\0'));
}

std::string_view GPSSentenceC::summedText() const {
    std::string_view sText = scanText();
    // Without a second character there is nothing to sum, and the empty result makes both
    // checksums 0.
    if (sText.size() < 2) {
        return {};
    }
    sText.remove_prefix(1);
    return sText.substr(0, sText.find_first_of("*\r\n"));
}

bool GPSSentenceC::firstScannedField(size_t& nPos, int& nIndex) const {
    // Numbering starts behind the first character for every type but NovAtel, including
    // SENTENCE_NONE with a text kept from before.
    if (m_nType != SENTENCE_NOVATEL) {
        nPos = 1;
        nIndex = 0;
        return true;
    }
    const size_t nSemicolon = scanText().find(';');
    if (nSemicolon == std::string_view::npos) {
        return false;
    }
    nPos = nSemicolon + 1;
    nIndex = 1;
    return true;
}

// The result points into m_sText, so it is valid only until the text changes.
std::string_view GPSSentenceC::fieldView(int nField) const {
    const std::string_view sText = scanText();
    if (nField < 0 || sText.empty()) {
        return {};
    }
    if (m_nType == SENTENCE_NOVATEL && nField == 0) {
        const size_t nSemicolon = sText.find(';');
        return sText.substr(1, nSemicolon == std::string_view::npos ? std::string_view::npos : nSemicolon - 1);
    }
    size_t nPos = 0;
    int nIndex = 0;
    if (!firstScannedField(nPos, nIndex) || nPos > sText.size()) {
        return {};
    }
    // In "$GPGGA,12,7*60" field 2 lies behind the separators at 6 and 9: it starts at 10 and ends
    // before the '*' at 11, giving "7".
    while (nIndex < nField) {
        const size_t nSeparator = sText.find_first_of(kSeparators, nPos);
        if (nSeparator == std::string_view::npos) {
            return {};
        }
        nPos = nSeparator + 1;
        ++nIndex;
    }
    const size_t nEnd = sText.find_first_of(kSeparators, nPos);
    return sText.substr(nPos, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nPos);
}

int GPSSentenceC::locateChecksum(size_t& nStarPos) const {
    nStarPos = std::string_view::npos;
    const std::string_view sText = scanText();
    size_t nPos = 0;
    int nIndex = 0;
    if (sText.empty() || !firstScannedField(nPos, nIndex) || nPos > sText.size()) {
        return 1;
    }
    int nAfterStar = -1;
    // The loop runs to the end of the text, so a later '*' replaces an earlier one.
    for (size_t nSeparator = sText.find_first_of(kSeparators, nPos); nSeparator != std::string_view::npos;
         nSeparator = sText.find_first_of(kSeparators, nSeparator + 1)) {
        ++nIndex;
        if (sText[nSeparator] == '*') {
            nStarPos = nSeparator;
            nAfterStar = nIndex;
        }
    }
    // "$GPGGA,12,7*60" has its '*' as third separator, so the result is 3. Without "*60" two
    // separators are counted and 2 + 1 = 3 lies past the last field.
    return nAfterStar >= 0 ? nAfterStar : nIndex + 1;
}

int GPSSentenceC::getChecksumField() const {
    size_t nStarPos = 0;
    return locateChecksum(nStarPos);
}

GPSSentenceC GPSSentenceC::withoutChecksum() const {
    size_t nStarPos = 0;
    static_cast<void>(locateChecksum(nStarPos));
    GPSSentenceC oData(*this);
    if (nStarPos != std::string_view::npos) {
        // The position was found in scanText, which starts where m_sText starts, so it fits the
        // full text too. The copy keeps the type and thus the field numbering.
        oData.m_sText = StringC(m_sText.str().substr(0, nStarPos));
    }
    return oData;
}

double GPSSentenceC::getDouble(int nField) const {
    // strtod needs a terminating zero, which a view into the middle of the line lacks.
    const std::string sField(fieldView(nField));
    return std::strtod(sField.c_str(), nullptr);
}

int32_t GPSSentenceC::getInt(int nField) const { return FieldLeadingInt(fieldView(nField)); }

int GPSSentenceC::checkCRC32(int nField) const {
    const std::string_view sField = fieldView(nField);
    // A field number past the last one ends here as well, so a line without a checksum is reported
    // as absent, not as a mismatch.
    if (sField.empty()) {
        return CHECK_ABSENT;
    }
    const auto nGiven = static_cast<uint32_t>(StringC(std::string(sField)).toInt(16));
    return nGiven == calcCRC32() ? CHECK_MATCH : CHECK_MISMATCH;
}

int GPSSentenceC::checkXorChecksum(int nField) const {
    const std::string_view sField = fieldView(nField);
    if (sField.empty()) {
        return CHECK_ABSENT;
    }
    uint32_t nXor = 0;
    for (char c : summedText()) {
        // For "$AB*03" this gives 0x41 ^ 0x42 = 0x03, a match. The cast stops a negative char from
        // setting the upper bits.
        nXor ^= static_cast<uint8_t>(c);
    }
    const auto nGiven = static_cast<uint32_t>(StringC(std::string(sField)).toInt(16));
    return nGiven == nXor ? CHECK_MATCH : CHECK_MISMATCH;
}

platform::SystemTimeT GPSSentenceC::getTime(platform::SystemTimeT& stTime, int nField) const {
    // The date stays that of the local clock. "134658.00" sets 13, 46 and 58; the fraction is not
    // read.
    stTime = platform::LocalSystemTime();
    const std::string_view sField = fieldView(nField);
    if (sField.size() >= 6) {
        stTime.nHour = static_cast<uint16_t>(FieldDigitPair(sField, 0));
        stTime.nMinute = static_cast<uint16_t>(FieldDigitPair(sField, 2));
        stTime.nSecond = static_cast<uint16_t>(FieldDigitPair(sField, 4));
    }
    return stTime;
}

StringC GPSSentenceC::getField(int nField) const { return StringC(std::string(fieldView(nField))); }

uint32_t GPSSentenceC::calcCRC32() const {
    uint32_t nCrc = 0;
    for (char c : summedText()) {
        // Takes a whole byte per step, with the same result as shifting the CRC bit by bit.
        nCrc = (nCrc >> 8) ^ Crc32Value((nCrc ^ static_cast<uint8_t>(c)) & 0xFFu);
    }
    return nCrc;
}

void GPSSentenceC::appendChecksum() {
    StringC sTail;
    // A CRC of 0x00AB12CD is written as "*AB12CD".
    sTail.format("*%X\r\n", calcCRC32());
    m_sText = StringC(m_sText.str() + sTail.str());
}

StringC GPSSentenceC::getName() const {
    const std::string_view sText = scanText();
    const size_t nComma = sText.find(',');
    // A text built by appendField from nothing starts with a comma; the length nComma - 1 would
    // then wrap around.
    if (nComma == std::string_view::npos || nComma < 1) {
        return {};
    }
    return StringC(std::string(sText.substr(1, nComma - 1)));
}

void GPSSentenceC::assign(std::string_view sText) {
    if (!sText.empty() && (sText[0] == '$' || sText[0] == '#')) {
        m_nType = sText[0] == '$' ? SENTENCE_NMEA : SENTENCE_NOVATEL;
        m_sText = StringC(std::string(sText));
        return;
    }
    m_nType = SENTENCE_NONE;
}

void GPSSentenceC::assign(const GPSSentenceC& oSentence) {
    m_sText = oSentence.m_sText;
    m_nType = oSentence.m_nType;
}

void GPSSentenceC::appendInt(int32_t nValue) {
    StringC sValue;
    sValue.fromInt(nValue);
    appendField(sValue.str());
}

void GPSSentenceC::appendDouble(double dValue) {
    StringC sValue;
    sValue.fromDouble(dValue, 3);
    appendField(sValue.str());
}

// The text is not escaped: a ',' or '*' inside it reads back as a field boundary.
void GPSSentenceC::appendField(std::string_view sText) {
    std::string s = m_sText.str();
    s += ',';
    s += sText;
    m_sText = StringC(s);
}
