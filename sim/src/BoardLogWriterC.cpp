/*
 * Turns a snapshot of the board's state into the bytes of one requested log: NovAtel ASCII or
 * binary, NMEA or RTCM 3. A caller looks the log up by name and passes the table entry to Write,
 * which calls the entry's builder; the builder formats a body and an Append helper adds header,
 * checksum and line end. Satellite data comes from a constant sky, so the same state gives the
 * same bytes. Builders append to the output string and leave what it already holds, which lets one
 * log consist of several messages.
 */
#include "BoardLogWriterC.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/SystemTime.h"
#include "sim/BoardChecksumC.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kGpsEpochUtcMs = 315964800000LL;  // 1980-01-06 00:00:00 UTC
constexpr int64_t kGpsLeapMs = 18000;               // GPS minus UTC since 2017
constexpr int64_t kWeekMs = 604800000LL;
constexpr double kMpsToKnots = 1.0 / 0.514444;

// The sky over the board: GPS satellites with elevation, azimuth (degrees) and C/No (dB-Hz).
struct SatT {
    int nPrn;
    int nElevation;
    int nAzimuth;
    int nSnr;
};
// The satellites do not move with time. Builders that report a solution filter them by the cutoff
// angle, while those that report what is tracked use the whole table. BuildGsa has twelve slots,
// so more than twelve used satellites would not fit there.
constexpr SatT kSky[] = {
    {2, 63, 84, 47},   {5, 12, 310, 38},  {6, 48, 192, 45}, {9, 35, 45, 44},  {12, 27, 260, 42},
    {17, 71, 330, 49}, {19, 8, 145, 33},  {24, 42, 110, 46}, {25, 18, 20, 40}, {29, 55, 280, 47},
};

std::vector<SatT> UsedSats(double dCutoffDeg) {
    std::vector<SatT> v;
    for (const SatT& s : kSky) {
        // A satellite exactly at the cutoff counts as used. A cutoff of 10 degrees leaves nine of
        // the ten, without PRN 19 at 8 degrees; 15 degrees drops PRN 5 as well.
        if (s.nElevation >= dCutoffDeg) {
            v.push_back(s);
        }
    }
    return v;
}

// The 99.0 defaults are what the logs show when no geometry can be computed.
struct DopsT {
    double dGdop = 99.0, dPdop = 99.0, dHdop = 99.0, dVdop = 99.0, dTdop = 99.0, dHtdop = 99.0;
};

