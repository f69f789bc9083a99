// The correction-link handlers on a client link: NET, PRT, CTL, DCT, DCF and CTM sentences
// through the command queue, answers compared byte for byte, the settings read back from the
// store. The GSM dial-up is not there, so a connect or source-table job fails its dial at once.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "NtripFixture.h"
#include "common/ProtocolText.h"
#include "links/NtripCommC.h"
#include "links/NtripHandlerC.h"
#include "links/NtripSourceTableC.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "store/CoordTransConfigC.h"
#include "store/PortConfigC.h"

using druvtest::TcpPeerC;
using taskstest::Ack;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// One STR entry, for mountpoint MP1. The first 0 after the two coordinates is the field that tells
// whether the caster wants a GGA from its clients.
const std::string kTable =
    "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    "STR;MP1;Test;RTCM 3.2;1004(1);2;GPS;NET;DEU;50.00;8.00;0;0;sim;none;B;N;9600;x\r\n"
    "ENDSOURCETABLE\r\n";

// Plays both ends of the link: a cable and a Bluetooth client send sentences, and a scripted
// caster on the loopback answers what the unit asks of it. Stream() and FetchTable() drive
// NtripCommC directly, while CtlConnect() takes the way through the command queue and its connect
// job. m_pPeer is the caster's end of the latest connection; a new Accept() replaces it.
class LinkHandlers : public ntriptest::NtripFixture {
protected:
    void SetUp() override {
        NtripFixture::SetUp();
        // A skip inside the base SetUp() returns from that function alone, so it has to be asked
        // for here before the links are started.
        if (IsSkipped()) {
            return;
        }
        StartLinks();
        // Drops the device calls of the start-up, so GsmOffs() counts what the test itself caused.
        platform::ClearDeviceCalls("WMC1:");
    }
    // A reference into the live configuration: tests set values through it without a sentence, and
    // read back what a sentence stored.
    NetConfigC& Net(int nMode) { return ConfigDatabaseC::getInstance()->getWorkModeConfig(nMode).getNetConfig(); }
    RtkConfigC& Rtk(int nMode) { return ConfigDatabaseC::getInstance()->getWorkModeConfig(nMode).getRtkConfig(); }
    void SetWorkMode(int nMode) { ConfigDatabaseC::getInstance()->getGeneralConfig().setWorkMode(nMode); }
    // The GSM module switch-offs asked of "WMC1:" since the last call.
    size_t GsmOffs() {
        // Counting also clears the record, so a second call returns just the switch-offs that came
        // after the first.
        size_t n = 0;
        for (const platform::DeviceCallT& o : platform::DeviceCalls("WMC1:")) {
            n += o.nCode == platform::kModuleGsmOff ? 1 : 0;
        }
        platform::ClearDeviceCalls("WMC1:");
        return n;
    }
    // Logs the link in at a scripted caster and lets one chunk of corrections flow. The
    // mountpoint's source-table entry wants no GGA.
    void Stream() {
        // Uses a connection of its own; the login below opens a second one. The table has to be
        // there first, since the login's mountpoint is looked up in it for the GGA question.
        FetchTable();
        ASSERT_TRUE(OpenLink(m_oCaster.Port()));
        m_pPeer = m_oCaster.Accept();
        ASSERT_NE(m_pPeer, nullptr);
        // Client_Authorize() waits for the caster's reply, which this thread has to send. Begin()
        // therefore runs it aside, and Join() waits for it once the reply is out.
        Begin([] { (void)NtripCommC::GetInstance()->Client_Authorize("MP1", "user", "pass"); });
        (void)m_pPeer->ReadUntil("\r\n\r\n", 5000);
        ASSERT_TRUE(m_pPeer->Send("ICY 200 OK\r\n"));
        ASSERT_TRUE(Join());
        // 0xD3 is the first byte of an RTCM 3 frame. Three bytes are no complete frame, yet they
        // are enough to make the data count as flowing.
        ASSERT_TRUE(m_pPeer->Send("\xD3\x01\x02"));
        ASSERT_TRUE(druvtest::WaitUntil([] { return NtripCommC::GetInstance()->IsDataFlowing(); }));
    }
    // Fetches kTable from a scripted caster.
    void FetchTable() {
        ASSERT_TRUE(OpenLink(m_oCaster.Port()));
        m_pPeer = m_oCaster.Accept();
        ASSERT_NE(m_pPeer, nullptr);
        Begin([] { (void)NtripCommC::GetInstance()->Client_GetSourceTable(); });
        (void)m_pPeer->ReadUntil("\r\n\r\n", 5000);
        ASSERT_TRUE(m_pPeer->Send(kTable));
        ASSERT_TRUE(Join());
    }

    // A CTL connect from the cable client; bJob: a connect job logs in at the scripted caster,
    // which lets one chunk of corrections flow. The client's answer.
    std::string CtlConnect(bool bJob) {
        // Without a job the ACK is already in this answer. With one it comes after the login, so
        // the text received later is appended; joining both also shows an ACK sent twice.
        std::string sAnswer = Exchange(LINK_UART, Sentence("PQDUS,CTL,128,1"), 200);
        if (!bJob) {
            return sAnswer;
        }
        m_pPeer = AcceptAdvancing(m_oCaster);
        // The returned text equals no ACK, so the caller's comparison fails with a readable
        // reason.
        if (m_pPeer == nullptr) {
            return "no connection";
        }
        (void)m_pPeer->ReadUntil("\r\n\r\n", 5000);
        (void)m_pPeer->Send("ICY 200 OK\r\n");
        (void)druvtest::WaitUntil([] { return NtripCommC::GetInstance()->IsStreaming(); });
        (void)m_pPeer->Send("\xD3\x01\x02");
        (void)druvtest::WaitUntil([] { return NtripCommC::GetInstance()->IsDataFlowing(); });
        Advance(200);
        return sAnswer + Received(LINK_UART);
    }

