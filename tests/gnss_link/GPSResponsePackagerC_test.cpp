// The response packager on recorded and synthesised board output: splitting into lines and
// binary frames (whatever the block boundaries), false syncs, acknowledgements, the version line,
// the ring's bounds and the output sentences.

#include "gnss/GPSResponsePackagerC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "GnssLinkTestSupport.h"
#include "TestSupport.h"
#include "common/TrafficCounters.h"
#include "gnss/BoardLinkState.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "store/ConfigDatabaseC.h"

using linktest::Binary;
using linktest::ItemT;
using linktest::Text;

namespace {

constexpr const char* kAscii = "novatel-ascii.txt";

std::string BestPos() { return linktest::TestLine(kAscii, "#BESTPOSA,COM1,0,83.5"); }
std::string PsrDop() { return linktest::TestLine(kAscii, "#PSRDOPA,COM1"); }
std::string RefStationInfo() { return linktest::TestLine(kAscii, "#REFSTATIONINFOA"); }
std::string Version() { return linktest::TestLine(kAscii, "#VERSIONA"); }
std::string Gga() { return linktest::TestLine(kAscii, "$GPGGA,134658.00,5106.9792,N,11402.3003,W,2"); }
std::string Gsv() { return linktest::TestLine(kAscii, "$GPGSV,3,3"); }

// What the first BESTPOSA of the stream gives, with no ZDA and no PSRDOPA decoded yet.
const std::string kTpv =
    "$PQDUR,TPV,000000.00,000000,00,0,0,3,0,0,0,0,5106.9818513328,-11402.2995012708,1048.6808,1.6961,1.3636,"
    "3.6449,0,0,0,0,0,0,8,8";
const std::string kRoverNoLinkRtd = "$PQDUR,RTD,0,-1,1,0,0,0";
const std::string kDop = "$PQDUR,DOP,0.5980,1.0645,0.6190";
const std::string kRtp = "$PQDUR,RTP,0,0,0,5109.0234631800,-11401.8416451600,1081.917";

class PackagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        (void)ConfigDatabaseC::getInstance();
    }

    void Feed(const std::vector<std::vector<uint8_t>>& vBlocks) {
        for (const auto& v : vBlocks) {
            EXPECT_EQ(m_pPackager->parseRawData(v.data(), v.size()), 1);
        }
    }
    void Feed(const std::string& sText) {
        (void)m_pPackager->parseRawData(reinterpret_cast<const uint8_t*>(sText.data()), sText.size());
    }
    std::vector<ItemT> Drain() { return linktest::DrainRing(*m_pPackager); }
    // Takes nCount items out of the ring and frees them.
    void FetchItems(size_t nCount) {
        auto pItem = std::make_unique<tDataItem>();
        for (size_t i = 0; i < nCount; ++i) {
            pItem->pData = nullptr;
            m_pPackager->fetchData(*pItem);
            ASSERT_NE(pItem->pData, nullptr) << i;
            if (pItem->onHeap()) {
                delete[] pItem->pData;
            }
        }
    }

    druvtest::TempDeviceRoot m_oRoot;
    std::unique_ptr<GPSResponsePackagerC> m_pPackager = std::make_unique<GPSResponsePackagerC>();
    std::shared_ptr<platform::Event> m_hNvtAck = platform::Event::OpenNamed(NVT_ACK_EVENT, true, false);
    std::shared_ptr<platform::Event> m_hGetVer = platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false);
};

void ExpectItems(const std::vector<ItemT>& vGot, const std::vector<ItemT>& vWant, const std::string& sCase) {
    ASSERT_EQ(vGot.size(), vWant.size()) << sCase;
    for (size_t i = 0; i < vWant.size(); ++i) {
        EXPECT_EQ(vGot[i], vWant[i]) << sCase << " item " << i << ": got " << linktest::Describe(vGot[i]) << ", want "
                                     << linktest::Describe(vWant[i]);
    }
}

// A board stream with every kind of output, with false syncs between them, and the items it
// must give.
struct StreamT {
    std::vector<uint8_t> vBytes;
    std::vector<ItemT> vItems;
};

