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

const std::string kLine = "STR;MP1;Id;RTCM 3;1004(1),1005(10);2;GPS;Net;DEU;50.1;8.6;1;0;Gen;none;B;N;9600;misc";

std::vector<std::string> MountPoints(const NtripSourceTableC& o) {
    std::string s;
    const int n = o.GetMountPointList(s);
    std::vector<std::string> v;
    size_t nPos = 0;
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
