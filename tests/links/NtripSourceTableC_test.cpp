// The source-table reader on the replies of real casters (tests/data/ntrip-caster-transcripts.txt)
// and on replies cut into chunks at every position.
#include "links/NtripSourceTableC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reply B1 of the transcripts: a CAS line and two STR lines, Content-Length 282.
const std::string kTableB1 =
    "SOURCETABLE 200 OK\r\nServer: NTRIP NtripCaster 0.1.5/1.0\r\nContent-Type: text/plain\r\nContent-Length: "
    "282\r\n\r\nCAS;localhost;12201;TestCaster;none;0;DEU;50.12;8.69;http://localhost\r\nSTR;MNT1;Test;RTCM "
    "3.0;1004(1),1006(10),1021(60),1025(60);2;GPS;TEST;DEU;50.12;8.69;1;0;sim;none;B;N;9600;protected, wants "
    "GGA\r\nSTR;OPEN0;Open;RTCM 3.0;1004(1);2;GPS;TEST;DEU;50.12;8.69;0;0;sim;none;N;N;9600;open\r\nENDSOURCETABLE\r\n";

// The comma inside the fifth field is deliberate, because the detail string that GetMountPointInfo
// builds is itself joined by commas.
const std::string kLine = "STR;MP1;Id;RTCM 3;1004(1),1005(10);2;GPS;Net;DEU;50.1;8.6;1;0;Gen;none;B;N;9600;misc";

// Splits the comma-joined list back into names and checks the returned count against them. For
// "MNT1,OPEN0" the first comma is at 4, so the second name starts at 5 and, with no further comma,
// runs to the end.
std::vector<std::string> MountPoints(const NtripSourceTableC& o) {
    std::string s;
    const int n = o.GetMountPointList(s);
    std::vector<std::string> v;
    size_t nPos = 0;
    // Without the test on n, an empty list would still give one empty name, since position 0 is
    // not past the end of an empty string.
    while (n > 0 && nPos <= s.size()) {
        const size_t nComma = s.find(',', nPos);
        v.push_back(s.substr(nPos, nComma == std::string::npos ? std::string::npos : nComma - nPos));
        if (nComma == std::string::npos) {
            break;
        }
        nPos = nComma + 1;
    }
    EXPECT_EQ(static_cast<size_t>(n), v.size());
    return v;
}

}  // namespace

TEST(NtripSourceTableC, StrLineFieldsAndDetails) {
    SourceTableEntryT o;
    NtripSourceTableC::ParseSourceLine(kLine, o);
    EXPECT_EQ(o.sMountPoint, "MP1");
    EXPECT_EQ(o.sFormatDetails, "1004(1);1005(10)");
    EXPECT_EQ(o.sNmea, "1");
    EXPECT_EQ(o.sFee, "0");
    EXPECT_EQ(o.sMisc, "misc");
    NtripSourceTableC oTable;
    oTable.BeginRequest();
    ASSERT_EQ(oTable.OnSourceTableData("SOURCETABLE 200 OK\r\n\r\n" + kLine + "\r\nENDSOURCETABLE\r\n"), ST_READ_COMPLETE);
    std::string sInfo;
    ASSERT_EQ(oTable.GetMountPointInfo("MP1", sInfo), 1);
    EXPECT_EQ(sInfo, "MP1,Id,RTCM 3,1004(1);1005(10),B,1,0,2,GPS,Net,DEU,50.1,8.6,0,Gen,none,9600,misc");
    EXPECT_EQ(oTable.GetMountPointInfo("mp1", sInfo), -2);
    SourceTableEntryT oEmpty;
    NtripSourceTableC::ParseSourceLine("STR no separator", oEmpty);
    EXPECT_EQ(oEmpty.sMountPoint, "");
    EXPECT_EQ(oEmpty.sFee, "");
}