    druvtest::LoopbackServerC m_oCaster;
    std::unique_ptr<TcpPeerC> m_pPeer;
};

TEST_F(LinkHandlers, NetSettingStoresTheGsmSettingsAndRefusesAnApnThatCouldCarryACommand) {
    SetWorkMode(1);
    struct CaseT {
        const char* pszBody;
        int nAck;
        const char* pszApn;  // stored afterwards
    };
    const std::string sLongApn(101, 'a');
    // The rows build on each other: the first stores an APN, the second clears it with an empty
    // field, and each refused row after that must leave it empty. Quotes, semicolons and blanks
    // are refused because the APN ends up inside a quoted modem command, where they could close
    // the text and add another command.
    const CaseT aCases[] = {
        {"PQDUS,NET,101,gsm,1,x,1234,5678,internet.example-1", 0, "internet.example-1"},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,,", 0, ""},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,web\";+CGDCONT=1", 12, ""},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,web;H", 12, ""},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,it's", 12, ""},
        {"PQDUS,NET,101,gsm,1,x,1234,5678,apn name", 12, ""},
        {"PQDUS,NET,101,gsm,0,x,1234,5678,web", 12, ""},
        {"PQDUS,NET,101,gsm,1,x,1234,5678", 12, ""},
        {"PQDUS,NET,101,gsm", 12, ""},
        {"PQDUS,NET,105,gsm,1,x,1234,5678,web", 12, ""},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszBody);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody)), Ack("NET", c.nAck));
        EXPECT_EQ(Net(1).getAPN(), c.pszApn);
    }
    // The longest APN is 100 characters: 101 are refused here, and the same text without its first
    // character is stored by the next line.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,NET,101,gsm,1,x,1234,5678," + sLongApn)), Ack("NET", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,NET,101,gsm,1,x,1234,5678," + sLongApn.substr(1))), Ack("NET", 0));
    EXPECT_EQ(Net(1).getAPN(), sLongApn.substr(1));
    EXPECT_EQ(Net(1).getName(), "gsm");
    EXPECT_EQ(Net(1).getPIN(), "1234");
    EXPECT_EQ(Net(1).getPUK(), "5678");
    // The refused settings stored nothing, not even the name.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,NET,101,other,1,x,1,2,a;b")), Ack("NET", 12));
    EXPECT_EQ(Net(1).getName(), "gsm");
}

TEST_F(LinkHandlers, NetSettingStoresTheAccountOfItsWorkMode) {
    struct CaseT {
        int nMode;
        const char* pszBody;
        int nAck;
    };
    // What field 4 may hold depends on the work mode. Mode 0 takes 1 with a mountpoint and a
    // password; mode 1 takes 2 and needs the user as well. The refused rows come first, so the
    // values read back below can come from the last two rows alone.
    const CaseT aCases[] = {
        {0, "PQDUS,NET,102,,2,,MP1,pw,user", 12}, {1, "PQDUS,NET,102,,1,,MP1,pw", 12},
        {0, "PQDUS,NET,102,,0,,", 12},             {1, "PQDUS,NET,102,,2,,MP1,pw", 12},
        {1, "PQDUS,NET,102,,3,,MP1,pw,user", 12}, {1, "PQDUS,NET,102,,2", 12},
        {0, "PQDUS,NET,102,,1,,BASE,bpw", 0},     {1, "PQDUS,NET,102,,2,,MP1,pw,user", 0},
    };
    for (const CaseT& c : aCases) {
        SetWorkMode(c.nMode);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody)), Ack("NET", c.nAck)) << c.nMode << " " << c.pszBody;
    }
    EXPECT_EQ(Net(0).getMountPoint(), "BASE");
    EXPECT_EQ(Net(0).getPassword(), "bpw");
    // Mode 0 has no user in its sentence, and the account stored for mode 1 afterwards must not
    // spill over into it.
    EXPECT_EQ(Net(0).getUser(), "");
    EXPECT_EQ(Net(1).getMountPoint(), "MP1");
    EXPECT_EQ(Net(1).getUser(), "user");
    // The sentence carried 2 for this mode, but the stored flag is 1.
    EXPECT_EQ(Net(1).getNtrip(), 1);
    // Without Ntrip no account is needed. Just the flag changes: the mountpoint stored earlier
    // stays, so it is still there when Ntrip is switched on again.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,NET,102,,0,,")), Ack("NET", 0));
    EXPECT_EQ(Net(1).getNtrip(), 0);
    EXPECT_EQ(Net(1).getMountPoint(), "MP1");
}