StreamT MixedStream() {
    StreamT o;
    const std::vector<uint8_t> vRange = linktest::BinaryFrame(43, 3000);                 // longer than an inline item
    const std::vector<uint8_t> vInner = linktest::BinaryFrameWithInnerSync(8, 400, 17);  // AA 44 12 in its body
    const std::vector<uint8_t> vUnknown = linktest::BinaryFrame(999, 50);
    std::vector<uint8_t> vBadCrc = linktest::BinaryFrame(41, 60);
    vBadCrc.back() ^= 0xFF;
    // A sync announcing 28 + 65535 + 4 bytes: longer than any frame accepted.
    const std::vector<uint8_t> vHuge = {0xAA, 0x44, 0x12, 0x1C, 0x2B, 0x00, 0x00, 0x00, 0xFF, 0xFF};

    linktest::Append(o.vBytes, "[COM3]<OK\r\n" + BestPos() + "\r\n" + Gsv() + "\r\n" + Gga() + "\r\n");
    linktest::Append(o.vBytes, vRange);
    linktest::Append(o.vBytes, PsrDop() + "\r\n");
    linktest::Append(o.vBytes, vHuge);
    linktest::Append(o.vBytes, "\r\n[COM3]<ERROR:Invalid Message ID\r\n");
    linktest::Append(o.vBytes, vUnknown);
    linktest::Append(o.vBytes, vInner);
    linktest::Append(o.vBytes, vBadCrc);
    linktest::Append(o.vBytes, "\r\n" + RefStationInfo() + "\r\n" + Gsv() + "\r\n");
    o.vItems = {Text(BestPos()),
                Text(kTpv),
                Text(kRoverNoLinkRtd),
                Text(Gsv()),
                Text("$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA"),
                Binary("LOG", vRange),
                Binary("RAW", vRange),
                Text(kDop),
                Binary("LOG", vInner),
                Binary("RAW", vInner),
                Text(kRtp),
                Text(Gsv())};
    return o;
}

}  // namespace

TEST_F(PackagerTest, StreamGivesTheSameItemsWhateverTheBlockSizes) {
    const StreamT oStream = MixedStream();
    struct CaseT {
        uint32_t nSeed;
        size_t nMaxBlock;
    };
    const CaseT aCases[] = {{1, 1}, {2, 3}, {3, 17}, {4, 64}, {5, 700}, {6, 2048}, {7, 5000}, {8, 20481}};
    for (const CaseT& c : aCases) {
        const std::string sCase = "seed " + std::to_string(c.nSeed) + " blocks up to " + std::to_string(c.nMaxBlock);
        m_pPackager = std::make_unique<GPSResponsePackagerC>();
        geNvtAck.store(NVT_ACK_NONE);
        m_hNvtAck->Reset();
        Feed(linktest::RandomBlocks(oStream.vBytes, c.nSeed, c.nMaxBlock));
        ExpectItems(Drain(), oStream.vItems, sCase);
        // The "<OK" and the "<ERROR:" both arrived; the last one stands.
        EXPECT_TRUE(m_hNvtAck->IsSet()) << sCase;
        EXPECT_EQ(geNvtAck.load(), NVT_ACK_ERROR) << sCase;
    }
}

TEST_F(PackagerTest, FrameAndTextSplitAtEveryPosition) {
    // A lone 0xAA at the end of a block, a frame cut after 30 of its bytes, a line cut anywhere:
    // the next block completes each exactly once.
    const std::vector<uint8_t> vFrame = linktest::BinaryFrame(1695, 68);
    std::vector<uint8_t> vStream;
    linktest::Append(vStream, Gsv() + "\r\n");
    linktest::Append(vStream, vFrame);
    linktest::Append(vStream, "[COM3]<OK\r\n" + Gsv() + "\r\n");
    const std::vector<ItemT> vWant = {Text(Gsv()), Binary("LOG", vFrame), Binary("RAW", vFrame), Text(Gsv())};
    for (size_t nCut = 1; nCut < vStream.size(); ++nCut) {
        m_pPackager = std::make_unique<GPSResponsePackagerC>();
        m_hNvtAck->Reset();
        Feed({std::vector<uint8_t>(vStream.begin(), vStream.begin() + static_cast<std::ptrdiff_t>(nCut)),
              std::vector<uint8_t>(vStream.begin() + static_cast<std::ptrdiff_t>(nCut), vStream.end())});
        ExpectItems(Drain(), vWant, "cut at " + std::to_string(nCut));
        EXPECT_TRUE(m_hNvtAck->IsSet()) << "cut at " << nCut;
    }
}