TEST(NtripSourceTableC, ListDetailsAndGgaDecision) {
    NtripSourceTableC o;
    std::string s;
    EXPECT_EQ(o.GetMountPointList(s), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(o.GetMountPointInfo("MNT1", s), -1);
    EXPECT_TRUE(o.WantsGGA("MNT1")) << "a mountpoint not in the table gets GGA";
    o.BeginRequest();
    ASSERT_EQ(o.OnSourceTableData(kTableB1), ST_READ_COMPLETE);
    EXPECT_EQ(MountPoints(o), (std::vector<std::string>{"MNT1", "OPEN0"}));
    EXPECT_TRUE(o.WantsGGA("MNT1"));
    EXPECT_FALSE(o.WantsGGA("OPEN0"));
    EXPECT_TRUE(o.WantsGGA("OTHER"));
    EXPECT_FALSE(o.GGAHeaderPrefix());
}

TEST(NtripSourceTableC, EverySplitOfTheReplyGivesTheSameTable) {
    for (size_t nCut = 1; nCut < kTableB1.size(); ++nCut) {
        NtripSourceTableC o;
        o.BeginRequest();
        const bool bFirst = o.OnSourceTableData(kTableB1.substr(0, nCut)) == ST_READ_COMPLETE;
        const bool bSecond = o.OnSourceTableData(kTableB1.substr(nCut)) == ST_READ_COMPLETE;
        const bool bCutInStatus = nCut > std::string("SOURCETABLE ").size() && nCut < std::string("SOURCETABLE 200 OK").size();
        if (bCutInStatus) {
            // A reply split inside its "200 OK" is thrown away: the request runs into its time-out.
            EXPECT_FALSE(bFirst || bSecond) << "cut at " << nCut;
            EXPECT_TRUE(MountPoints(o).empty());
            continue;
        }
        EXPECT_TRUE(bFirst != bSecond) << "cut at " << nCut;
        EXPECT_EQ(o.GGAHeaderPrefix(), nCut <= std::string("SOURCETABLE ").size()) << "cut at " << nCut;
        EXPECT_EQ(MountPoints(o), (std::vector<std::string>{"MNT1", "OPEN0"})) << "cut at " << nCut;
        std::string sInfo;
        ASSERT_EQ(o.GetMountPointInfo("MNT1", sInfo), 1) << "cut at " << nCut;
        EXPECT_NE(sInfo.find("protected, wants GGA"), std::string::npos) << "cut at " << nCut;
    }
}

TEST(NtripSourceTableC, ContentLengthEndsTheTableWithoutClosingLine) {
    const std::string sBody = kLine + "\r\n";
    NtripSourceTableC o;
    o.BeginRequest();
    EXPECT_EQ(o.OnSourceTableData("SOURCETABLE 200 OK\r\nContent-Length: " + std::to_string(sBody.size() + 2) +
                                  "\r\n\r\n" + sBody),
              ST_READ_MORE);
    EXPECT_EQ(o.OnSourceTableData("STR;MP2;\r\n"), ST_READ_MORE);
    // A new request resets a stale Content-Length: the next table ends on its own length.
    o.BeginRequest();
    EXPECT_EQ(o.OnSourceTableData("SOURCETABLE 200 OK\r\nContent-Length: " + std::to_string(sBody.size()) +
                                  "\r\n\r\n" + sBody),
              ST_READ_COMPLETE);
    EXPECT_EQ(MountPoints(o), (std::vector<std::string>{"MP1"}));
}

TEST(NtripSourceTableC, StrCountsOnlyAtALineStart) {
    NtripSourceTableC o;
    o.BeginRequest();
    ASSERT_EQ(o.OnSourceTableData("SOURCETABLE 200 OK\r\n\r\nCAS;STR-caster;2101;X;none;0;DEU;1;2;none\r\n"
                                  "NET;NSTR;Op;B;N;none;none;none;none\r\n" +
                                  kLine + "\r\nENDSOURCETABLE\r\n"),
              ST_READ_COMPLETE);
    EXPECT_EQ(MountPoints(o), (std::vector<std::string>{"MP1"}));
}

TEST(NtripSourceTableC, BareOkReplySetsTheGgaPrefix) {
    NtripSourceTableC o;
    o.BeginRequest();
    ASSERT_EQ(o.OnSourceTableData("HTTP/1.1 200 OK\r\n\r\n" + kLine + "\r\nENDSOURCETABLE\r\n"), ST_READ_COMPLETE);
    EXPECT_TRUE(o.GGAHeaderPrefix());
    o.BeginRequest();
    EXPECT_EQ(o.OnSourceTableData("HTTP/1.1 404 Not Found\r\n\r\n"), ST_READ_MORE);
    EXPECT_TRUE(MountPoints(o).empty());
}

namespace {

// Feeds a reply in receives of the TCP client's size; the result of the last chunk, or of the
// first that was not ST_READ_MORE.
SOURCE_TABLE_READ Feed(NtripSourceTableC& o, const std::string& sReply) {
    constexpr size_t kReceive = 2046;
    SOURCE_TABLE_READ e = ST_READ_MORE;
    for (size_t nPos = 0; nPos < sReply.size() && e == ST_READ_MORE; nPos += kReceive) {
        e = o.OnSourceTableData(std::string_view(sReply).substr(nPos, kReceive));
    }
    return e;
}

// sText repeated up to exactly nBytes (the last copy cut).
std::string Filled(const std::string& sText, size_t nBytes) {
    std::string s;
    while (s.size() < nBytes) {
        s += sText;
    }
    s.resize(nBytes);
    return s;
}

}  // namespace

// Each bound of a reply holds at its edge, and one byte or entry more refuses the reply: the
// table is emptied and the rest of the exchange counts for nothing.
TEST(NtripSourceTableC, EachBoundHoldsAtItsEdgeAndOneMoreRefusesTheReply) {
    const std::string kStatus = "SOURCETABLE 200 OK\r\n";
    const std::string kClose = "ENDSOURCETABLE\r\n";
    const auto header = [&](size_t nBytes) {  // a header of nBytes, its blank line included
        return kStatus + Filled("X-Header: value\r\n", nBytes - kStatus.size() - 4) + "\r\n\r\n";
    };
    const auto entries = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            s += "STR;M" + std::to_string(i) + ";\r\n";
        }
        return s;
    };
    const std::string sEntry = "STR;MP1;" + std::string(8, 'x') + "\r\n";
    const auto body = [&](size_t nBytes) {  // an entry, CAS lines and the closing line, nBytes in all
        const std::string s = Filled("CAS;" + std::string(994, 'c') + "\r\n", nBytes - sEntry.size() - kClose.size() - 2);
        return sEntry + s + "\r\n" + kClose;
    };
    const struct {
        const char* pszName;
        std::string sReply;
        SOURCE_TABLE_READ eResult;
    } aCases[] = {
        {"header at its bound", header(NtripSourceTableC::kMaxHeaderBytes) + sEntry + kClose, ST_READ_COMPLETE},
        {"header one byte over", header(NtripSourceTableC::kMaxHeaderBytes + 1) + sEntry + kClose, ST_READ_REFUSED},
        {"status-less bytes at the bound", Filled("garbage ", NtripSourceTableC::kMaxHeaderBytes), ST_READ_MORE},
        {"status-less bytes one over", Filled("garbage ", NtripSourceTableC::kMaxHeaderBytes + 1), ST_READ_REFUSED},
        {"entries at their bound", kStatus + "\r\n" + entries(NtripSourceTableC::kMaxEntries) + kClose, ST_READ_COMPLETE},
        {"one entry over", kStatus + "\r\n" + entries(NtripSourceTableC::kMaxEntries + 1) + kClose, ST_READ_REFUSED},
        {"line at its bound", kStatus + "\r\nSTR;MP1;" + std::string(NtripSourceTableC::kMaxLineBytes - 9, 'l') + "\r\n" + kClose,
         ST_READ_COMPLETE},
        {"line one byte over", kStatus + "\r\nSTR;MP1;" + std::string(NtripSourceTableC::kMaxLineBytes - 8, 'l') + "\r\n" + kClose,
         ST_READ_REFUSED},
        {"body at its bound", kStatus + "\r\n" + body(NtripSourceTableC::kMaxBodyBytes), ST_READ_COMPLETE},
        {"body one byte over", kStatus + "\r\n" + body(NtripSourceTableC::kMaxBodyBytes + 1), ST_READ_REFUSED},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        NtripSourceTableC o;
        o.BeginRequest();
        EXPECT_EQ(Feed(o, c.sReply), c.eResult);
        std::string sList;
        if (c.eResult == ST_READ_REFUSED) {
            EXPECT_EQ(o.GetMountPointList(sList), 0);
            EXPECT_EQ(o.GetMountPointInfo("MP1", sList), -1) << "no entry is kept";
            // What the caster sends after the refusal counts for nothing.
            EXPECT_EQ(o.OnSourceTableData(kStatus + "\r\n" + sEntry + kClose), ST_READ_MORE);
            EXPECT_EQ(o.GetMountPointInfo("MP1", sList), -1);
        } else if (c.eResult == ST_READ_COMPLETE) {
            EXPECT_GE(o.GetMountPointList(sList), 1);
        }
    }
}