// Dilutions of precision from the geometry of the used satellites: (G'G)^-1 with rows
// (-cos e sin a, -cos e cos a, -sin e, 1), inverted by Gauss-Jordan elimination.
DopsT Dops(const std::vector<SatT>& vSats) {
    DopsT st;
    // Three coordinates and the clock are four unknowns, so fewer than four satellites give no
    // solution.
    if (vSats.size() < 4) {
        return st;
    }
    // The left half collects G'G and the right half starts as the identity; once the left half is
    // reduced to the identity, the right half holds the inverse.
    double a[4][8] = {};
    for (const SatT& s : vSats) {
        const double e = s.nElevation * kPi / 180.0;
        const double z = s.nAzimuth * kPi / 180.0;
        const double g[4] = {-std::cos(e) * std::sin(z), -std::cos(e) * std::cos(z), -std::sin(e), 1.0};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                a[i][j] += g[i] * g[j];
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        a[i][4 + i] = 1.0;
    }
    for (int c = 0; c < 4; ++c) {
        // Takes the row with the largest value in this column as pivot, which keeps the division
        // below accurate. A pivot near zero means a singular geometry, and the defaults are
        // returned.
        int p = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) {
                p = r;
            }
        }
        if (std::fabs(a[p][c]) < 1e-12) {
            return st;
        }
        for (int k = 0; k < 8; ++k) {
            std::swap(a[c][k], a[p][k]);
        }
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) {
            a[c][k] /= d;
        }
        for (int r = 0; r < 4; ++r) {
            if (r != c) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    // The diagonal of the inverse holds the variance factors of east, north, up and time, in the
    // order of the columns of G. Each dilution is the root of the sum of its own parts.
    const double qe = a[0][4], qn = a[1][5], qu = a[2][6], qt = a[3][7];
    st.dGdop = std::sqrt(qe + qn + qu + qt);
    st.dPdop = std::sqrt(qe + qn + qu);
    st.dHdop = std::sqrt(qe + qn);
    st.dVdop = std::sqrt(qu);
    st.dTdop = std::sqrt(qt);
    st.dHtdop = std::sqrt(qe + qn + qt);
    return st;
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pszFormat, ...) {
    char ac[512];
    va_list args;
    va_start(args, pszFormat);
    const int n = std::vsnprintf(ac, sizeof(ac), pszFormat, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is clamped to what the
    // buffer holds: a text of 600 characters comes back as its first 511. A formatting error gives
    // an empty string.
    return std::string(ac, n < 0 ? 0 : std::min(static_cast<size_t>(n), std::size(ac) - 1));
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return r;
}

// "hhmmss.ss" of a UTC time.
std::string NmeaTime(int64_t nUtcMs) {
    const platform::SystemTimeT t = platform::MsToSystemTime(nUtcMs);
    // Hundredths are cut, not rounded: 999 ms gives "99" and can never carry into the seconds.
    return Format("%02u%02u%02u.%02u", t.nHour, t.nMinute, t.nSecond, t.nMilliseconds / 10u);
}

// An angle as NMEA (d)ddmm.mmmm with nDecimals of minutes, and its hemisphere letter.
std::string NmeaAngle(double dDeg, int nDegDigits, int nDecimals, char cPos, char cNeg, char& cHemi) {
    cHemi = dDeg < 0 ? cNeg : cPos;
    const double dScale = std::pow(10.0, nDecimals);
    // Rounds the minutes before splitting off the degrees, so a carry reaches the degrees. With
    // four decimals 47.99999999 degrees becomes 2880.0000 minutes and prints "4800.0000"; rounding
    // afterwards would print "4760.0000".
    const double dMinutes = std::round(std::fabs(dDeg) * 60.0 * dScale) / dScale;
    const int nDeg = static_cast<int>(dMinutes / 60.0);
    // The minutes' width is two digits, the point and the decimals, so 5.1234 minutes is padded to
    // "05.1234".
    return Format("%0*d%0*.*f", nDegDigits, nDeg, nDecimals + 3, nDecimals, dMinutes - nDeg * 60.0);
}

void AppendNmea(std::string& sOut, const std::string& sBody) {
    sOut += '$';
    sOut += sBody;
    // The checksum covers the text between '$' and '*', without either of them.
    sOut += Format("*%02X\r\n", BoardChecksumC::NmeaXor(sBody));
}

void AppendAscii(std::string& sOut, const BoardLogT& stLog, const BoardStateT& st, const std::string& sBody) {
    uint32_t nWeek = 0, nWeekMs = 0;
    BoardLogWriterC::GpsTime(st.nUtcMs, nWeek, nWeekMs);
    // Only the header goes through Format and its 511-character limit; the body is added as a
    // string and may be longer. Milliseconds are split with integers, so 345678901 prints exactly
    // as 345678.901.
    const std::string sText = Format("%s,%s,0,80.0,FINESTEERING,%u,%u.%03u,02000000,0000,16809;", Upper(stLog.pszName).c_str(),
                                     st.sPort.c_str(), nWeek, nWeekMs / 1000u, nWeekMs % 1000u) +
                              sBody;
    sOut += '#';
    sOut += sText;
    // The CRC covers header and body but not the leading '#', which is why the text is built apart
    // from the output.
    sOut += Format("*%08x\r\n", BoardChecksumC::NovatelCrc32(sText));
}

void PutU8(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFFu); }
// The wider writers are built from the byte writer, low byte first, so the result does not depend
// on the host's byte order: 0x1234 is stored as 34 12.
void PutU16(std::string& s, uint32_t v) {
    PutU8(s, v);
    PutU8(s, v >> 8);
}
void PutU32(std::string& s, uint32_t v) {
    PutU16(s, v);
    PutU16(s, v >> 16);
}
void PutF64(std::string& s, double d) {
    uint64_t u = 0;
    // Copies the bit pattern, since a cast would convert the value to an integer.
    std::memcpy(&u, &d, sizeof(u));
    PutU32(s, static_cast<uint32_t>(u));
    PutU32(s, static_cast<uint32_t>(u >> 32));
}
void PutF32(std::string& s, float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    PutU32(s, u);
}