TEST_F(PackagerTest, FalseSyncDoesNotSwallowTheLinesAfterIt) {
    // A sync whose announced frame is plausible but whose CRC fails once it is complete: every
    // line behind it is handled, the acknowledgement included; the carry never passes the work
    // buffer, however long the garbage runs.
    std::vector<uint8_t> vFalse = {0xAA, 0x44, 0x12, 0x1C, 0x2B, 0x00, 0x00, 0x00, 0x10, 0x00};  // 28 + 16 + 4
    vFalse.resize(20, 0x20);
    std::vector<uint8_t> vStream = vFalse;
    linktest::Append(vStream, "\r\n[COM3]<OK\r\n" + Gsv() + "\r\n" + Gsv() + "\r\n");
    Feed(linktest::RandomBlocks(vStream, 9, 5));
    EXPECT_TRUE(m_hNvtAck->IsSet());
    ExpectItems(Drain(), {Text(Gsv()), Text(Gsv())}, "false sync");

    // Garbage full of syncs and no line end, in reader-sized blocks: each sync announces a
    // frame of some 4.7 KB that fails its CRC once complete. The lines behind the garbage come
    // out as soon as enough bytes followed to judge the last false sync.
    std::vector<uint8_t> vGarbage;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t aBytes[] = {0xAA, 0x44, 0x12, static_cast<uint8_t>(i), 0x01, 0x02, 0x03};
        vGarbage.insert(vGarbage.end(), std::begin(aBytes), std::end(aBytes));
    }
    const std::string sZda = "$GPZDA,123519.00,25,08,2005,,*63";
    linktest::Append(vGarbage, "\r\n" + Gsv() + "\r\n");
    std::vector<ItemT> vWant = {Text(Gsv())};
    for (size_t n = 0; n * sZda.size() < GPSResponsePackagerC::MAX_BINARY_FRAME; ++n) {
        linktest::Append(vGarbage, sZda + "\r\n");
        vWant.push_back(Text(sZda));
    }
    Feed(linktest::RandomBlocks(vGarbage, 10, 20481));
    ExpectItems(Drain(), vWant, "garbage");
}

TEST_F(PackagerTest, AcknowledgementLines) {
    struct CaseT {
        const char* pszLines;
        uint32_t nAck;
        bool bSignalled;
    };
    const CaseT aCases[] = {
        {"<OK\r\n", NVT_ACK_OK, true},
        {"[COM3]<OK\r\n", NVT_ACK_OK, true},
        {"[COM3]<ERROR:Invalid Command Name\r\n", NVT_ACK_ERROR, true},
        {"<ERROR:Invalid Message ID\r\n", NVT_ACK_ERROR, true},
        {"[COM3]\r\n", NVT_ACK_NONE, false},
        {"<O", NVT_ACK_NONE, false},  // no line end yet
    };
    for (const CaseT& c : aCases) {
        m_pPackager = std::make_unique<GPSResponsePackagerC>();
        geNvtAck.store(NVT_ACK_NONE);
        m_hNvtAck->Reset();
        Feed(c.pszLines);
        EXPECT_EQ(geNvtAck.load(), c.nAck) << c.pszLines;
        EXPECT_EQ(m_hNvtAck->IsSet(), c.bSignalled) << c.pszLines;
        EXPECT_TRUE(Drain().empty()) << c.pszLines;
    }
}

TEST_F(PackagerTest, VersionLineIsCapturedOnceWithoutItsLineEnd) {
    Feed("[COM3]" + Version().substr(0, 40));
    EXPECT_TRUE(gszNvtVer.empty());
    Feed(Version().substr(40) + "\r\n");
    EXPECT_EQ(gszNvtVer.get(), Version().substr(0, 254));
    EXPECT_TRUE(m_hGetVer->IsSet());
    // A later version line changes nothing and passes to no output.
    m_hGetVer->Reset();
    Feed("#VERSIONA,COM2,0,0,FINESTEERING;1,GPSCARD*00000000\r\n");
    EXPECT_EQ(gszNvtVer.get(), Version().substr(0, 254));
    EXPECT_FALSE(m_hGetVer->IsSet());
    EXPECT_TRUE(Drain().empty());
}

TEST_F(PackagerTest, PartialLineWaitsForItsEnd) {
    Feed("ab");
    Feed("c");
    EXPECT_TRUE(Drain().empty());
    Feed("\r\n$GPZDA,1");
    EXPECT_TRUE(Drain().empty());
    Feed("23519.00,25,08,2005,,*63\r\n");
    ExpectItems(Drain(), {Text("$GPZDA,123519.00,25,08,2005,,*63")}, "zda");
}