// Only entries with a well-formed name are kept: not empty, printable ASCII, no "$", "*" or ",".
// The others are neither listed nor found, and the STR lines left out still count towards the
// Content-Length that ends the table.
TEST(NtripSourceTableC, OnlyEntriesWithAWellFormedNameAreKept) {
    const char* const apszLeftOut[] = {"X\x01", "A$B", "C*D", "E,F", "L\nF", "\x7F", "MP\xC3\xA4", "\x80", "\xFF", ""};
    std::string sBody = "STR;MP1;a\r\n";
    for (const char* psz : apszLeftOut) {
        sBody += "STR;" + std::string(psz) + ";a\r\n";
    }
    sBody += "STR\r\nSTR;~ok-2_/.;a\r\n";
    NtripSourceTableC o;
    o.BeginRequest();
    ASSERT_EQ(o.OnSourceTableData("SOURCETABLE 200 OK\r\nContent-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" +
                                  sBody),
              ST_READ_COMPLETE);
    EXPECT_EQ(MountPoints(o), (std::vector<std::string>{"MP1", "~ok-2_/."}));
    std::string sInfo;
    for (const char* psz : apszLeftOut) {
        EXPECT_EQ(o.GetMountPointInfo(psz, sInfo), -2) << psz;
    }
    EXPECT_EQ(o.GetMountPointInfo("MP1", sInfo), 1);
}
