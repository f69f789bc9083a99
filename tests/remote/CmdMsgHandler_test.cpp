/*
 * Calls CmdMsgHandler's parser, table lookup, port mapping and by-type functions directly, without
 * going through HandleMsg, and checks how secrets are masked in sentences meant for the log. The
 * handler is one instance per process and Row reaches into its shared table, so a function bound
 * by a test stays bound until something replaces it. Functions bound here report back through
 * HandlerLogC or the two output variables. The port test expects no Bluetooth source at its start,
 * so it must run before anything else in the process initialises BTComm.
 */
#include "remote/CmdMsgHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "remote/BTComm.h"
#include "remote/ProtocolCodes.h"
#include "remote/SentenceLogText.h"
#include "remote/UARTComm.h"

namespace {

using remotetest::HandlerLogC;
using remotetest::Row;

std::vector<std::string> Texts(const std::vector<StringC>& v) {
    std::vector<std::string> vOut;
    for (const StringC& s : v) {
        vOut.push_back(s.str());
    }
    return vOut;
}

// ParseMsg cuts the text at the first "*" after the opening character and does not verify the
// checksum: "$PQDUR,ACK*00" passes although 27 would be right. An empty field in the middle is
// kept but an empty last one is dropped, so "KEY,,1," gives "" and "1", while "POS," has no fields
// left and fails. Q and S need at least one field; R does not.
TEST(CmdMsgHandler, ParseMsgSplitsLetterTypeAndFields) {
    struct CaseT {
        const char* pszText;
        bool bOk;
        char cLetter;
        const char* pszType;
        std::vector<std::string> vFields;
    };
    const CaseT aCases[] = {
        {"$PQDUQ,POS,0,200*23\r\n", true, 'Q', "POS", {"0", "200"}},
        {"$PQDUS,KEY,,1,*00\r\n", true, 'S', "KEY", {"", "1"}},
        {"$PQDUR,ACK*00\r\n", true, 'R', "ACK", {}},
        {"$PQDUQ,POS,1*ab*cd", true, 'Q', "POS", {"1"}},
        {"*PQDUQ,POS,1", true, 'Q', "POS", {"1"}},
        {"$PQDUQ,POS*21\r\n", false, 'Q', "POS", {}},
        {"$PQDUS,POS,*21\r\n", false, 'S', "POS", {}},
        {"$PQDUQ*21\r\n", false, 0, "", {}},
        {"abc", false, 0, "", {}},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszText);
        char cLetter = 0;
        std::string sType;
        std::vector<StringC> vFields;
        EXPECT_EQ(CmdMsgHandler::ParseMsg(c.pszText, cLetter, sType, vFields), c.bOk);
        // The type is compared on failure too: a sentence without fields is refused, yet its
        // acknowledgement still names the type, so ParseMsg must fill it in before it gives up.
        EXPECT_EQ(sType, c.pszType);
        if (c.bOk) {
            EXPECT_EQ(cLetter, c.cLetter);
            EXPECT_EQ(Texts(vFields), c.vFields);
        }
    }
}