TEST_F(LinkHandlers, PrtSettingStoresTheCaster) {
    SetWorkMode(1);
    // The third row stores a caster. The refused rows after it carry another host and port, so
    // even a partly stored one would show in the values read below. Row five lacks the
    // auto-connect field.
    const struct {
        const char* pszBody;
        int nAck;
    } aCases[] = {
        {"PQDUS,PRT,1", 0},
        {"PQDUS,PRT,2,9", 0},
        {"PQDUS,PRT,100,2,x,caster.example,2101,1", 0},
        {"PQDUS,PRT,100,1,x,other,2102,1", 12},
        {"PQDUS,PRT,100,2,x,other,2102", 12},
        {"PQDUS,PRT,101,2,x,other,2102,1", 12},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody)), Ack("PRT", c.nAck)) << c.pszBody;
    }
    EXPECT_EQ(Net(1).getIP(), "caster.example");
    EXPECT_EQ(Net(1).getPort(), 2101);
    EXPECT_EQ(Net(1).getAutoConnect(), 1);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,PRT,100,2,x,caster.example,2101,0")), Ack("PRT", 0));
    EXPECT_EQ(Net(1).getAutoConnect(), 0);
}

// A CTL connect while corrections flow starts a new connection only after a setting of the
// link changed; a change stays a change until the next connection start, however many settings
// with the old values follow.
TEST_F(LinkHandlers, CtlConnectReconnectsAfterAnyChangeOfTheLink) {
    SetWorkMode(1);
    // Port 100 selects the caster link, the same number that the PRT sentence below carries.
    Rtk(1).setRtkPort(100);
    // The mountpoint's source-table entry wants no GGA.
    FetchTable();
    // The server's port is known at run time only, so this sentence is put together here. Its last
    // field 0 leaves auto-connect off, so no connection starts unless the test asks for one.
    const std::string sCaster = "PQDUS,PRT,100,2,x,127.0.0.1," + std::to_string(m_oCaster.Port()) + ",0";
    // The base values. Sent once before the first connect, and again after every changed row, so
    // the stored settings are the same each time a connect is asked for.
    const std::string sRestore[] = {"PQDUS,NET,101,gsm,1,x,1,2,web", "PQDUS,NET,102,,2,,MP1,pass,user", sCaster};
    for (const std::string& s : sRestore) {
        // "PQDUS," has 6 characters, so the three after it are the type that the ACK names, such
        // as NET or PRT.
        EXPECT_EQ(Exchange(LINK_UART, Sentence(s)), Ack(s.substr(6, 3), 0)) << s;
    }
    // The settings changed since construction: the first connect starts a job.
    EXPECT_EQ(CtlConnect(true), Ack("CTL", 0));
    struct CaseT {
        std::string sChange;  // "" for none
        // Also tells CtlConnect() whether to play the caster. A job that logs in lets corrections
        // flow again, so each row begins with a running link and no change pending.
        bool bNewJob;         // the CTL connect that follows starts a job
    };
    // The first four rows change nothing: either no setting is sent, or one with the values
    // already stored. The others each alter one part of the link: APN, mountpoint, user, protocol,
    // or caster port with auto-connect.
    const CaseT aCases[] = {
        {"", false},
        {sCaster, false},
        {"PQDUS,NET,102,,2,,MP1,pass,user", false},
        {"PQDUS,NET,101,gsm,1,x,1,2,web", false},
        {"PQDUS,NET,101,gsm,1,x,1,2,other", true},
        {"PQDUS,NET,102,,2,,MP2,pass,user", true},
        {"PQDUS,NET,102,,2,,MP1,pass,user2", true},
        {"PQDUS,NET,102,,0,,", true},
        {"PQDUS,PRT,100,2,x,127.0.0.1,1,1", true},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.sChange);
        if (!c.sChange.empty()) {
            (void)Exchange(LINK_UART, Sentence(c.sChange));
            // Back to the old values: the change still counts.
            for (const std::string& s : sRestore) {
                (void)Exchange(LINK_UART, Sentence(s));
            }
        }
        // The count runs on from row to row, so the difference across the connect is what matters.
        const size_t nBefore = JobsStarted();
        EXPECT_EQ(CtlConnect(c.bNewJob), Ack("CTL", 0));
        EXPECT_EQ(JobsStarted() - nBefore, c.bNewJob ? 1U : 0U);
    }
}

TEST_F(LinkHandlers, CtlDisconnectSwitchesTheGsmModuleOffAndAWrongLinkStillTakesTheSender) {
    // The disconnect needs a live connection to close; otherwise neither the query's 1 nor the
    // caster's WaitClosed() would show anything.
    Stream();
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTL,0,200,128")), AppendNmeaChecksum("$PQDUR,CTL,128,1"));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,0"), 3000), Ack("CTL", 0));
    // Exactly one switch-off. The count includes everything since SetUp(), so logging in and
    // streaming must not have caused one either.
    EXPECT_EQ(GsmOffs(), 1U);
    EXPECT_TRUE(m_pPeer->WaitClosed(5000));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTL,0,200,128")), AppendNmeaChecksum("$PQDUR,CTL,128,0"));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTL,0,200,127")), Ack("CTL", 12));
    // Field 0 127: refused, but the sender of the last CTL setting is now the Bluetooth client.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUS,CTL,127,1")), Ack("CTL", 12));
    (void)m_pHandler->replyCTL(6);
    // Just the later ACK arrives here. The ACK 12 for the refused sentence was already taken by
    // the Exchange() above.
    EXPECT_EQ(Received(LINK_BT), Ack("CTL", 6));
    EXPECT_EQ(Received(LINK_UART), "");
}

