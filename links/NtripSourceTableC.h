#pragma once
// The NTRIP caster's source table as the NTRIP client reads it: the reply to a source-table
// request is collected chunk by chunk, each STR record becomes a SourceTableEntryT, and the table
// answers the mountpoint list, one mountpoint's details and whether a login to a mountpoint
// sends GGA to the caster.
//
//   SOURCETABLE 200 OK\r\n ... Content-Length: 104\r\n\r\n
//   STR;MNT1;Test;RTCM 3.0;1021(1),1025(1);2;GPS;TEST;DEU;50.12;8.69;1;0;sim;none;B;N;9600;test\r\n
//   ENDSOURCETABLE\r\n
//
// The reply is outside input: its header (up to the blank line, bytes thrown away included), its
// body, each line and the number of STR lines have bounds far above the tables of real casters;
// each received byte is looked at a fixed number of times, so a reply that never ends costs
// bounded memory and time linear in its length.
//
// Threads: the reader runs on the TCP receive thread, BeginRequest, EndRequest and the list on
// the NTRIP worker, the details on the command consumer thread. The table and the reader's state
// are guarded by one lock, never held across a call out of this class.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/CriticalSectionC.h"

// One STR record, its fields in the record's order. format-details has every "," replaced by
// ";"; fee is "0" for a caster's "N" or "n" and "1" for anything else.
// What a received chunk did to the exchange.
enum SOURCE_TABLE_READ {
    ST_READ_MORE = 0,      // the table is not complete yet
    ST_READ_COMPLETE = 1,  // the table is complete
    ST_READ_REFUSED = 2,   // the reply passed a bound: the table is emptied and the exchange over
};

struct SourceTableEntryT {
    std::string sMountPoint, sIdentifier, sFormat, sFormatDetails, sCarrier, sNavSystem, sNetwork,
        sCountry, sLatitude, sLongitude, sNmea, sSolution, sGenerator, sComprEncryp,
        sAuthentication, sFee, sBitrate, sMisc;
};

class NtripSourceTableC {
public:
    // The bounds of one reply.
    static constexpr size_t kMaxHeaderBytes = 65536;        // up to and including the blank line
    static constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;  // behind the blank line
    static constexpr size_t kMaxLineBytes = 65536;           // one line, its CR included
    static constexpr size_t kMaxEntries = 20000;             // STR lines, kept or left out

    NtripSourceTableC() = default;
    NtripSourceTableC(const NtripSourceTableC&) = delete;
    NtripSourceTableC& operator=(const NtripSourceTableC&) = delete;

    // Before a source-table request is sent: deletes every entry and resets the reader, so
    // nothing of an unfinished earlier reply (its Content-Length, its header state) remains.
    void BeginRequest();
    // After the request's wait, whatever ended it: frees what the reader holds; later chunks are
    // ignored until the next BeginRequest. The entries read stay.
    void EndRequest();
    // Reads one received chunk of the reply. ST_READ_COMPLETE when the table is complete: the
    // STR bytes (each line with its CR LF) reached the announced Content-Length, or
    // "ENDSOURCETABLE" came. "STR" counts only at a line start, and a line or the closing text
    // split across chunks is completed by the next chunk. ST_READ_REFUSED, once, when the reply
    // passed one of the bounds (printed with its name). ST_READ_MORE otherwise, also for chunks
    // outside an exchange. Only the entries whose mountpoint name is well formed are kept: not
    // empty, printable ASCII (no control byte, no byte of 0x80 or above), no "$", "*" or ",";
    // the other STR lines are counted and dropped, so the list and the details answer from the
    // same entries and a malformed table holds no more than its good ones.
    [[nodiscard]] SOURCE_TABLE_READ OnSourceTableData(std::string_view sChunk);
    // Fills oEntry from one STR line; a line without ";" leaves every field empty.
    static void ParseSourceLine(std::string_view sLine, SourceTableEntryT& oEntry);
    // A copy of the first entry whose mountpoint equals the text exactly; false for none.
    [[nodiscard]] bool FindSourceEntry(std::string_view sMountPoint, SourceTableEntryT& oEntry) const;
    // Every kept mountpoint joined by ","; returns their number. The number of names left out
    // is printed.
    [[nodiscard]] int GetMountPointList(std::string& sList) const;
    // -1 for an empty table, -2 for a mountpoint not in it, else 1 with the entry's fields joined
    // by "," in the order mountpoint, identifier, format, format-details, authentication, nmea,
    // fee, carrier, nav-system, network, country, latitude, longitude, solution, generator,
    // compr-encryp, bitrate, misc.
    [[nodiscard]] int GetMountPointInfo(std::string_view sMountPoint, std::string& sInfo) const;
    // GGA goes to the caster when the mountpoint's nmea field reads as a non-zero integer, or
    // when the mountpoint is not in the table.
    [[nodiscard]] bool WantsGGA(std::string_view sMountPoint) const;
    // The caster answered the last source-table request with "200 OK" but not
    // "SOURCETABLE 200 OK": texts sent to it then carry the prefix "Ntrip-GGA: ".
    [[nodiscard]] bool GGAHeaderPrefix() const { return m_bGGAHeaderPrefix.load(); }

private:
    // With the lock held.
    [[nodiscard]] SOURCE_TABLE_READ ReadHeaderLocked(std::string_view sChunk);
    [[nodiscard]] SOURCE_TABLE_READ ReadBodyLocked(std::string_view sBody);
    // One whole line of the body, without its CR LF.
    [[nodiscard]] SOURCE_TABLE_READ TakeLineLocked();
    [[nodiscard]] SOURCE_TABLE_READ RefuseLocked(const char* pszBound);
    void ResetReaderLocked();

    mutable CriticalSectionC m_csTable;  // guards everything below
    std::vector<std::unique_ptr<SourceTableEntryT>> m_vecSourceTable;
    bool m_bActive = false;       // an exchange runs: between BeginRequest and its end
    bool m_bHeaderDone = false;
    std::string m_sHeader;        // the header kept so far (since the last chunk without "200 OK")
    size_t m_nHeaderBytes = 0;    // header bytes received, those thrown away included
    size_t m_nHeaderScanned = 0;  // bytes of m_sHeader already searched
    bool m_bHeaderOk = false;     // m_sHeader holds "200 OK"
    bool m_bSourceTableOk = false;  // m_sHeader holds "SOURCETABLE 200 OK"
    size_t m_nContentLength = 0;  // announced length of the body, 0 when none
    size_t m_nBodyBytes = 0;      // body bytes received
    size_t m_nTaken = 0;          // STR-line bytes taken, CR LF included
    size_t m_nStrLines = 0;       // STR lines read, kept or left out
    size_t m_nLeftOut = 0;        // STR lines of this table left out for their name
    std::string m_sLine;          // the body's line not yet ended; starts at a line start
    size_t m_nLineScanned = 0;    // bytes of m_sLine already searched for the closing text
    bool m_bClosingText = false;  // "ENDSOURCETABLE" came in this chunk
    std::atomic<bool> m_bGGAHeaderPrefix{false};
};
