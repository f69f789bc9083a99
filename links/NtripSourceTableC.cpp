#include "links/NtripSourceTableC.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/ClientPath.h"
#include "common/StringC.h"
#include "platform/Debug.h"

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kStatusOk = "200 OK";
constexpr std::string_view kSourceTableOk = "SOURCETABLE 200 OK";
constexpr std::string_view kClosingText = "ENDSOURCETABLE";
constexpr std::string_view kContentLength = "Content-Length";
constexpr size_t kContentLengthSkip = 15;  // "Content-Length:"
constexpr size_t kCrLfBytes = 2;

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

// The first sPart in sText that ends behind its first nScanned bytes, which were searched before.
size_t FindUnscanned(std::string_view sText, std::string_view sPart, size_t nScanned) {
    const size_t nFrom = nScanned >= sPart.size() ? nScanned - (sPart.size() - 1) : 0;
    return sText.find(sPart, nFrom);
}

// Frees a text's storage, not only its contents.
void Release(std::string& s) { std::string().swap(s); }

// A mountpoint name that may go into a sentence field: not empty, printable ASCII (no control
// byte, no byte of 0x80 or above), no "$", "*" or ",".
bool IsWellFormedName(std::string_view sName) {
    return !sName.empty() && std::none_of(sName.begin(), sName.end(), [](char c) {
        return IsControlByte(c) || static_cast<unsigned char>(c) > 0x7F || c == '$' || c == '*' || c == ',';
    });
}

}  // namespace

void NtripSourceTableC::BeginRequest() {
    ScopedLockC lock(&m_csTable);
    std::vector<std::unique_ptr<SourceTableEntryT>>().swap(m_vecSourceTable);
    m_nLeftOut = 0;
    ResetReaderLocked();
    m_bActive = true;
}

void NtripSourceTableC::EndRequest() {
    ScopedLockC lock(&m_csTable);
    ResetReaderLocked();
}

void NtripSourceTableC::ResetReaderLocked() {
    m_bActive = false;
    m_bHeaderDone = false;
    Release(m_sHeader);
    m_nHeaderBytes = 0;
    m_nHeaderScanned = 0;
    m_bHeaderOk = false;
    m_bSourceTableOk = false;
    m_nContentLength = 0;
    m_nBodyBytes = 0;
    m_nTaken = 0;
    m_nStrLines = 0;
    Release(m_sLine);
    m_nLineScanned = 0;
    m_bClosingText = false;
}

SOURCE_TABLE_READ NtripSourceTableC::RefuseLocked(const char* pszBound) {
    platform::DebugPrintf("NtripSourceTableC::OnSourceTableData the reply passed its %s bound: no table\n", pszBound);
    std::vector<std::unique_ptr<SourceTableEntryT>>().swap(m_vecSourceTable);
    m_nLeftOut = 0;
    ResetReaderLocked();
    return ST_READ_REFUSED;
}

SOURCE_TABLE_READ NtripSourceTableC::OnSourceTableData(std::string_view sChunk) {
    ScopedLockC lock(&m_csTable);
    if (!m_bActive) {
        return ST_READ_MORE;
    }
    return m_bHeaderDone ? ReadBodyLocked(sChunk) : ReadHeaderLocked(sChunk);
}