TEST_F(LinkHandlers, NetQueriesAnswerTheClientThatAsked) {
    SetWorkMode(0);
    // A table is not for work mode 0: the query is refused before a job starts, as the job count
    // below confirms.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,0,200,103")), Ack("NET", 12));
    EXPECT_EQ(JobsStarted(), 0U);
    SetWorkMode(1);
    // ACK 4 means that no table was fetched yet. Once there is one, an unknown mountpoint gives
    // ACK 2, as at the end of this test.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,0,200,104,MP1")), Ack("NET", 4)) << "no table yet";
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,0,200,104")), Ack("NET", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,0,200,105")), Ack("NET", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,1,200,103")), Ack("NET", 12));
    // The source-table job cannot reach a caster at port 0: the Bluetooth client that asked gets
    // ACK 8.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,NET,0,200,103"), 3000), "$PQDUR,ACK,NET,8*40\r\n");
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_EQ(druvtest::Count(Printed(), "102-Internet error: Connect failed"), 1U);

    // The table of the rover's caster, counted and listed.
    Net(1).setIP("127.0.0.1");
    Net(1).setPort(m_oCaster.Port());
    // Send() and not Exchange(): the answer cannot come until this test has played the caster, so
    // it is collected with Received() afterwards.
    Send(LINK_BT, Sentence("PQDUQ,NET,0,200,103"));
    m_pPeer = AcceptAdvancing(m_oCaster);
    ASSERT_NE(m_pPeer, nullptr);
    EXPECT_EQ(m_pPeer->ReadUntil("\r\n\r\n", 5000), "GET / HTTP/1.1\r\nUser-Agent: NTRIP GNSSHalcor/1.0\r\n\r\n");
    ASSERT_TRUE(m_pPeer->Send(kTable));
    // The mode going back to NM_None marks the end of the job. Advancing the clock after it lets
    // the answer go out to the client.
    EXPECT_TRUE(druvtest::WaitUntil([this] { return NtripHandlerC::GetInstance()->GetMode() == NM_None; }));
    Advance(200);
    EXPECT_EQ(Received(LINK_BT), AppendNmeaChecksum("$PQDUR,NET,103,1,MP1"));
    // Blanks around the name are dropped before the lookup, so this finds MP1.
    const std::string sAnswer = Exchange(LINK_BT, Sentence("PQDUQ,NET,0,200,104,  MP1 "));
    // rfind() with position 0 tests for a prefix: the fields after the format are not compared.
    EXPECT_EQ(sAnswer.rfind("$PQDUR,NET,104,MP1,Test,RTCM 3.2,", 0), 0U) << sAnswer;
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,NET,0,200,104,MP9")), Ack("NET", 2));
}

TEST_F(LinkHandlers, DctSetsAndAnswersTheRadioOfTheWorkMode) {
    SetWorkMode(1);
    // The 9 in this field is accepted but not kept: the query below answers with 2 there, followed
    // by the stored name and the two values.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,DCT,9,UHF1,1,7")), Ack("DCT", 0));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,DCT,2,UHF1,2,7")), Ack("DCT", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,DCT,2,UHF1,1")), Ack("DCT", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCT,0,200,2")), AppendNmeaChecksum("$PQDUR,DCT,2,UHF1,1,7"));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCT,0,200,1")), Ack("DCT", 12));
    SetWorkMode(0);
    // Each work mode has a radio of its own. The one of mode 0 was never set, so it answers an
    // empty name and the defaults 1 and 1.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCT,0,200,2")), AppendNmeaChecksum("$PQDUR,DCT,2,,1,1"));
}