// A NovAtel binary message: 28-byte header, body, CRC-32 of both.
void AppendBinary(std::string& sOut, const BoardLogT& stLog, const BoardStateT& st, const std::string& sBody) {
    uint32_t nWeek = 0, nWeekMs = 0;
    BoardLogWriterC::GpsTime(st.nUtcMs, nWeek, nWeekMs);
    std::string s = "\xAA\x44\x12";
    // The fields from the sync bytes up to the last PutU16 must add up to this length, because a
    // receiver finds the body by it. Adding or widening a field means changing the number too.
    PutU8(s, 28);
    PutU16(s, stLog.nMessageId);
    PutU8(s, 0);  // binary, original message
    PutU8(s, st.nPortAddress);
    // Counts the body alone, without header and CRC.
    PutU16(s, static_cast<uint32_t>(sBody.size()));
    PutU16(s, 0);    // sequence
    PutU8(s, 160);   // idle time, half-percent
    PutU8(s, 180);   // FINESTEERING
    PutU16(s, nWeek);
    PutU32(s, nWeekMs);
    PutU32(s, 0x02000000u);
    PutU16(s, 0);
    PutU16(s, 16809);
    s += sBody;
    // The CRC runs over the message from its first sync byte. It is computed on the local string
    // because the output may already hold earlier messages, and before PutU32 appends, so it does
    // not cover itself.
    PutU32(s, BoardChecksumC::NovatelCrc32(s));
    sOut += s;
}

// Big-endian bit writer for RTCM 3 message bodies.
class BitsC {
public:
    // Writes the lowest nBits of v, highest bit first. A zero byte is added whenever the last one
    // is full, so an unfinished byte ends in zero bits: 1004 in 12 bits gives 3E C0.
    void Put(uint64_t v, int nBits) {
        for (int i = nBits - 1; i >= 0; --i) {
            if (m_nBits % 8 == 0) {
                m_s += '\0';
            }
            if (((v >> i) & 1u) != 0) {
                m_s.back() = static_cast<char>(m_s.back() | (0x80 >> (m_nBits % 8)));
            }
            ++m_nBits;
        }
    }
    // Masks the two's complement value to the field's width, so -1 in 38 bits becomes 38 ones.
    // nBits must stay below 64 for the shift to be defined.
    void PutSigned(int64_t v, int nBits) { Put(static_cast<uint64_t>(v) & ((1ull << nBits) - 1), nBits); }
    [[nodiscard]] const std::string& Bytes() const { return m_s; }

private:
    std::string m_s;
    int m_nBits = 0;
};

// Earth-centred coordinates (metres) of a WGS84 position.
void Ecef(double dLatDeg, double dLonDeg, double dHeightM, double& x, double& y, double& z) {
    constexpr double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2 - f);
    const double lat = dLatDeg * kPi / 180.0, lon = dLonDeg * kPi / 180.0;
    // Radius of curvature across the meridian. At latitude and longitude 0 and height 0 it equals
    // a, which gives x = 6378137 and y = z = 0.
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    x = (n + dHeightM) * std::cos(lat) * std::cos(lon);
    y = (n + dHeightM) * std::cos(lat) * std::sin(lon);
    z = (n * (1 - e2) + dHeightM) * std::sin(lat);
}