TEST(CmdMsgHandler, TableHoldsEveryTypeOnceWithItsIdAndBoardLog) {
    std::set<std::string> setTypes;
    std::set<uint32_t> setIds;
    for (const CmdEntryT& e : CmdMsgHandler::s_CmdTable) {
        EXPECT_TRUE(setTypes.insert(e.pszType).second) << e.pszType;
        EXPECT_TRUE(setIds.insert(e.nId).second) << e.nId;
        // A row without a board log holds an empty string, not null, so the name can be read
        // without a check.
        ASSERT_NE(e.pszBoardLog, nullptr);
    }
    std::set<uint32_t> setExpected;
    // Ids run from 1 to 60 with gaps at 43 to 46 and at 58, which leaves 60 - 5 = 55 rows.
    for (uint32_t n = 1; n <= 60; ++n) {
        if ((n < 43 || n > 46) && n != 58) {
            setExpected.insert(n);
        }
    }
    EXPECT_EQ(setIds, setExpected);
    EXPECT_EQ(setTypes.size(), 55u);

    const std::pair<const char*, const char*> aLogs[] = {
        {"POS", "bestposa"}, {"TPV", "bestposa"}, {"GGA", "GPGGA"}, {"GGALONG", "GPGGALONG"},
        {"ZDA", "GPZDA"},    {"RMB", "GPRMB"},    {"DOP", "psrdopa"}, {"RTP", "refstationinfoa"},
        {"RTD", "bestposa"}, {"LOG", ""},         {"TRR", ""},
    };
    for (const auto& [pszType, pszLog] : aLogs) {
        const CmdEntryT* p = CmdMsgHandler::findCmdByType(pszType);
        ASSERT_NE(p, nullptr) << pszType;
        EXPECT_STREQ(p->pszBoardLog, pszLog) << pszType;
    }
    EXPECT_EQ(CmdMsgHandler::findCmdByType("RTP")->nId, 54u);
    // Both pointers lead into the same table, so this compares row positions: RTP must stand
    // before RTD.
    EXPECT_LT(CmdMsgHandler::findCmdByType("RTP"), CmdMsgHandler::findCmdByType("RTD"));
    EXPECT_EQ(CmdMsgHandler::findCmdByType("CTM")->nId, 60u);
    // The lookup wants the exact type: other case, extra letters, empty text and null all find
    // nothing.
    EXPECT_EQ(CmdMsgHandler::findCmdByType("pos"), nullptr);
    EXPECT_EQ(CmdMsgHandler::findCmdByType("POSX"), nullptr);
    EXPECT_EQ(CmdMsgHandler::findCmdByType(""), nullptr);
    EXPECT_EQ(CmdMsgHandler::findCmdByType(nullptr), nullptr);
}

// Init registers each link's source, and from then on the mapping works both ways. A pointer that
// matches no registered source, null included, gives PORT_SOURCE, while an unknown code gives
// null.
TEST(CmdMsgHandler, PortIdsMapTheRegisteredSources) {
    druvtest::TempDeviceRoot oRoot;
    CmdMsgHandler* p = CmdMsgHandler::getInstance();
    EXPECT_EQ(p->getPortById(PORT_BT), nullptr);
    BTComm* pBT = BTComm::getInstance();
    UARTComm* pUART = UARTComm::getInstance();
    ASSERT_TRUE(pBT->Init());
    ASSERT_TRUE(pUART->Init());
    int nNtrip = 0;
    // The NTRIP link is only compared by address here, so a plain int can serve as one.
    p->setNtripLink(&nNtrip);
    void* pBTSource = remotetest::Source(pBT);
    void* pUARTSource = remotetest::Source(pUART);

    EXPECT_EQ(p->getPortId(pBTSource), PORT_BT);
    EXPECT_EQ(p->getPortId(pUARTSource), PORT_UART);
    EXPECT_EQ(p->getPortId(&nNtrip), PORT_NTRIP);
    EXPECT_EQ(p->getPortId(nullptr), PORT_SOURCE);
    EXPECT_EQ(p->getPortId(p), PORT_SOURCE);
    EXPECT_EQ(p->getPortById(PORT_BT), pBTSource);
    EXPECT_EQ(p->getPortById(PORT_UART), pUARTSource);
    EXPECT_EQ(p->getPortById(PORT_NTRIP), &nNtrip);
    for (int nCode : {0, 2, 4, 101, 255}) {
        EXPECT_EQ(p->getPortById(nCode), nullptr) << nCode;
    }
}

int s_nOutputResult = 0;
std::string s_sOutputData;
int TestOutput(CmdMsgHandler*, const char* pData, int nLength) {
    // Copies by length because the test data has a NUL as its second byte; reading it as a C
    // string would keep one byte of three.
    s_sOutputData.assign(pData, static_cast<size_t>(nLength));
    return s_nOutputResult;
}

// Returns 0 when there is nothing to send (null type, null data or zero length) and 1 when sending
// is impossible or fails. The output function's own code is not passed on: its -1 comes back as 1.
TEST(CmdMsgHandler, OutputByTypeRunsTheRowsOutputFunction) {
    CmdMsgHandler* p = CmdMsgHandler::getInstance();
    const char acData[] = {'\x01', '\0', '\x02'};
    EXPECT_EQ(p->outputByType(nullptr, acData, 3), 0);
    EXPECT_EQ(p->outputByType("LOG", nullptr, 3), 0);
    EXPECT_EQ(p->outputByType("LOG", acData, 0), 0);
    EXPECT_EQ(p->outputByType("NOPE", acData, 3), 1);
    Row("LOG").pfnOutput = nullptr;
    EXPECT_EQ(p->outputByType("LOG", acData, 3), 1);  // no output function bound
    Row("RAW").pfnOutput = TestOutput;
    s_nOutputResult = 0;
    EXPECT_EQ(p->outputByType("RAW", acData, 3), 0);
    EXPECT_EQ(s_sOutputData, std::string(acData, 3));
    s_nOutputResult = -1;
    EXPECT_EQ(p->outputByType("RAW", acData, 3), 1);
}