TEST_F(LinkHandlers, DcfChecksEveryValueSetsTheCablePortAndAnswersTheStoredRate) {
    // Each row spoils one thing in the good sentence "1,RS232,0,9,0,8,1,0": the last field
    // missing, the first 2, the one after the port 1, and then each line value just outside its
    // range. The rate is a code here: 5 and 11 are refused, while 6, 9 and 10 lie inside.
    const struct {
        const char* pszBody;
        int nAck;
    } aRefused[] = {
        {"PQDUS,DCF,1,RS232,0,9,0,8,1", 12},  {"PQDUS,DCF,2,RS232,0,9,0,8,1,0", 12},
        {"PQDUS,DCF,1,RS232,1,9,0,8,1,0", 12}, {"PQDUS,DCF,1,RS232,0,5,0,8,1,0", 12},
        {"PQDUS,DCF,1,RS232,0,11,0,8,1,0", 12}, {"PQDUS,DCF,1,RS232,0,9,3,8,1,0", 12},
        {"PQDUS,DCF,1,RS232,0,9,-1,8,1,0", 12}, {"PQDUS,DCF,1,RS232,0,9,0,9,1,0", 12},
        {"PQDUS,DCF,1,RS232,0,9,0,8,3,0", 12},  {"PQDUS,DCF,1,RS232,0,9,0,8,1,1", 12},
    };
    for (const auto& c : aRefused) {
        EXPECT_EQ(Exchange(LINK_UART, Sentence(c.pszBody)), Ack("DCF", c.nAck)) << c.pszBody;
    }
    // The refused rows asked for code 9, which is 57600, so a line still at 115200 shows that none
    // reached the port.
    EXPECT_EQ(m_pUARTLine->Line().nBaudRate, 115200U) << "nothing applied";
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCF,0,200,RS232")), AppendNmeaChecksum("$PQDUR,DCF,1,RS232,0,10,0,8,1,0"));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCF,0,200,EXT_RADIO")),
              "$PQDUR,DCF,1,EXT_RADIO,0,10,0,8,1,0*61\r\n");
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCF,0,200,COM5")), Ack("DCF", 12));

    // Rate code 9 with the values 2, 7, 2 and 2, each differing from the default, so a field that
    // was mixed up or dropped would show in the query below.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,DCF,1,RS232,0,9,2,7,2,2")), Ack("DCF", 0));
    EXPECT_EQ(m_pUARTLine->Line().nBaudRate, 57600U);
    // The answer carries the rate itself, 57600, and not the code 9 that set it. A port nobody has
    // set still answers 10 in that place.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCF,0,200,RS232")), AppendNmeaChecksum("$PQDUR,DCF,1,RS232,0,57600,2,7,2,2"));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,DCF,1,EXT_RADIO,0,6,1,8,1,0")), Ack("DCF", 0));
    EXPECT_EQ(m_pUARTLine->Line().nBaudRate, 57600U) << "another port changes no line now";
    // A fresh row object reads the database, so this checks what was stored and not a value held
    // in memory. Code 6 has become 9600.
    PortConfigC oRow(ConfigDatabaseC::getInstance()->getDBMgr());
    ASSERT_EQ(oRow.load("EXT_RADIO"), 1);
    EXPECT_EQ(oRow.getBaudRate(), 9600);
    EXPECT_EQ(oRow.getParity(), 1);
}