// Name, format, message number and builder of each known log. Names must be lower case, as Find
// lowers only the requested name. The number goes into binary headers and selects the message in
// BuildRtcm3. Logs without a builder are still found, but Write adds nothing for them.
constexpr BoardLogT kLogs[] = {
    {"bestposa", LOG_FORMAT::LOG_ASCII, 42, &BoardLogWriterC::BuildBestPos},
    {"psrdopa", LOG_FORMAT::LOG_ASCII, 174, &BoardLogWriterC::BuildPsrDop},
    {"versiona", LOG_FORMAT::LOG_ASCII, 37, &BoardLogWriterC::BuildVersion},
    {"refstationinfoa", LOG_FORMAT::LOG_ASCII, 1325, &BoardLogWriterC::BuildRefStationInfo},
    {"softloadstatusa", LOG_FORMAT::LOG_ASCII, 1235, &BoardLogWriterC::BuildSoftloadStatus},
    {"gpgga", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGga},
    {"gpggalong", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGga},
    {"gpgll", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGll},
    {"gpgsa", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGsa},
    {"gpgsv", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGsv},
    {"gpgst", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildGst},
    {"gprmc", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildRmc},
    {"gpvtg", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildVtg},
    {"gpzda", LOG_FORMAT::LOG_NMEA, 0, &BoardLogWriterC::BuildZda},
    {"rangeb", LOG_FORMAT::LOG_BINARY, 43, &BoardLogWriterC::BuildRange},
    {"rawephemb", LOG_FORMAT::LOG_BINARY, 41, &BoardLogWriterC::BuildRawEphem},
    {"ionutcb", LOG_FORMAT::LOG_BINARY, 8, &BoardLogWriterC::BuildIonUtc},
    {"glorawephemb", LOG_FORMAT::LOG_NOT_PRODUCED, 792, nullptr},
    {"gloephemerisb", LOG_FORMAT::LOG_NOT_PRODUCED, 723, nullptr},
    {"bdsephemerisb", LOG_FORMAT::LOG_NOT_PRODUCED, 1696, nullptr},
    {"bdsrawnavsubframeb", LOG_FORMAT::LOG_NOT_PRODUCED, 1695, nullptr},
    {"rtcm1004", LOG_FORMAT::LOG_RTCM3, 1004, &BoardLogWriterC::BuildRtcm3},
    {"rtcm1005", LOG_FORMAT::LOG_RTCM3, 1005, &BoardLogWriterC::BuildRtcm3},
    {"rtcm1006", LOG_FORMAT::LOG_RTCM3, 1006, &BoardLogWriterC::BuildRtcm3},
    {"rtcm1033", LOG_FORMAT::LOG_RTCM3, 1033, &BoardLogWriterC::BuildRtcm3},
    {"rtcm1074", LOG_FORMAT::LOG_RTCM3, 1074, &BoardLogWriterC::BuildRtcm3},
    {"rtcm1012", LOG_FORMAT::LOG_NOT_PRODUCED, 1012, nullptr},
    {"rtcm1019", LOG_FORMAT::LOG_NOT_PRODUCED, 1019, nullptr},
    {"rtcm1020", LOG_FORMAT::LOG_NOT_PRODUCED, 1020, nullptr},
    {"rtcm1084", LOG_FORMAT::LOG_NOT_PRODUCED, 1084, nullptr},
    {"rtcm1124", LOG_FORMAT::LOG_NOT_PRODUCED, 1124, nullptr},
    {"rtcaobs2", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcaref", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtca1", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcaephem", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"cmrobs", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"cmrgloobs", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"cmrref", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"cmrdesc", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"cmrplus", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcm3", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcm22", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcm32", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"rtcm1819", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
    {"novatelxobs", LOG_FORMAT::LOG_NOT_PRODUCED, 0, nullptr},
};

}  // namespace

const BoardLogT* BoardLogWriterC::Find(std::string_view sName) {
    for (const BoardLogT& st : kLogs) {
        // Equal length is required first, so "gpgga" does not match "gpggalong" and the index
        // below stays inside the table's name.
        if (sName.size() == std::strlen(st.pszName)) {
            bool bSame = true;
            for (size_t i = 0; i < sName.size() && bSame; ++i) {
                bSame = std::tolower(static_cast<unsigned char>(sName[i])) == st.pszName[i];
            }
            if (bSame) {
                // Points into the constant table, so it stays valid for the whole run and must not
                // be freed.
                return &st;
            }
        }
    }
    return nullptr;
}

void BoardLogWriterC::Write(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    if (stLog.pfnBuild != nullptr) {
        (this->*stLog.pfnBuild)(stLog, st, sOut);
    }
}

void BoardLogWriterC::GpsTime(int64_t nUtcMs, uint32_t& nWeek, uint32_t& nWeekMs) {
    // GPS time runs ahead of UTC by the leap seconds. Midnight UTC at the start of 2017 gives week
    // 1930 and 18000 ms. The time must not lie before the GPS epoch, as a negative result would
    // wrap in the unsigned casts. The week is the full count, not reduced modulo 1024.
    const int64_t nGpsMs = nUtcMs - kGpsEpochUtcMs + kGpsLeapMs;
    nWeek = static_cast<uint32_t>(nGpsMs / kWeekMs);
    nWeekMs = static_cast<uint32_t>(nGpsMs % kWeekMs);
}