int ChangeTask(CmdMsgHandler*, CmdTaskT* pTask) {
    // Logged before the rate is changed, so the log shows the 4 the query received and not the 999
    // it wrote.
    HandlerLogC::Get().Add(*pTask);
    pTask->nRate = 999;
    return 0;
}

// The result says whether a query was run, not what it returned: ChangeTask returns 0 and
// runTaskQuery gives 1. A row without a query and an id without a row both give 0.
TEST(CmdMsgHandler, RunTaskQueryRunsTheQueryOfTheTasksRowOnACopy) {
    CmdMsgHandler* p = CmdMsgHandler::getInstance();
    CmdTaskT oTask;
    oTask.nId = 35;  // DEL: a setting only
    oTask.sType = "DEL";
    EXPECT_EQ(p->runTaskQuery(oTask), 0);
    oTask.nId = 58;  // not in the table
    EXPECT_EQ(p->runTaskQuery(oTask), 0);
    Row("DOP").pfnQuery = ChangeTask;
    oTask.nId = 18;
    oTask.sType = "DOP";
    oTask.nRate = 4;
    EXPECT_EQ(p->runTaskQuery(oTask), 1);
    EXPECT_EQ(oTask.nRate, 4);
    const auto vSeen = HandlerLogC::Get().Take();
    ASSERT_EQ(vSeen.size(), 1u);
    EXPECT_EQ(vSeen[0].sType, "DOP");
    EXPECT_EQ(vSeen[0].nRate, 4);
}