TEST_F(LinkHandlers, CtmAnswersTheStoredTransformationAndKeepsReportingWhileASubscriberIsLeft) {
    SetWorkMode(1);
    // The query needs the caster link as well as work mode 1. This first refusal lacks the link;
    // the next one has it but runs in mode 0.
    Rtk(1).setRtkPort(0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,200")), Ack("CTM", 12));
    Rtk(1).setRtkPort(100);
    SetWorkMode(0);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,200")), Ack("CTM", 12));
    SetWorkMode(1);
    // The last field chooses the service: 200 answers once, 201 subscribes and 0 ends the
    // subscription. 7 is none of these.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,7")), Ack("CTM", 12));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,1,201")), Ack("CTM", 12));

    // One record carries both kinds, the datum in sentence 1 and the projection in sentence 2. It
    // is stored under both numbers below, so each sentence finds its values.
    CoordTransConfigC oRecord;
    oRecord.setSevenCompFlag(1);
    oRecord.setSevenX(1.5);
    oRecord.setSevenScale(0.123456);
    oRecord.setSourceRa(6378137.0);
    oRecord.setProjLatOri(50.123456789);
    oRecord.setProjFalseEast(500000.0);
    ASSERT_EQ(ConfigDatabaseC::getInstance()->getCoordTransConfig().set(1, oRecord), 1);
    ASSERT_EQ(ConfigDatabaseC::getInstance()->getCoordTransConfig().set(2, oRecord), 1);
    // The scale 0.123456 is rounded to five decimals, 0.12346, and lengths get three. Values not
    // set above print as zero.
    const std::string sDatum = AppendNmeaChecksum(
        "$PQDUR,CTM,1,1,1.500,0.000,0.000,0.00000,0.00000,0.00000,0.12346,6378137.000,0.000,0.000,0.000");
    // The projection scale was not set and defaults to 1; angles keep nine decimals.
    const std::string sProjection = AppendNmeaChecksum("$PQDUR,CTM,2,50.123456789,0.000000000,1.00000,500000.000,0.000");
    // The one-time query is answered by the two sentences, datum first, without an ACK.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,200")), sDatum + sProjection);

    // Two subscribers; one leaving keeps the transformations coming to the other.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,201")), Ack("CTM", 0));
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,CTM,0,201")), Ack("CTM", 0));
    EXPECT_EQ(Net(1).getCtmRequested(), 1);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTM,0,0")), Ack("CTM", 0));
    // The stored flag is shared by both clients, so it may fall to 0 only when the last subscriber
    // leaves, as it does below.
    EXPECT_EQ(Net(1).getCtmRequested(), 1);
    // Kind 2 alone is announced, so the remaining subscriber gets one sentence and the client that
    // left gets none.
    EXPECT_EQ(m_pHandler->notifyCTM(2, &oRecord), 0);
    EXPECT_EQ(Received(LINK_BT), sProjection);
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,CTM,0,0")), Ack("CTM", 0));
    EXPECT_EQ(Net(1).getCtmRequested(), 0);
    EXPECT_EQ(m_pHandler->notifyCTM(1, nullptr), -1);
}

TEST(CtmSentences, BuildCtmFormatsBothKindsAndLeavesTheTextAloneWithoutARecord) {
    CoordTransConfigC oRecord;
    oRecord.setSevenCompFlag(0);
    oRecord.setSevenX(-38.2014);
    oRecord.setSevenR1(1.234567);
    oRecord.setDestRb(6356752.3141);
    oRecord.setProjLonOri(-8.5);
    oRecord.setProjScale(0.9996);
    std::string s = "unchanged";
    // A null record returns 0 and leaves the caller's text as it was; the next line checks that.
    EXPECT_EQ(CmdMsgHandler::buildCTM(1, nullptr, s), 0);
    EXPECT_EQ(s, "unchanged");
    ASSERT_EQ(CmdMsgHandler::buildCTM(1, &oRecord, s), 1);
    // Rounding in numbers: -38.2014 becomes -38.201, 1.234567 becomes 1.23457 and 6356752.3141
    // becomes 6356752.314.
    EXPECT_EQ(s, AppendNmeaChecksum("$PQDUR,CTM,1,0,-38.201,0.000,0.000,1.23457,0.00000,0.00000,0.00000,0.000,0.000,0.000,"
                                    "6356752.314"));
    // The same string is used again and must hold the new sentence alone, so buildCTM() replaces
    // the text and does not append to it.
    ASSERT_EQ(CmdMsgHandler::buildCTM(2, &oRecord, s), 1);
    EXPECT_EQ(s, AppendNmeaChecksum("$PQDUR,CTM,2,0.000000000,-8.500000000,0.99960,0.000,0.000"));
}

TEST_F(LinkHandlers, NtripIsConfiguredWithTheCasterLinkAndAFullAccount) {
    // Returns whether work mode 1 is configured, and hands auto-connect out through the reference.
    // The two are separate: without auto-connect the result is still 1.
    const auto configured = [this](bool& bAuto) { return m_pHandler->isNtripConfigured(1, bAuto); };
    Rtk(1).setRtkPort(100);
    Net(1).setIP("127.0.0.1");
    Net(1).setPort(2101);
    Net(1).setMountPoint("MP1");
    Net(1).setUser("user");
    Net(1).setPassword("pass");
    Net(1).setAutoConnect(1);
    Net(1).setNtrip(0);
    bool bAuto = false;
    EXPECT_EQ(configured(bAuto), 1) << "the protocol flag is not looked at";
    EXPECT_TRUE(bAuto);
    Net(1).setAutoConnect(0);
    EXPECT_EQ(configured(bAuto), 1);
    EXPECT_FALSE(bAuto);
    // From here one condition is broken at a time and put back before the next, so each 0 has a
    // single cause: no user, port 0, then a link other than the caster's.
    Net(1).setUser("");
    EXPECT_EQ(configured(bAuto), 0);
    Net(1).setUser("user");
    Net(1).setPort(0);
    EXPECT_EQ(configured(bAuto), 0);
    Net(1).setPort(2101);
    Rtk(1).setRtkPort(10);
    EXPECT_EQ(configured(bAuto), 0);
    EXPECT_EQ(m_pHandler->isNtripConfigured(0, bAuto), 0);
}

// Kinds, links, flags and line settings are decimal numbers: text after the digits or a value
// past 32 bits is refused, and nothing is stored, connected or switched.
TEST_F(LinkHandlers, CodesThatAreNotDecimalNumbersAreRefused) {
    SetWorkMode(1);
    // The long numbers are valid codes plus 2^32, so cutting them to 32 bits would let them pass:
    // 4294967397 gives 101, 4294967396 gives 100, 4294967424 gives 128 and 4294967298 gives 2.
    const char* const apszBodies[] = {
        "PQDUS,NET,101x,gsm,1,x,1234,5678,web",     "PQDUS,NET,101,gsm,1x,x,1234,5678,web",
        "PQDUS,NET,4294967397,gsm,1,x,1234,5678,web", "PQDUS,NET,102,,2x,,MP,pw,user",
        "PQDUS,PRT,4294967396,2,,10.0.0.1,2101,0",   "PQDUS,PRT,100,2,,10.0.0.1,2101,1x",
        "PQDUS,PRT,100,2 ,,10.0.0.1,2101,0",         "PQDUS,CTL,128,abc",
        "PQDUS,CTL,4294967424,0",                    "PQDUS,DCT,2,UHF1,1x,7",
        "PQDUS,DCF,1,RS232,0,9x,2,7,2,2",            "PQDUS,DCF,1,RS232,0,9,4294967298,7,2,2",
    };
    for (const char* pszBody : apszBodies) {
        const std::string sType = std::string(pszBody).substr(6, 3);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(pszBody), 500), Ack(sType, 12)) << pszBody;
    }
    // One of the sentences would read as "CTL,128,0" after such a cut, a disconnect that switches
    // the GSM module off. No switch-off shows that it was refused before it took effect.
    EXPECT_EQ(GsmOffs(), 0u);
    EXPECT_EQ(Net(1).getAPN(), "");
    EXPECT_EQ(Net(1).getPassword(), "");
    EXPECT_EQ(Net(1).getIP(), "");
    EXPECT_EQ(ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getRadioConfig().getName(), "");
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,DCF,0,200,RS232")), AppendNmeaChecksum("$PQDUR,DCF,1,RS232,0,10,0,8,1,0"));
}

}  // namespace