// #BESTPOSA,COM3,...;SOL_COMPUTED,SINGLE,lat,lon,hgt,undulation,WGS84,lat sd,lon sd,hgt sd,
//   "stn",diff age,sol age,#SVs,#solSVs,#L1,#multi,ext status,Galileo/BeiDou mask,GPS/GLONASS mask
void BoardLogWriterC::BuildBestPos(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    const size_t nUsed = UsedSats(st.dCutoffDeg).size();
    // A fixed position is given, not measured, so its deviations are printed as zero.
    const double dSd = st.bFixed ? 0.0 : 1.0;
    AppendAscii(sOut, stLog, st,
                Format("SOL_COMPUTED,%s,%.11f,%.11f,%.4f,%.4f,WGS84,%.4f,%.4f,%.4f,\"\",0.000,0.000,%zu,%zu,%zu,%zu,0,00,00,01",
                       st.bFixed ? "FIXEDPOS" : "SINGLE", st.dLatDeg, st.dLonDeg, st.dHeightM, st.dUndulationM, 1.2 * dSd,
                       1.0 * dSd, 2.4 * dSd, std::size(kSky), nUsed, nUsed, nUsed));
}

// #PSRDOPA,COM3,...;gdop,pdop,hdop,htdop,tdop,cutoff,#PRN,PRN...
void BoardLogWriterC::BuildPsrDop(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    // One list feeds the dilutions, the count and the PRNs, so the three agree.
    const std::vector<SatT> v = UsedSats(st.dCutoffDeg);
    const DopsT d = Dops(v);
    std::string s = Format("%.4f,%.4f,%.4f,%.4f,%.4f,%.1f,%zu", d.dGdop, d.dPdop, d.dHdop, d.dHtdop, d.dTdop,
                           st.dCutoffDeg, v.size());
    for (const SatT& sat : v) {
        s += Format(",%d", sat.nPrn);
    }
    AppendAscii(sOut, stLog, st, s);
}

// #VERSIONA,COM3,...;1,GPSCARD,"model","psn","hw","sw","boot","date","time"
void BoardLogWriterC::BuildVersion(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    // The body is taken from the state as it stands, so the state must hold it complete with
    // quotes and commas.
    AppendAscii(sOut, stLog, st, st.sVersionBody);
}

// #REFSTATIONINFOA,COM3,...;lat,lon,hgt,WGS84,ARP height,health,type,"stn id","",""
// The reference station is the board's own fixed position (or its position when not fixed).
void BoardLogWriterC::BuildRefStationInfo(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    // Height and undulation are added to give the height above the ellipsoid, the same sum that
    // the RTCM station message uses; BESTPOSA prints the two apart.
    AppendAscii(sOut, stLog, st,
                Format("%.9f,%.9f,%.9f,WGS84,0.000,0,RTCMV3,\"%u\",\"\",\"\"", st.dLatDeg, st.dLonDeg,
                       st.dHeightM + st.dUndulationM, st.nStationId));
}

// #SOFTLOADSTATUSA,COM3,...;status
void BoardLogWriterC::BuildSoftloadStatus(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    AppendAscii(sOut, stLog, st, st.sSoftloadStatus);
}

// $GPGGA,hhmmss.ss,ddmm.mmmm,N,dddmm.mmmm,W,quality,#sats,hdop,alt,M,undulation,M,age,stn*cs
// GPGGALONG: the same sentence with seven decimals of minutes and three of height.
void BoardLogWriterC::BuildGga(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    // Both GGA logs share this builder and are told apart by the table's name, so renaming the
    // entry would silently bring back the short form.
    const bool bLong = std::strcmp(stLog.pszName, "gpggalong") == 0;
    const std::vector<SatT> v = UsedSats(st.dCutoffDeg);
    char cNs = 'N', cEw = 'E';
    // The angles are made before the Format call because they also set the hemisphere letters; the
    // order in which a call's arguments are evaluated is not specified, so a nested call could
    // print the old letter.
    const std::string sLat = NmeaAngle(st.dLatDeg, 2, bLong ? 7 : 4, 'N', 'S', cNs);
    const std::string sLon = NmeaAngle(st.dLonDeg, 3, bLong ? 7 : 4, 'E', 'W', cEw);
    // Quality is 7 for a fixed position and 1 otherwise. Each "%.*f" takes its number of decimals
    // from the argument before the value. The two last fields, age and station, stay empty.
    AppendNmea(sOut, Format("GPGGA,%s,%s,%c,%s,%c,%d,%02zu,%.1f,%.*f,M,%.*f,M,,", NmeaTime(st.nUtcMs).c_str(), sLat.c_str(),
                            cNs, sLon.c_str(), cEw, st.bFixed ? 7 : 1, v.size(), Dops(v).dHdop, bLong ? 3 : 2,
                            st.dHeightM, bLong ? 3 : 2, st.dUndulationM));
}