TEST_F(PackagerTest, RingHoldsItsItemsInlineOrOnTheHeap) {
    // The ring is process-wide: earlier tests of the binary leave its indexes where they were.
    // Filled up first, it tells the index this test starts at, and is emptied again.
    size_t nStart = 0;
    {
        platform::DebugCapture oFirst;
        while (m_pPackager->pushToBuffer("w", -1, nullptr) == 1) {
        }
        const std::string sText = oFirst.Text();
        const std::string sHead = "pushToBuffer full! ItemCount=1024 idx=";
        ASSERT_NE(sText.find(sHead), std::string::npos) << sText;
        nStart = std::stoul(sText.substr(sText.find(sHead) + sHead.size()));
        FetchItems(GPSResponsePackagerC::RING_ITEMS);
    }
    platform::DebugCapture oCapture;
    const std::string s2047(2047, 'a');
    const std::string s2048(2048, 'b');
    const std::vector<uint8_t> v2048(2048, 0x11);
    const std::vector<uint8_t> v2049(2049, 0x22);
    ASSERT_EQ(m_pPackager->pushToBuffer(s2047.c_str(), -1, nullptr), 1);
    ASSERT_EQ(m_pPackager->pushToBuffer(s2048.c_str(), -1, nullptr), 1);
    ASSERT_EQ(m_pPackager->pushToBuffer(v2048.data(), 2048, "RAW"), 1);
    ASSERT_EQ(m_pPackager->pushToBuffer(v2049.data(), 2049, "LOG"), 1);
    struct WantT {
        bool bHeap;
        size_t nBytes;
    };
    const WantT aWant[] = {{false, 2047}, {true, 2048}, {false, 2048}, {true, 2049}};
    for (const WantT& w : aWant) {
        auto pItem = std::make_unique<tDataItem>();
        m_pPackager->fetchData(*pItem);
        ASSERT_NE(pItem->pData, nullptr);
        EXPECT_EQ(pItem->onHeap(), w.bHeap) << w.nBytes;
        const size_t nBytes = pItem->nLength < 0 ? std::strlen(reinterpret_cast<char*>(pItem->pData))
                                                 : static_cast<size_t>(pItem->nLength);
        EXPECT_EQ(nBytes, w.nBytes);
        if (pItem->onHeap()) {
            delete[] pItem->pData;
        }
    }
    EXPECT_EQ(m_pPackager->pushToBuffer(nullptr, -1, nullptr), 0);

    for (size_t i = 0; i < GPSResponsePackagerC::RING_ITEMS; ++i) {
        ASSERT_EQ(m_pPackager->pushToBuffer("x", -1, nullptr), 1) << i;
    }
    EXPECT_EQ(m_pPackager->pushToBuffer("y", -1, nullptr), 0);
    EXPECT_NE(oCapture.Text().find("GPSResponsePackagerC::pushToBuffer full! ItemCount=1024 idx=" +
                                   std::to_string((nStart + 4) % GPSResponsePackagerC::RING_ITEMS) + "\n"),
              std::string::npos)
        << oCapture.Text();
    auto pItem = std::make_unique<tDataItem>();
    m_pPackager->fetchData(*pItem);
    EXPECT_EQ(m_pPackager->pushToBuffer("z", -1, nullptr), 1);
    FetchItems(GPSResponsePackagerC::RING_ITEMS);
}

TEST_F(PackagerTest, RtdSentenceFollowsWorkModeAndLink) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    const std::string sBestPos =
        "#BESTPOSA,COM1,0,78.5,FINESTEERING,1419,336208.000,02000040,6145,2724;SOL_COMPUTED,NARROW_INT,"
        "51.11635910984,-114.03833105168,1063.8416,-16.2712,WGS84,0.0135,0.0084,0.0172,\"AAAA\",1.500,0.000,8,8,8,"
        "8,0,01,0,03";
    struct CaseT {
        int nWorkMode;
        int32_t nLink;
        const char* pszRtd;
    };
    // Counters: base caster 1000, base radio 800, rover caster 300, rover radio 200.
    const CaseT aCases[] = {
        {0, 10, "$PQDUR,RTD,2,100,0,1500,1000,0,2,0,1500,800,0"},
        {0, 11, "$PQDUR,RTD,2,100,0,1500,1000,0,1,0,1500,800,0"},
        {0, 100, "$PQDUR,RTD,1,100,0,1500,1000,0"},
        {0, 2, "$PQDUR,RTD,1,2,0,1500,800,0"},
        {0, 255, "$PQDUR,RTD,0,-1,0,1500,0,0"},
        {1, 1, "$PQDUR,RTD,1,1,1,1500,200,0"},
        {1, 100, "$PQDUR,RTD,1,100,1,1500,300,0"},
        {1, 0, "$PQDUR,RTD,1,0,1,1500,0,0"},
    };
    AddBaseNtripBytes(1000);
    AddBaseRadioBytes(800);
    AddRoverNtripBytes(300);
    AddRoverRadioBytes(200);
    for (const CaseT& c : aCases) {
        pConfig->getGeneralConfig().setWorkMode(c.nWorkMode);
        pConfig->getWorkModeConfig(c.nWorkMode).getRtkConfig().setRtkPort(c.nLink);
        Feed(sBestPos + "\r\n");
        const std::vector<ItemT> vItems = Drain();
        ASSERT_EQ(vItems.size(), 3u);
        EXPECT_EQ(vItems[2], Text(c.pszRtd)) << c.nWorkMode << "/" << c.nLink;
    }
}

