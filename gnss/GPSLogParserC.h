#pragma once
// The abstract parser of one kind of board line (a NovAtel ASCII log or an NMEA sentence). Each
// derived class decodes one kind into its own fields and keeps them until the next line it
// takes; GPSLogDispatcherC owns one of each registered kind. A parser is used by one thread at a
// time: the registry's on the board's command-port reader, others by their owners.
//
// The common shape of parse: check the checksum or CRC that follows the line's last '*'; a
// mismatch refuses the line with the error "Invalid Checksum" and leaves the decoded values as
// they were; a match or no checksum at all decodes the data fields, overwriting the previous
// line's values (fields the line lacks read as empty texts and zeros).

#include <cstdint>
#include <string_view>

#include "common/StringC.h"

class GPSSentenceC;

// The parsers' log ids; the mask of a parser is 1 shifted left by its id.
enum GPS_LOG_ID : int32_t {
    GPS_LOG_GGA = 2,
    GPS_LOG_GSV = 3,
    GPS_LOG_GSA = 4,
    GPS_LOG_ZDA = 5,
    GPS_LOG_GLGSA = 6,
    GPS_LOG_GLGSV = 7,
    GPS_LOG_BESTPOS = 9,
    GPS_LOG_PSRDOP = 10,
    GPS_LOG_GPGST = 11,
    GPS_LOG_REFSTATION = 12,
    GPS_LOG_VERSION = 13,
};

class GPSLogParserC {
public:
    GPSLogParserC(const GPSLogParserC&) = delete;
    GPSLogParserC& operator=(const GPSLogParserC&) = delete;
    virtual ~GPSLogParserC() = default;

    [[nodiscard]] virtual StringC getName() const;
    [[nodiscard]] virtual int32_t getId() const;
    [[nodiscard]] virtual int32_t getMask() const;
    // Decodes one line into the parser's fields; true when the parser took the line.
    [[nodiscard]] virtual bool parse(const GPSSentenceC& oSentence) = 0;
    // Error text = name + "," + message.
    virtual void setError(std::string_view sMessage);
    virtual void setFlag(int32_t nValue);
    // Returns the decoded fields to their initial values.
    virtual void clear() = 0;

    // The last error: the parser's name, a comma and the message; empty before the first.
    [[nodiscard]] const StringC& getError() const { return m_sError; }

protected:
    GPSLogParserC(std::string_view sName, GPS_LOG_ID eId);

    enum CHECK_KIND { CHECK_NMEA_XOR, CHECK_NOVATEL_CRC32 };
    // Checks the checksum (NMEA) or CRC (NovAtel) in the field after the last '*'. Returns false,
    // with the error "Invalid Checksum", when it does not match; true when it matches or the
    // line has none.
    [[nodiscard]] bool acceptChecksum(const GPSSentenceC& oSentence, CHECK_KIND eKind);

private:
    StringC m_sError;
    int32_t m_nId;
    int32_t m_nMask;
    StringC m_sName;
    int32_t m_nFlag = 0;
};