// Counting the kind as field 0, kind 101 has its secrets in fields 4 and 5 and kind 102 in field
// 5. An unclear kind gets both masks, which is why " 102" loses MOUNT as well. When a 102 sentence
// has too many fields, everything from field 5 on is masked, so s3, cr, et and user all go.
TEST(SentenceLogText, SecretsOfNetSettingsAreMasked) {
    // The mask is four stars whatever it replaces, so it gives away neither the length of a secret
    // nor that it was empty. In "*****18" the fifth star belongs to the checksum. A capital Q
    // leaves the sentence as it is, but "$PQDUq" is masked.
    const std::pair<const char*, const char*> aCases[] = {
        {"$PQDUS,NET,101,gsm,1,x,1234,87654321,cmnet*61\r\n", "$PQDUS,NET,101,gsm,1,x,****,****,cmnet*61\r\n"},
        {"$PQDUS,NET,101,gsm,1,x,1234*18\r\n", "$PQDUS,NET,101,gsm,1,x,*****18\r\n"},
        {"$PQDUS,NET,101,gsm,1,x,,*00\r\n", "$PQDUS,NET,101,gsm,1,x,****,*****00\r\n"},
        {"$PQDUS,NET,102,x,2,x,MOUNT,s3cret,user*01\r\n", "$PQDUS,NET,102,x,2,x,MOUNT,****,user*01\r\n"},
        {"$PQDUR,NET,102,x,1,x,MOUNT,pw*79\r\n", "$PQDUR,NET,102,x,1,x,MOUNT,*****79\r\n"},
        {"$PQDUS,NET,102,x,1,x,MOUNT,pw", "$PQDUS,NET,102,x,1,x,MOUNT,****"},
        {"$PQDUS,NET,103,a,b,c,d,e,f*00\r\n", "$PQDUS,NET,103,a,b,c,d,e,f*00\r\n"},
        {"$PQDUQ,NET,101,a,b,c,d,e,f*00\r\n", "$PQDUQ,NET,101,a,b,c,d,e,f*00\r\n"},
        {"$PQDUS,NET,101", "$PQDUS,NET,101"},
        {"$PQDUQ,POS,0,200*23\r\n", "$PQDUQ,POS,0,200*23\r\n"},
        // A "*" in a secret is part of it; only "*hh" before the line end is the checksum.
        {"$PQDUS,NET,102,x,2,x,MOUNT,pa*ssword-secret,user*01\r\n", "$PQDUS,NET,102,x,2,x,MOUNT,****,user*01\r\n"},
        {"$PQDUS,NET,101,gsm,1,x,12*34,8765*4321,cmnet*61\r\n", "$PQDUS,NET,101,gsm,1,x,****,****,cmnet*61\r\n"},
        {"$PQDUS,NET,102,x,1,x,MOUNT,pw*zz\r\n", "$PQDUS,NET,102,x,1,x,MOUNT,****\r\n"},
        // Any case of head, letter and type.
        {"$PQDUs,NET,102,x,2,x,MOUNT,s3cret,user*01\r\n", "$PQDUs,NET,102,x,2,x,MOUNT,****,user*01\r\n"},
        {"$pqdus,net,101,gsm,1,x,1234,87654321,cmnet*61\r\n", "$pqdus,net,101,gsm,1,x,****,****,cmnet*61\r\n"},
        {"$PQDUq,NET,101,gsm,1,x,1234,87654321,cmnet*61\r\n", "$PQDUq,NET,101,gsm,1,x,****,****,cmnet*61\r\n"},
        // A kind that is not exactly 101 or 102 may be either.
        {"$PQDUS,NET,101x,gsm,1,x,1234,87654321,cmnet*61\r\n", "$PQDUS,NET,101x,gsm,1,x,****,****,cmnet*61\r\n"},
        {"$PQDUS,NET, 102,x,2,x,MOUNT,s3cret,user*01\r\n", "$PQDUS,NET, 102,x,2,x,****,****,user*01\r\n"},
        // More fields than the kind has: a secret held a ",".
        {"$PQDUS,NET,102,x,2,x,MOUNT,s3,cr,et,user*01\r\n", "$PQDUS,NET,102,x,2,x,MOUNT,****,****,****,*****01\r\n"},
        // Pieces and runs of received bytes that no framer reads as one sentence.
        {"junk$PQDUS,NET,102,x,2,x,MOUNT,s3cret", "junk$PQDUS,NET,102,x,2,x,MOUNT,****"},
        {"$PQDUS,NET,102,x,2,x,M,one*01\r\n$PQDUQ,POS,0,200*23\r\n$PQDUS,NET,101,g,1,x,11,22,apn*00\r\n",
         "$PQDUS,NET,102,x,2,x,M,*****01\r\n$PQDUQ,POS,0,200*23\r\n$PQDUS,NET,101,g,1,x,****,****,apn*00\r\n"},
        {"$PQDUS,NET,102,x,2,x,M,a$PQDUb,user*01\r\n", "$PQDUS,NET,102,x,2,x,M,****,user*01\r\n"},
    };
    for (const auto& [pszIn, pszOut] : aCases) {
        EXPECT_EQ(MaskSentenceSecrets(pszIn), pszOut) << pszIn;
    }
    // Line ends and NUL inside a secret belong to it: the sentence runs to the line end before
    // the next "$PQDU" or at the end of the text.
    for (const std::string& sInside : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string(1, '\0'),
                                      std::string("\r\r\n\n")}) {
        const std::string sSecret = "sec" + sInside + "ret";
        // The secret is tried in the middle, twice in a row, last before a checksum with another
        // sentence following, and last in the text with no line end at all. If the sentence were
        // ended at the first CR or LF, "ret" would be left readable after the mask.
        const struct {
            std::string sIn;
            std::string sOut;
        } aInside[] = {
            {"$PQDUS,NET,102,,2,,MNT1," + sSecret + ",user*01\r\n", "$PQDUS,NET,102,,2,,MNT1,****,user*01\r\n"},
            {"$PQDUS,NET,101,gsm,1,x," + sSecret + "," + sSecret + ",apn*01\r\n",
             "$PQDUS,NET,101,gsm,1,x,****,****,apn*01\r\n"},
            {"$PQDUS,NET,102,,2,,MNT1," + sSecret + "*01\r\n$PQDUQ,POS,0,200*23\r\n",
             "$PQDUS,NET,102,,2,,MNT1,*****01\r\n$PQDUQ,POS,0,200*23\r\n"},
            {"$PQDUS,NET,102,,2,,MNT1," + sSecret, "$PQDUS,NET,102,,2,,MNT1,****"},
        };
        for (const auto& c : aInside) {
            EXPECT_EQ(MaskSentenceSecrets(c.sIn), c.sOut) << c.sIn;
        }
    }
}

}  // namespace
