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
// Threads: the reader runs on the TCP receive thread, BeginRequest and the list on the NTRIP
// worker, the details on the command consumer thread. The table and the reader's state are
// guarded by one lock, never held across a call out of this class.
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
struct SourceTableEntryT {
    std::string sMountPoint, sIdentifier, sFormat, sFormatDetails, sCarrier, sNavSystem, sNetwork,
        sCountry, sLatitude, sLongitude, sNmea, sSolution, sGenerator, sComprEncryp,
        sAuthentication, sFee, sBitrate, sMisc;
};

class NtripSourceTableC {
public:
    NtripSourceTableC() = default;
    NtripSourceTableC(const NtripSourceTableC&) = delete;
    NtripSourceTableC& operator=(const NtripSourceTableC&) = delete;

    // Before a source-table request is sent: deletes every entry and resets the reader, so
    // nothing of an unfinished earlier reply (its Content-Length, its header state) remains.
    void BeginRequest();
    // Reads one received chunk of the reply. Returns true when the table is complete: the STR
    // bytes (each line with its CR LF) reached the announced Content-Length, or
    // "ENDSOURCETABLE" came. "STR" counts only at a line start, and a line or the closing text
    // split across chunks is completed by the next chunk.
    [[nodiscard]] bool OnSourceTableData(std::string_view sChunk);
    // Fills oEntry from one STR line; a line without ";" leaves every field empty.
    static void ParseSourceLine(std::string_view sLine, SourceTableEntryT& oEntry);
    // A copy of the first entry whose mountpoint equals the text exactly; false for none.
    [[nodiscard]] bool FindSourceEntry(std::string_view sMountPoint, SourceTableEntryT& oEntry) const;
    // Every mountpoint joined by ","; returns the number of entries.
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
    // Takes the STR lines off the front of the buffer; with the lock held.
    void TakeLinesLocked();
    void ResetReaderLocked();

    mutable CriticalSectionC m_csTable;  // guards everything below
    std::vector<std::unique_ptr<SourceTableEntryT>> m_vecSourceTable;
    std::string m_sBuffer;        // received text not yet taken; starts at a line start
    size_t m_nContentLength = 0;  // announced length of the body, 0 when none
    size_t m_nTaken = 0;          // STR-line bytes taken, CR LF included
    bool m_bHeaderDone = false;
    std::atomic<bool> m_bGGAHeaderPrefix{false};
};
