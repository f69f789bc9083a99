#pragma once
// One ASCII line from the GNSS board: an NMEA sentence ("$GPGGA,...*hh") or a NovAtel ASCII log
// ("#BESTPOSA,header;data*crc32"). It numbers the fields, converts them, checks the NMEA XOR
// checksum and the NovAtel CRC-32, and builds a line field by field.
//
// Field numbering ("," and "*" separate; a zero byte ends the text; CR and LF belong to the last
// field):
//   $GPGGA,134658.00,5106.9792,...,AAAA*60     field 0 "GPGGA", field 1 "134658.00", ...,
//                                              field 15 "60" (the checksum after the '*')
//   #BESTPOSA,COM1,0,...,2724;SOL_COMPUTED,... field 0 the whole header after '#' up to ';'
//                                              (commas included), field 1 "SOL_COMPUTED", ...
// A '#' line without ';' has only field 0. A field number past the last field reads as empty.
//
// A small value object: each user builds its own on its thread, hands it to a parser and drops it.

#include <cstdint>
#include <string_view>

#include "common/StringC.h"
#include "platform/SystemTime.h"

class GPSSentenceC {
public:
    // Sentence types (getType).
    static constexpr int32_t SENTENCE_NONE = -1;    // empty, or given a text of another kind
    static constexpr int32_t SENTENCE_NMEA = 1;     // begins with '$'
    static constexpr int32_t SENTENCE_NOVATEL = 8;  // begins with '#'

    // Results of checkXorChecksum and checkCRC32.
    static constexpr int CHECK_ABSENT = 0;    // the checksum field is empty
    static constexpr int CHECK_MISMATCH = 1;  // the checksum does not match the line
    static constexpr int CHECK_MATCH = 2;     // the checksum matches

    GPSSentenceC() = default;
    // Does what assign(sText) does.
    explicit GPSSentenceC(std::string_view sText);
    GPSSentenceC(const GPSSentenceC&) = default;
    GPSSentenceC& operator=(const GPSSentenceC&) = default;
    virtual ~GPSSentenceC() = default;

    // Field n read as a floating-point number from its leading characters; 0.0 when none.
    [[nodiscard]] virtual double getDouble(int nField) const;
    // Field n read as a signed decimal integer from its leading characters; 0 when none.
    [[nodiscard]] virtual int32_t getInt(int nField) const;
    // Compares field n, read as hexadecimal (StringC::toInt base 16), with calcCRC32 as unsigned
    // 32-bit values. Returns CHECK_ABSENT, CHECK_MISMATCH or CHECK_MATCH.
    [[nodiscard]] virtual int checkCRC32(int nField) const;
    // Compares field n, read as hexadecimal, with the XOR of the bytes from the second character
    // up to the first '*', CR or LF. Returns CHECK_ABSENT, CHECK_MISMATCH or CHECK_MATCH.
    [[nodiscard]] virtual int checkXorChecksum(int nField) const;
    // Sets stTime to the current local time, then, when field n has six characters or more,
    // its characters 1-2, 3-4 and 5-6 to hour, minute and second (a pair that does not begin
    // with a digit gives 0). Returns stTime.
    virtual platform::SystemTimeT getTime(platform::SystemTimeT& stTime, int nField) const;
    [[nodiscard]] virtual StringC getField(int nField) const;
    // NovAtel CRC-32 (reflected polynomial 0xEDB88320, initial 0, no final inversion) of the
    // bytes from the second character up to the first '*', CR or LF; 0 for a text of fewer than
    // two characters.
    [[nodiscard]] virtual uint32_t calcCRC32() const;
    // Appends "*", calcCRC32 in upper-case hexadecimal without leading zeros, CR and LF.
    virtual void appendChecksum();
    // The characters from the second one up to the first ','; empty without a ','.
    [[nodiscard]] virtual StringC getName() const;
    // '$' stores the text as type 1, '#' as type 8; an empty text or any other first character
    // sets type -1 and keeps the stored text.
    virtual void assign(std::string_view sText);
    virtual void assign(const GPSSentenceC& oSentence);
    // Append ",%d", ",%.3f" and "," + text.
    virtual void appendInt(int32_t nValue);
    virtual void appendDouble(double dValue);
    virtual void appendField(std::string_view sText);

    // The number of the field that follows the last '*' separator, where the line's checksum or
    // CRC stands; without a '*', a number past the last field (whose text is empty).
    [[nodiscard]] int getChecksumField() const;
    // A copy cut before the last '*' separator: its fields are the data fields only, so a
    // parser reading past the last data field reads empty fields, not the checksum.
    [[nodiscard]] GPSSentenceC withoutChecksum() const;

    [[nodiscard]] const StringC& getText() const { return m_sText; }
    [[nodiscard]] int32_t getType() const { return m_nType; }

private:
    // The text up to its first zero byte: the part that field scanning sees.
    [[nodiscard]] std::string_view scanText() const;
    // The bytes that the checksums cover: from the second character up to the first '*', CR or
    // LF.
    [[nodiscard]] std::string_view summedText() const;
    [[nodiscard]] std::string_view fieldView(int nField) const;
    // Where field 1 (NovAtel) or field 0 (NMEA) starts and its number; false for a NovAtel log
    // without ';'.
    [[nodiscard]] bool firstScannedField(size_t& nPos, int& nIndex) const;
    // The number of the field after the last '*' separator, and that separator's position
    // (npos without one).
    [[nodiscard]] int locateChecksum(size_t& nStarPos) const;

    StringC m_sText;
    int32_t m_nType = SENTENCE_NONE;
};
