/*
 * Turns a caster's reply, which arrives in chunks, into table entries and answers lookups on them.
 * Received text gathers in one buffer: OnSourceTableData first looks for the end of the header
 * there, then TakeLinesLocked cuts out the finished STR lines, ParseSourceLine splits each into
 * fields, and an unfinished rest waits for the next chunk. BeginRequest has to run before a new
 * request, because the entries of a finished reply stay until then. The methods ending in Locked
 * expect the caller to hold m_csTable.
 */
#include "links/NtripSourceTableC.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/StringC.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "Content-Length";
constexpr size_t kContentLengthSkip = 15;  // "Content-Length:"
// A partial line longer than this is no STR record of any caster: it is dropped rather than
// kept growing.
constexpr size_t kMaxPendingBytes = 65536;

// The fields an STR record fills, in its order behind "STR".
constexpr std::string SourceTableEntryT::* kStrFields[] = {
    &SourceTableEntryT::sMountPoint,  &SourceTableEntryT::sIdentifier,     &SourceTableEntryT::sFormat,
    &SourceTableEntryT::sFormatDetails, &SourceTableEntryT::sCarrier,      &SourceTableEntryT::sNavSystem,
    &SourceTableEntryT::sNetwork,     &SourceTableEntryT::sCountry,        &SourceTableEntryT::sLatitude,
    &SourceTableEntryT::sLongitude,   &SourceTableEntryT::sNmea,           &SourceTableEntryT::sSolution,
    &SourceTableEntryT::sGenerator,   &SourceTableEntryT::sComprEncryp,    &SourceTableEntryT::sAuthentication,
    &SourceTableEntryT::sFee,         &SourceTableEntryT::sBitrate,
};

// The order of the mountpoint details.
constexpr const std::string SourceTableEntryT::* kInfoFields[] = {
    &SourceTableEntryT::sMountPoint, &SourceTableEntryT::sIdentifier,     &SourceTableEntryT::sFormat,
    &SourceTableEntryT::sFormatDetails, &SourceTableEntryT::sAuthentication, &SourceTableEntryT::sNmea,
    &SourceTableEntryT::sFee,        &SourceTableEntryT::sCarrier,        &SourceTableEntryT::sNavSystem,
    &SourceTableEntryT::sNetwork,    &SourceTableEntryT::sCountry,        &SourceTableEntryT::sLatitude,
    &SourceTableEntryT::sLongitude,  &SourceTableEntryT::sSolution,       &SourceTableEntryT::sGenerator,
    &SourceTableEntryT::sComprEncryp, &SourceTableEntryT::sBitrate,       &SourceTableEntryT::sMisc,
};

// The leading decimal digits of a text after its blanks, as atoi reads them.
long LeadingNumber(std::string_view sText) {
    // strtol stops at the first character that is not a digit, so " 104\r\nServer: x" gives 104.
    // Text without a number gives 0.
    StringC s(std::string(sText).c_str());
    s.trim();
    return std::strtol(s.c_str(), nullptr, 10);
}

// The position of the first "STR" at a line start of a buffer that begins at a line start.
size_t FindLineStartStr(const std::string& sBuffer) {
    // The start of the buffer has no CR LF before it, so it is tested apart. Otherwise the search
    // finds the CR LF and steps over its 2 bytes: in "CAS;x\r\nSTR;A;\r\n" the match is at 5 and
    // the result 7.
    if (sBuffer.compare(0, 3, "STR") == 0) {
        return 0;
    }
    const size_t nPos = sBuffer.find("\r\nSTR");
    return nPos == std::string::npos ? nPos : nPos + kCrLf.size();
}

}  // namespace

void NtripSourceTableC::BeginRequest() {
    ScopedLockC lock(&m_csTable);
    // The GGA prefix flag is not cleared with the table; it describes the previous answer until
    // the next reply sets it.
    m_vecSourceTable.clear();
    ResetReaderLocked();
}

void NtripSourceTableC::ResetReaderLocked() {
    m_sBuffer.clear();
    m_nContentLength = 0;
    m_nTaken = 0;
    m_bHeaderDone = false;
}

bool NtripSourceTableC::OnSourceTableData(std::string_view sChunk) {
    ScopedLockC lock(&m_csTable);
    m_sBuffer.append(sChunk);
    if (!m_bHeaderDone) {
        if (m_sBuffer.find("200 OK") == std::string::npos) {
            m_sBuffer.clear();
            return false;
        }
        // Worked out again with each chunk until the header ends. The flag is atomic because
        // GGAHeaderPrefix reads it without the lock.
        m_bGGAHeaderPrefix.store(m_sBuffer.find("SOURCETABLE 200 OK") == std::string::npos);
        const size_t nEnd = m_sBuffer.find(kHeaderEnd);
        if (nEnd == std::string::npos) {
            return false;
        }
        m_bHeaderDone = true;
        m_nContentLength = 0;
        m_nTaken = 0;
        const size_t nLength = m_sBuffer.find(kContentLength);
        // The name counts only when it lies wholly inside the header, so the same text in the body
        // is not taken for a length.
        if (nLength != std::string::npos && nLength + kContentLengthSkip <= nEnd) {
            const long n = LeadingNumber(
                std::string_view(m_sBuffer).substr(nLength + kContentLengthSkip, nEnd - nLength - kContentLengthSkip));
            m_nContentLength = n > 0 ? static_cast<size_t>(n) : 0;
        }
        // Removing the header with its blank line leaves the body at a line start, where
        // FindLineStartStr accepts an STR with no CR LF before it.
        m_sBuffer.erase(0, nEnd + kHeaderEnd.size());
    }
    TakeLinesLocked();
    // Without the test for 0, a reply with no announced length would be complete at once, as 0
    // bytes are taken. Only STR lines add to m_nTaken, so a length that also covers other lines is
    // not reached and the closing text ends the table.
    const bool bComplete = (m_nContentLength != 0 && m_nTaken == m_nContentLength) ||
                           m_sBuffer.find("ENDSOURCETABLE") != std::string::npos;
    if (bComplete) {
        ResetReaderLocked();
        return true;
    }
    // Keep the text from the last line end: it may be the start of an STR line or of the
    // closing text that the next chunk completes.
    const size_t nLast = m_sBuffer.rfind(kCrLf);
    if (nLast != std::string::npos) {
        // The CR LF itself stays in the buffer, so that an STR opening the next chunk is found as
        // "\r\nSTR".
        m_sBuffer.erase(0, nLast);
    }
    if (m_sBuffer.size() > kMaxPendingBytes) {
        m_sBuffer.clear();
    }
    return false;
}