// $GPGLL,ddmm.mmmm,N,dddmm.mmmm,W,hhmmss.ss,A,A*cs
void BoardLogWriterC::BuildGll(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    char cNs = 'N', cEw = 'E';
    const std::string sLat = NmeaAngle(st.dLatDeg, 2, 4, 'N', 'S', cNs);
    const std::string sLon = NmeaAngle(st.dLonDeg, 3, 4, 'E', 'W', cEw);
    AppendNmea(sOut, Format("GPGLL,%s,%c,%s,%c,%s,A,A", sLat.c_str(), cNs, sLon.c_str(), cEw, NmeaTime(st.nUtcMs).c_str()));
}

// $GPGSA,M,3,prn x 12,pdop,hdop,vdop*cs
void BoardLogWriterC::BuildGsa(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    const std::vector<SatT> v = UsedSats(st.dCutoffDeg);
    const DopsT d = Dops(v);
    std::string s = "GPGSA,M,3";
    // The sentence has twelve satellite slots whatever the count; with nine used satellites the
    // last three are bare commas, which keeps the dilutions in their places.
    for (size_t i = 0; i < 12; ++i) {
        s += i < v.size() ? Format(",%02d", v[i].nPrn) : std::string(",");
    }
    s += Format(",%.1f,%.1f,%.1f", d.dPdop, d.dHdop, d.dVdop);
    AppendNmea(sOut, s);
}

// $GPGSV,#msgs,msg,#sats,(prn,elevation,azimuth,snr) x up to 4*cs
void BoardLogWriterC::BuildGsv(const BoardLogT& /*stLog*/, const BoardStateT& /*st*/, std::string& sOut) const {
    const size_t nSats = std::size(kSky);
    // Rounds up to whole sentences of four: ten satellites make (10 + 3) / 4 = 3 sentences with
    // four, four and two entries.
    const size_t nMsgs = (nSats + 3) / 4;
    for (size_t m = 0; m < nMsgs; ++m) {
        std::string s = Format("GPGSV,%zu,%zu,%02zu", nMsgs, m + 1, nSats);
        for (size_t i = m * 4; i < std::min(nSats, m * 4 + 4); ++i) {
            s += Format(",%02d,%02d,%03d,%02d", kSky[i].nPrn, kSky[i].nElevation, kSky[i].nAzimuth, kSky[i].nSnr);
        }
        AppendNmea(sOut, s);
    }
}

// $GPGST,hhmmss.ss,rms,semi-major,semi-minor,orientation,lat sd,lon sd,alt sd*cs
void BoardLogWriterC::BuildGst(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    // Scales every error figure to zero for a fixed position. The latitude, longitude and height
    // deviations are the ones BESTPOSA reports and should change together with them.
    const double k = st.bFixed ? 0.0 : 1.0;
    AppendNmea(sOut, Format("GPGST,%s,%.2f,%.2f,%.2f,%.4f,%.2f,%.2f,%.2f", NmeaTime(st.nUtcMs).c_str(), 1.8 * k, 1.3 * k,
                            0.9 * k, 12.5 * k, 1.2 * k, 1.0 * k, 2.4 * k));
}

namespace {
double SpeedMps(const BoardStateT& st) { return std::hypot(st.dNorthMps, st.dEastMps); }
double TrackDeg(const BoardStateT& st) {
    // East comes first so that the angle runs clockwise from north. atan2 gives -180 to 180 and
    // negative results are moved up by a full turn: pure west is -90 and becomes 270. A standing
    // board gives 0.
    const double d = std::atan2(st.dEastMps, st.dNorthMps) * 180.0 / kPi;
    return d < 0 ? d + 360.0 : d;
}
}  // namespace

// $GPRMC,hhmmss.ss,A,ddmm.mmmm,N,dddmm.mmmm,W,knots,track,ddmmyy,magnetic variation,E,A*cs
void BoardLogWriterC::BuildRmc(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    char cNs = 'N', cEw = 'E';
    const std::string sLat = NmeaAngle(st.dLatDeg, 2, 4, 'N', 'S', cNs);
    const std::string sLon = NmeaAngle(st.dLonDeg, 3, 4, 'E', 'W', cEw);
    // Date and time come from the same instant, so they also agree around midnight.
    const platform::SystemTimeT t = platform::MsToSystemTime(st.nUtcMs);
    AppendNmea(sOut, Format("GPRMC,%s,A,%s,%c,%s,%c,%.3f,%.1f,%02u%02u%02u,0.0,E,A", NmeaTime(st.nUtcMs).c_str(), sLat.c_str(),
                            cNs, sLon.c_str(), cEw, SpeedMps(st) * kMpsToKnots, TrackDeg(st), t.nDay, t.nMonth,
                            t.nYear % 100u));
}