TEST_F(PackagerTest, TpvCarriesTheLastZdaAndDop) {
    linktest::RecordingSinkC oSink;
    oSink.SetLastZda("$GPZDA,123519.00,25,08,2005,,*63");
    m_pPackager = std::make_unique<GPSResponsePackagerC>();
    platform::VirtualClock oClock;
    ASSERT_TRUE(m_pPackager->Start(&oSink));
    Feed(PsrDop() + "\r\n" + BestPos() + "\r\n");
    (void)oClock.Settle();
    const std::vector<ItemT> vItems = oSink.Items();
    ASSERT_EQ(vItems.size(), 4u);
    EXPECT_EQ(vItems[0], Text(kDop));
    EXPECT_EQ(vItems[1], Text(BestPos()));
    EXPECT_EQ(vItems[2], Text("$PQDUR,TPV,123519.00,250805,00,0,0,3,0,0,0,0,5106.9818513328,-11402.2995012708,"
                              "1048.6808,1.6961,1.3636,3.6449,0,0,0.5980,1.0645,0.6190,0,8,8"));
    m_pPackager.reset();
}

TEST_F(PackagerTest, DispatchThreadDeliversTextAndNamedFrames) {
    platform::VirtualClock oClock;
    linktest::RecordingSinkC oSink;
    ASSERT_TRUE(m_pPackager->Start(&oSink));
    EXPECT_FALSE(m_pPackager->Start(&oSink));
    const std::vector<uint8_t> vRange = linktest::BinaryFrame(43, 4000);
    std::vector<uint8_t> vStream;
    linktest::Append(vStream, Gsv() + "\r\n");
    linktest::Append(vStream, vRange);
    linktest::Append(vStream, std::string(3000, 'x') + "\r\n" + "$GPGSV," + std::string(2100, '1') + "\r\n");
    Feed(linktest::RandomBlocks(vStream, 11, 900));
    (void)oClock.Settle();
    ExpectItems(oSink.Items(),
                {Text(Gsv()), Binary("LOG", vRange), Binary("RAW", vRange), Text("$GPGSV," + std::string(2100, '1'))},
                "dispatch");
    m_pPackager.reset();
}

namespace {

// A sink whose first text keeps the dispatch thread busy for 5 s of the process clock.
class SlowSinkC : public linktest::RecordingSinkC {
public:
    int handleGPSResponse(const char* pszText) override {
        platform::Sleep(5000);
        return linktest::RecordingSinkC::handleGPSResponse(pszText);
    }
};

}  // namespace

TEST_F(PackagerTest, ADispatchThreadLeftBehindUsesNothingThePackagerFreed) {
    platform::VirtualClock oClock;
    SlowSinkC oSink;
    ASSERT_TRUE(m_pPackager->Start(&oSink));
    ASSERT_EQ(m_pPackager->pushToBuffer("$GPGSV,1", -1, nullptr), 1);
    ASSERT_TRUE(oClock.Settle());
    // The destructor waits 2000 ms for the thread, which is still inside the sink, and leaves it.
    platform::Thread oDestroy;
    ASSERT_TRUE(oDestroy.Start([this] { m_pPackager.reset(); }));
    for (int n = 0; n < 30 && oDestroy.IsRunning(); ++n) {
        oClock.Advance(100);
    }
    ASSERT_TRUE(oDestroy.Join(1000));
    EXPECT_EQ(oSink.Items().size(), 0u);
    // The thread comes back from the sink, finds its stop flag and ends on its own state.
    oClock.Advance(3000);
    ASSERT_TRUE(oClock.Settle());
    EXPECT_EQ(oSink.Items().size(), 1u);
}