void NtripSourceTableC::TakeLinesLocked() {
    for (;;) {
        const size_t nStart = FindLineStartStr(m_sBuffer);
        if (nStart == std::string::npos) {
            return;
        }
        const size_t nEnd = m_sBuffer.find(kCrLf, nStart);
        if (nEnd == std::string::npos) {
            // The line ends in a later chunk; keep it from its start.
            m_sBuffer.erase(0, nStart);
            return;
        }
        auto pEntry = std::make_unique<SourceTableEntryT>();
        // The view points into m_sBuffer, so the fields must be copied out before the erase below.
        ParseSourceLine(std::string_view(m_sBuffer).substr(nStart, nEnd - nStart), *pEntry);
        m_vecSourceTable.push_back(std::move(pEntry));
        // Counts this line alone, while the erase also drops any lines before it:
        // "CAS;x\r\nSTR;A;\r\n" adds 6 + 2 = 8 but removes 15 bytes.
        m_nTaken += nEnd - nStart + kCrLf.size();
        m_sBuffer.erase(0, nEnd + kCrLf.size());
    }
}

void NtripSourceTableC::ParseSourceLine(std::string_view sLine, SourceTableEntryT& oEntry) {
    const size_t nFirst = sLine.find(';');
    if (nFirst == std::string_view::npos) {
        return;
    }
    std::vector<std::string_view> vPieces;
    size_t nPos = nFirst + 1;
    // A piece needs a ";" behind it; the text after the last one is left for sMisc. "STR;A;B;C"
    // gives the pieces A and B and the misc text C.
    for (;;) {
        const size_t nNext = sLine.find(';', nPos);
        if (nNext == std::string_view::npos) {
            break;
        }
        vPieces.push_back(sLine.substr(nPos, nNext - nPos));
        nPos = nNext + 1;
    }
    // A short record leaves the remaining fields as they were, and pieces beyond the 17 named
    // fields are dropped.
    for (size_t i = 0; i < std::size(kStrFields) && i < vPieces.size(); ++i) {
        oEntry.*kStrFields[i] = std::string(vPieces[i]);
    }
    oEntry.sMisc = std::string(sLine.substr(nPos));
    // GetMountPointInfo joins the fields with ",", so "1021(1),1025(1)" becomes "1021(1);1025(1)"
    // and stays one field there.
    std::replace(oEntry.sFormatDetails.begin(), oEntry.sFormatDetails.end(), ',', ';');
    std::string sFee = oEntry.sFee;
    std::transform(sFee.begin(), sFee.end(), sFee.begin(), [](unsigned char c) { return std::tolower(c); });
    // A missing or empty fee also becomes "1", since only "n" in either case gives "0".
    oEntry.sFee.assign(1, sFee == "n" ? '0' : '1');
}

bool NtripSourceTableC::FindSourceEntry(std::string_view sMountPoint, SourceTableEntryT& oEntry) const {
    ScopedLockC lock(&m_csTable);
    for (const auto& p : m_vecSourceTable) {
        if (p->sMountPoint == sMountPoint) {
            // Copied under the lock, so the caller's entry outlives a later BeginRequest. When
            // nothing matches, oEntry is left unchanged.
            oEntry = *p;
            return true;
        }
    }
    return false;
}

int NtripSourceTableC::GetMountPointList(std::string& sList) const {
    ScopedLockC lock(&m_csTable);
    sList.clear();
    for (size_t i = 0; i < m_vecSourceTable.size(); ++i) {
        if (i > 0) {
            sList += ',';
        }
        sList += m_vecSourceTable[i]->sMountPoint;
    }
    return static_cast<int>(m_vecSourceTable.size());
}

int NtripSourceTableC::GetMountPointInfo(std::string_view sMountPoint, std::string& sInfo) const {
    {
        // The lock ends with this block because FindSourceEntry takes it itself. A table emptied
        // in between gives -2. Both negative results leave sInfo as it was.
        ScopedLockC lock(&m_csTable);
        if (m_vecSourceTable.empty()) {
            return -1;
        }
    }
    SourceTableEntryT oEntry;
    if (!FindSourceEntry(sMountPoint, oEntry)) {
        return -2;
    }
    sInfo.clear();
    for (const auto pField : kInfoFields) {
        // This compares member pointers, not texts: only the first field equals kInfoFields[0], so
        // 18 fields get 17 commas even when some are empty.
        if (pField != kInfoFields[0]) {
            sInfo += ",";
        }
        sInfo += oEntry.*pField;
    }
    return 1;
}

bool NtripSourceTableC::WantsGGA(std::string_view sMountPoint) const {
    SourceTableEntryT oEntry;
    // The entry is read only when it was found. An nmea of "1" gives true; "0", an empty field or
    // plain letters read as 0 and give false.
    return !FindSourceEntry(sMountPoint, oEntry) || LeadingNumber(oEntry.sNmea) != 0;
}