// $GPVTG,track,T,track,M,knots,N,km/h,K,A*cs
void BoardLogWriterC::BuildVtg(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    // The true and magnetic tracks are equal, in line with the zero variation in RMC. The factor
    // 3.6 turns m/s into km/h.
    AppendNmea(sOut, Format("GPVTG,%.3f,T,%.3f,M,%.3f,N,%.3f,K,A", TrackDeg(st), TrackDeg(st), SpeedMps(st) * kMpsToKnots,
                            SpeedMps(st) * 3.6));
}

// $GPZDA,hhmmss.ss,dd,mm,yyyy,,*cs
void BoardLogWriterC::BuildZda(const BoardLogT& /*stLog*/, const BoardStateT& st, std::string& sOut) const {
    const platform::SystemTimeT t = platform::MsToSystemTime(st.nUtcMs);
    AppendNmea(sOut, Format("GPZDA,%s,%02u,%02u,%04u,,", NmeaTime(st.nUtcMs).c_str(), t.nDay, t.nMonth, t.nYear));
}

// RANGEB: #obs (u32), then per observation PRN (u16), GLONASS frequency (u16), pseudorange
// (f64), its deviation (f32), carrier phase (f64), its deviation (f32), Doppler (f32), C/No
// (f32), lock time (f32), tracking status (u32).
void BoardLogWriterC::BuildRange(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    // Seconds of the UTC day, so the ranges fall back to their start values at midnight.
    const double dSeconds = static_cast<double>(st.nUtcMs % 86400000) / 1000.0;
    std::string s;
    PutU32(s, static_cast<uint32_t>(std::size(kSky)));
    for (const SatT& sat : kSky) {
        // The lower a satellite stands, the longer its range, and it grows by 0.4 m each second.
        // PRN 2 at 63 degrees starts the day at 20200000 + 27 * 45000 + 2 * 17 = 21415034 m.
        const double dRange = 20200000.0 + (90 - sat.nElevation) * 45000.0 + sat.nPrn * 17.0 + dSeconds * 0.4;
        PutU16(s, static_cast<uint32_t>(sat.nPrn));
        PutU16(s, 0);
        PutF64(s, dRange);
        PutF32(s, 0.05f);
        // The range in cycles of the L1 wavelength, with the opposite sign. It is derived from the
        // same range, so code and phase move together.
        PutF64(s, -dRange / 0.190293672798);
        PutF32(s, 0.006f);
        PutF32(s, -2.1f * static_cast<float>(sat.nAzimuth - 180));
        PutF32(s, static_cast<float>(sat.nSnr));
        PutF32(s, 1200.0f);
        PutU32(s, 0x08109C04u);
    }
    AppendBinary(sOut, stLog, st, s);
}

// RAWEPHEMB, one message per satellite: PRN (u32), reference week (u32), reference seconds
// (u32), subframes 1, 2 and 3 (30 bytes each, each starting with the telemetry preamble).
void BoardLogWriterC::BuildRawEphem(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    uint32_t nWeek = 0, nWeekMs = 0;
    GpsTime(st.nUtcMs, nWeek, nWeekMs);
    for (const SatT& sat : kSky) {
        std::string s;
        PutU32(s, static_cast<uint32_t>(sat.nPrn));
        PutU32(s, nWeek);
        // Integer division cuts the time down to a multiple of two hours: 10000 s becomes 7200 s.
        PutU32(s, nWeekMs / 1000u / 7200u * 7200u);
        for (int nSub = 1; nSub <= 3; ++nSub) {
            std::string sSub(30, '\0');
            sSub[0] = '\x8B';
            // Bytes 3 to 5 are the handover word without its parity, and the subframe number sits
            // two bits above its end: 04, 08 and 0C for subframes 1 to 3. The other bytes stay
            // zero.
            sSub[5] = static_cast<char>(nSub << 2);
            s += sSub;
        }
        AppendBinary(sOut, stLog, st, s);
    }
}