// The header is searched only where it grew; a buffer without "200 OK" is thrown away, but its
// bytes count towards the header's bound.
SOURCE_TABLE_READ NtripSourceTableC::ReadHeaderLocked(std::string_view sChunk) {
    const size_t nBefore = m_sHeader.size();
    m_sHeader.append(sChunk);
    if (!m_bHeaderOk) {
        m_bHeaderOk = FindUnscanned(m_sHeader, kStatusOk, m_nHeaderScanned) != std::string::npos;
    }
    if (!m_bHeaderOk) {
        m_nHeaderBytes += sChunk.size();
        m_sHeader.clear();
        m_nHeaderScanned = 0;
        return m_nHeaderBytes > kMaxHeaderBytes ? RefuseLocked("header") : ST_READ_MORE;
    }
    if (!m_bSourceTableOk) {
        m_bSourceTableOk = FindUnscanned(m_sHeader, kSourceTableOk, m_nHeaderScanned) != std::string::npos;
    }
    m_bGGAHeaderPrefix.store(!m_bSourceTableOk);
    const size_t nEnd = FindUnscanned(m_sHeader, kHeaderEnd, m_nHeaderScanned);
    m_nHeaderScanned = m_sHeader.size();
    if (nEnd == std::string::npos) {
        m_nHeaderBytes += sChunk.size();
        return m_nHeaderBytes > kMaxHeaderBytes ? RefuseLocked("header") : ST_READ_MORE;
    }
    const size_t nBodyStart = nEnd + kHeaderEnd.size();
    m_nHeaderBytes += nBodyStart - nBefore;
    if (m_nHeaderBytes > kMaxHeaderBytes) {
        return RefuseLocked("header");
    }
    m_bHeaderDone = true;
    const std::string_view sHeader = std::string_view(m_sHeader).substr(0, nEnd);
    const size_t nLength = sHeader.find(kContentLength);
    if (nLength != std::string_view::npos && nLength + kContentLengthSkip <= nEnd) {
        const long n = LeadingNumber(sHeader.substr(nLength + kContentLengthSkip));
        m_nContentLength = n > 0 ? static_cast<size_t>(n) : 0;
    }
    const std::string sBody = m_sHeader.substr(nBodyStart);
    Release(m_sHeader);
    return ReadBodyLocked(sBody);
}

// The body is cut into lines at CR LF as it comes; a line is kept only until it ends.
SOURCE_TABLE_READ NtripSourceTableC::ReadBodyLocked(std::string_view sBody) {
    m_nBodyBytes += sBody.size();
    if (m_nBodyBytes > kMaxBodyBytes) {
        return RefuseLocked("body");
    }
    m_bClosingText = false;
    size_t nPos = 0;
    while (nPos < sBody.size()) {
        const size_t nLf = sBody.find('\n', nPos);
        const size_t nEnd = nLf == std::string_view::npos ? sBody.size() : nLf;
        m_sLine.append(sBody.substr(nPos, nEnd - nPos));
        if (m_sLine.size() > kMaxLineBytes) {
            return RefuseLocked("line");
        }
        if (nLf == std::string_view::npos) {
            break;
        }
        nPos = nLf + 1;
        if (!m_sLine.empty() && m_sLine.back() == '\r') {
            m_sLine.pop_back();
            if (TakeLineLocked() == ST_READ_REFUSED) {
                return ST_READ_REFUSED;
            }
        } else {
            m_sLine += '\n';  // a lone LF belongs to the line
        }
    }
    // The closing text may come without its CR LF.
    if (!m_bClosingText) {
        m_bClosingText = FindUnscanned(m_sLine, kClosingText, m_nLineScanned) != std::string::npos;
    }
    m_nLineScanned = m_sLine.size();
    if ((m_nContentLength != 0 && m_nTaken == m_nContentLength) || m_bClosingText) {
        ResetReaderLocked();
        return ST_READ_COMPLETE;
    }
    return ST_READ_MORE;
}

SOURCE_TABLE_READ NtripSourceTableC::TakeLineLocked() {
    if (m_sLine.compare(0, 3, "STR") == 0) {
        if (m_nStrLines++ >= kMaxEntries) {
            return RefuseLocked("entries");
        }
        // Only an entry whose name can be listed is kept; the others cost nothing past their line.
        auto pEntry = std::make_unique<SourceTableEntryT>();
        ParseSourceLine(m_sLine, *pEntry);
        if (IsWellFormedName(pEntry->sMountPoint)) {
            m_vecSourceTable.push_back(std::move(pEntry));
        } else {
            ++m_nLeftOut;
        }
        m_nTaken += m_sLine.size() + kCrLfBytes;
    } else if (!m_bClosingText) {
        m_bClosingText = FindUnscanned(m_sLine, kClosingText, m_nLineScanned) != std::string::npos;
    }
    m_sLine.clear();
    m_nLineScanned = 0;
    return ST_READ_MORE;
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
    for (const auto& p : m_vecSourceTable) {
        if (!sList.empty()) {
            sList += ',';
        }
        sList += p->sMountPoint;
    }
    if (m_nLeftOut > 0) {
        platform::DebugPrintf("NtripSourceTableC::GetMountPointList %zu mountpoint names refused: they are empty or hold "
                              "a control byte, a byte of 0x80 or above, '$', '*' or ','\n",
                              m_nLeftOut);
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