namespace {

// The NET 103 answer of the source-table job for a table the scripted caster sends.
class SourceTableAnswers : public LinkHandlers {
protected:
    // Runs one whole source-table job: the Bluetooth client asks, the job connects and sends its
    // request, the caster sends sReply, and the wait lasts until the job is over. Returns what the
    // client then received, or a plain text if no connection came.
    std::string Answer(const std::string& sReply) {
        SetWorkMode(1);
        Net(1).setIP("127.0.0.1");
        Net(1).setPort(m_oCaster.Port());
        Send(LINK_BT, Sentence("PQDUQ,NET,0,200,103"));
        m_pPeer = AcceptAdvancing(m_oCaster);
        if (m_pPeer == nullptr) {
            return "no connection";
        }
        (void)m_pPeer->ReadUntil("\r\n\r\n", 5000);
        (void)m_pPeer->Send(sReply);
        (void)druvtest::WaitUntil([] { return NtripHandlerC::GetInstance()->GetMode() == NM_None; });
        Advance(200);
        return Received(LINK_BT);
    }
};

}  // namespace

TEST_F(SourceTableAnswers, NamesThatCouldBreakASentenceAreLeftOut) {
    // A comma would add a field, a * would end the sentence early, and a $ would begin a new one.
    // The lone CR and LF lie inside names and do not end a line: splitting there would list a
    // false "I" or "G". An empty name, a line with no name field and bytes outside printable ASCII
    // are left out too.
    const std::string sTable = std::string("SOURCETABLE 200 OK\r\n\r\n") + "STR;MP1;a;b\r\n" + "STR;BAD\x01;a;b\r\n" +
                               "STR;A$B;a;b\r\n" + "STR;C*D;a;b\r\n" + "STR;E,F;a;b\r\n" + "STR;G\rH;a;b\r\n" +
                               "STR;I\nJ;a;b\r\n" + "STR;K\x7F;a;b\r\n" + "STR;;a;b\r\n" + "STR\r\n" +
                               "STR;L\xC3\xA4;a;b\r\n" + "STR;\x80;a;b\r\n" + "STR;MP2;a;b\r\n" + "ENDSOURCETABLE\r\n";
    // The names keep the order of the table, and the 2 counts the listed ones, not the 13 STR
    // lines. The other 11 appear in the printed text below.
    EXPECT_EQ(Answer(sTable), AppendNmeaChecksum("$PQDUR,NET,103,2,MP1,MP2"));
    EXPECT_NE(Printed().find("NtripSourceTableC::GetMountPointList 11 mountpoint names refused"), std::string::npos)
        << Printed();
}

// In use on the heap: the allocator's small blocks and its mapped ones.
size_t HeapInUse() {
    // The allocator gives very large blocks, such as a reply of several MB, a mapping of their
    // own. These are missing from uordblks, so hblkhd is added.
    const struct mallinfo2 o = mallinfo2();
    return o.uordblks + o.hblkhd;
}

// A caster's table of 20000 STR lines, all but 5 with a malformed name: NET 103 lists the 5,
// NET 104 answers from them alone, and once the answer is sent the heap holds what those entries
// need (1 MB spare), neither the reply nor the lines left out.
TEST_F(SourceTableAnswers, AMalformedTableKeepsOnlyItsWellFormedEntries) {
    const char* const apszBad[] = {"", "\x80", "MP\xC3\xA4", "\xFF\xFE", "BAD\x01", "K\x7F", "A$B", "C*D", "E,F"};
    // The 200 letters at the end bring each line past 320 bytes and the table past 6 MB, so
    // keeping the reply or the refused lines would go far beyond the 1 MB spare.
    const std::string sRest = ";Identifier;RTCM 3.2;1004(1),1005(10),1006(10),1012(1),1033(10);2;GPS+GLO;NET;DEU;"
                              "50.00;8.00;1;0;generator;none;B;N;9600;" + std::string(200, 'm');
    // One well-formed line in 4000: with 20000 lines the indices 0, 4000, 8000, 12000 and 16000
    // become GOOD0 to GOOD4, and 19995 lines are left to refuse.
    constexpr size_t kKeptEvery = NtripSourceTableC::kMaxEntries / 5;
    std::string sTable = "SOURCETABLE 200 OK\r\n\r\n";
    size_t nKeptNeed = 0;
    for (size_t i = 0; i < NtripSourceTableC::kMaxEntries; ++i) {
        if (i % kKeptEvery == 0) {
            const std::string sLine = "STR;GOOD" + std::to_string(i / kKeptEvery) + sRest;
            sTable += sLine + "\r\n";
            // the entry, its pointer, and each of its 18 texts with an allocation's overhead
            nKeptNeed += sizeof(SourceTableEntryT) + sizeof(void*) + sLine.size() + 18 * 32;
        } else {
            sTable += "STR;" + std::string(apszBad[i % std::size(apszBad)]) + sRest + "\r\n";
        }
    }
    sTable += "ENDSOURCETABLE\r\n";
    // Taken after the table was built, so the test's own copy of it is in both figures and drops
    // out of the comparison.
    const size_t nBefore = HeapInUse();
    EXPECT_EQ(Answer(sTable), AppendNmeaChecksum("$PQDUR,NET,103,5,GOOD0,GOOD1,GOOD2,GOOD3,GOOD4"));
    // The sanitizers bring their own allocator, for which these figures say nothing, so those
    // builds skip the comparison and just mark the values as used.
    const size_t nAfter = HeapInUse();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)nBefore;
    (void)nAfter;
    (void)nKeptNeed;
#else
    // std::min() keeps the printed difference at 0 when the heap has shrunk; the unsigned
    // subtraction would wrap to a huge number otherwise.
    EXPECT_LE(nAfter, nBefore + nKeptNeed + (1u << 20)) << "held: " << nAfter - std::min(nAfter, nBefore);