// IONUTCB: Klobuchar alpha 0-3 and beta 0-3 (f64), UTC week (u32), reference time (u32), A0 and
// A1 (f64), future week (u32), day (u32), leap seconds (i32), future leap seconds (i32),
// delta time (u32).
void BoardLogWriterC::BuildIonUtc(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    uint32_t nWeek = 0, nWeekMs = 0;
    GpsTime(st.nUtcMs, nWeek, nWeekMs);
    static constexpr double kIon[8] = {1.118e-8, 7.451e-9, -5.960e-8, -5.960e-8,
                                       88064.0,  16384.0,  -131072.0, -262144.0};
    std::string s;
    for (const double d : kIon) {
        PutF64(s, d);
    }
    PutU32(s, nWeek);
    // The order and width of these writes are the message layout; the body comes to 108 bytes.
    PutU32(s, 405504);
    PutF64(s, 1.862645149e-9);
    PutF64(s, 1.776356839e-15);
    PutU32(s, 1929);
    PutU32(s, 7);
    // Current and future leap seconds are equal, which announces no change. They use the constant
    // behind GpsTime, so both stay in step.
    PutU32(s, static_cast<uint32_t>(kGpsLeapMs / 1000));
    PutU32(s, static_cast<uint32_t>(kGpsLeapMs / 1000));
    PutU32(s, 0);
    AppendBinary(sOut, stLog, st, s);
}

// RTCM 3 frames: D3, 6 zero bits and a 10-bit length, the message, CRC-24Q.
void BoardLogWriterC::BuildRtcm3(const BoardLogT& stLog, const BoardStateT& st, std::string& sOut) const {
    uint32_t nWeek = 0, nWeekMs = 0;
    GpsTime(st.nUtcMs, nWeek, nWeekMs);
    BitsC b;
    // Message number and station number open each RTCM message; a station number above 4095 would
    // lose its upper bits.
    b.Put(stLog.nMessageId, 12);
    b.Put(st.nStationId, 12);
    switch (stLog.nMessageId) {
        case 1004:  // GPS L1/L2 observations: header, no satellite blocks
            // The time of week fits, as its largest value 604799999 is below 2^30.
            b.Put(nWeekMs, 30);
            b.Put(0, 1);  // no further message of this epoch
            b.Put(0, 5);  // satellites
            b.Put(0, 4);  // smoothing indicator and interval
            break;
        case 1074:  // GPS MSM4: header with empty satellite and signal masks
            b.Put(nWeekMs, 30);
            // The widths of the remaining header fields, 19 bits in all. With the empty masks the
            // message has 169 bits and is padded to 22 bytes.
            b.Put(0, 1 + 3 + 7 + 2 + 2 + 1 + 3);
            b.Put(0, 64);
            b.Put(0, 32);
            break;
        case 1005:
        case 1006: {  // station reference point (and antenna height)
            double x = 0, y = 0, z = 0;
            Ecef(st.dLatDeg, st.dLonDeg, st.dHeightM + st.dUndulationM, x, y, z);
            b.Put(0, 6);  // ITRF year
            b.Put(0b1000, 4);  // GPS, no GLONASS or Galileo, real station
            // Coordinates are sent in units of 0.1 mm: 6378137 m becomes 63781370000, which needs
            // more than 32 bits and fits the signed 38. The message is 152 bits or 19 bytes long,
            // and 21 bytes with the height of 1006.
            b.PutSigned(std::llround(x * 10000.0), 38);
            b.Put(0, 2);
            b.PutSigned(std::llround(y * 10000.0), 38);
            b.Put(0, 2);
            b.PutSigned(std::llround(z * 10000.0), 38);
            if (stLog.nMessageId == 1006) {
                b.Put(0, 16);
            }
            break;
        }
        // A further RTCM entry in the table that names this builder needs its own case, or it
        // would be sent with this empty body.
        default:  // 1033: antenna and receiver descriptors, all empty
            b.Put(0, 8 * 6);
            break;
    }
    const std::string& sBody = b.Bytes();
    std::string s = "\xD3";
    // The upper two bits of the length, with the six bits above them zero. Unlike the NovAtel
    // fields, length and CRC go out high byte first: a 19-byte message has 00 13 here.
    PutU8(s, static_cast<uint32_t>(sBody.size() >> 8) & 0x03u);
    PutU8(s, static_cast<uint32_t>(sBody.size()));
    s += sBody;
    // Covers the preamble and the length as well as the message, so it is taken once these are in
    // place.
    const uint32_t nCrc =
        BoardChecksumC::Crc24q(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    PutU8(s, nCrc >> 16);
    PutU8(s, nCrc >> 8);
    PutU8(s, nCrc);
    sOut += s;
}

}  // namespace sim
