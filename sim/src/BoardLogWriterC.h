#pragma once
// Makes the bytes of the board's logs from a BoardStateT: NovAtel ASCII logs with their CRC-32,
// NMEA sentences with their XOR checksum, NovAtel binary messages and RTCM 3 frames. Its own
// encoders only; nothing here is shared with the library's parsers.
//
// The sky is a fixed set of GPS satellites; the elevation cut-off decides which of them are
// used. The board tracks no GLONASS or BeiDou satellite, so their logs are known but produce
// nothing. Of the correction formats only RTCM 3 is encoded (station, antenna and receiver
// descriptions, and observation headers without satellites); the other formats' logs are known
// and produce nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "BoardStateT.h"

namespace sim {

enum class LOG_FORMAT { LOG_ASCII, LOG_NMEA, LOG_BINARY, LOG_RTCM3, LOG_NOT_PRODUCED };

class BoardLogWriterC;

struct BoardLogT {
    const char* pszName;  // lower case, as the "log" command names it
    LOG_FORMAT eFormat;
    uint16_t nMessageId;  // NovAtel or RTCM 3 message number; 0 for NMEA
    void (BoardLogWriterC::*pfnBuild)(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
};

class BoardLogWriterC {
public:
    // The log of that name (any case), or null for a name the board does not know.
    [[nodiscard]] static const BoardLogT* Find(std::string_view sName);
    // Appends one output of the log (nothing for LOG_NOT_PRODUCED).
    void Write(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;

    // GPS week and milliseconds of the week for a UTC time.
    static void GpsTime(int64_t nUtcMs, uint32_t& nWeek, uint32_t& nWeekMs);

    // Builders, one per log; the table in the source names them.
    void BuildBestPos(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildPsrDop(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildVersion(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildRefStationInfo(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildSoftloadStatus(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildGga(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildGll(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildGsa(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildGsv(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildGst(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildRmc(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildVtg(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildZda(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildRange(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildRawEphem(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildIonUtc(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
    void BuildRtcm3(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const;
};

}  // namespace sim