#endif
    EXPECT_NE(Printed().find("NtripSourceTableC::GetMountPointList 19995 mountpoint names refused"), std::string::npos);
    const std::string sInfo = Exchange(LINK_BT, Sentence("PQDUQ,NET,0,200,104,GOOD3"));
    EXPECT_EQ(sInfo.rfind("$PQDUR,NET,104,GOOD3,Identifier,RTCM 3.2,", 0), 0U) << sInfo;
    // A name that was left out is answered like one the table never had.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,NET,0,200,104,MP\xC3\xA4")), Ack("NET", 2));
}

TEST_F(SourceTableAnswers, AReplyPastTheReadersBoundsIsAnsweredAsAFailedConnection) {
    std::string sReply = "SOURCETABLE 200 OK\r\n";
    // Stops at the first length past the limit, at most 17 bytes over it. No blank line is sent,
    // so the header never ends and the limit is what stops the reader.
    while (sReply.size() <= NtripSourceTableC::kMaxHeaderBytes) {
        sReply += "X-Header: value\r\n";
    }
    // The client sees the same ACK 8 as for a caster that cannot be reached; the cause is told
    // apart in the printed text alone.
    EXPECT_EQ(Answer(sReply), "$PQDUR,ACK,NET,8*40\r\n");
    EXPECT_EQ(druvtest::Count(Printed(), "107-NTRIP error: Ntrip caster connect fail"), 1U);
    EXPECT_TRUE(m_pPeer->WaitClosed(5000));
}

// Every refused login of a connect job closes the caster's connection: nobody would read it.
TEST_F(LinkHandlers, ARefusedLoginClosesTheConnection) {
    const struct {
        int nMode;
        const char* pszReply;
        // The start of the printed status, which separates the causes: 104 for a refused account,
        // 105 for a source table in place of the stream, 107 for another failure.
        const char* pszStatus;
    } aCases[] = {
        {1, "HTTP/1.0 401 Unauthorized\r\n", "104-"},
        {1, "SOURCETABLE 200 OK\r\nContent-Length: 0\r\n\r\nENDSOURCETABLE\r\n", "105-"},
        {1, "HTTP/1.1 503 Service Unavailable\r\n", "107-"},
        {0, "ERROR - Bad Password\r\n", "104-"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszReply);
        // Without this, a status printed for an earlier row could satisfy the search at the end of
        // this one.
        m_oDebug.Clear();
        SetWorkMode(c.nMode);
        Net(c.nMode).setIP("127.0.0.1");
        Net(c.nMode).setPort(m_oCaster.Port());
        Net(c.nMode).setNtrip(1);
        Send(LINK_UART, Sentence("PQDUS,CTL,128,1"));
        m_pPeer = AcceptAdvancing(m_oCaster);
        ASSERT_NE(m_pPeer, nullptr);
        (void)m_pPeer->ReadUntil("\r\n\r\n", 5000);
        ASSERT_TRUE(m_pPeer->Send(c.pszReply));
        EXPECT_TRUE(m_pPeer->WaitClosed(5000));
        // The next row starts another job, so this one has to be over first.
        EXPECT_TRUE(druvtest::WaitUntil([] { return NtripHandlerC::GetInstance()->GetMode() == NM_None; }));
        Advance(200);
        EXPECT_EQ(Received(LINK_UART), Ack("CTL", 8));
        EXPECT_NE(Printed().find(c.pszStatus), std::string::npos) << Printed();
    }
}

// Ntrip setting 0: a rover takes the caster's bytes as corrections right after the TCP connection,
// without sending any request.
TEST_F(LinkHandlers, APlainTcpRoverTakesCorrectionsWithoutARequest) {
    SetWorkMode(1);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,NET,102,,0,,")), Ack("NET", 0));
    Net(1).setIP("127.0.0.1");
    Net(1).setPort(m_oCaster.Port());
    Send(LINK_UART, Sentence("PQDUS,CTL,128,1"));
    m_pPeer = AcceptAdvancing(m_oCaster);
    ASSERT_NE(m_pPeer, nullptr);
    // The caster has sent nothing so far: the TCP connection alone has to bring the link to
    // streaming.
    EXPECT_TRUE(druvtest::WaitUntil([] { return NtripCommC::GetInstance()->IsStreaming(); }));
    Advance(200);
    EXPECT_EQ(Received(LINK_UART), Ack("CTL", 0));
    (void)m_pCorrections->TakeAll();
    const std::string sFrames = "\xD3\x00\x13\x3E\xD7 plain TCP corrections";
    ASSERT_TRUE(m_pPeer->Send(sFrames));
    std::string sBoard;
    // TakeAll() empties the buffer it reads, and TCP may deliver in pieces, so the parts are
    // gathered across the polls.
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        sBoard += m_pCorrections->TakeAll();
        return sBoard.size() >= sFrames.size();
    }));
    EXPECT_EQ(sBoard, sFrames);
    // The wait for a line end runs out after 300 ms, and the empty result shows that not one byte
    // came, not even part of a request.
    EXPECT_EQ(m_pPeer->ReadUntil("\n", 300), "") << "nothing was sent to the caster";
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,CTL,0,200,128")), AppendNmeaChecksum("$PQDUR,CTL,128,1"));
}
