// The ring without a consumer: the test fetches itself (before Start nothing waits).

#include "remote/HCXCmdDispatcherC.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

#include "platform/Debug.h"

namespace {

// Fetches the oldest item; the caller owns a heap block it points to.
std::unique_ptr<tCmdItem> Fetch() {
    auto pItem = std::make_unique<tCmdItem>();
    pItem->pData = nullptr;
    HCXCmdDispatcherC::getInstance()->fetchData(*pItem);
    return pItem;
}

bool IsInline(const tCmdItem& o) { return o.pData == o.acBuffer; }

void Release(tCmdItem& o) {
    if (o.pData != nullptr && !IsInline(o)) {
        delete[] o.pData;
    }
}

TEST(HCXCmdDispatcherC, SentencesUpToTheInlineBufferStayInline) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    const std::string sText2047(2047, 't');
    const std::string sText2048(2048, 'T');
    const std::string sBin2048(2048, '\0');
    std::string sBin2049(2049, 'b');
    sBin2049[7] = '\0';
    ASSERT_EQ(p->pushToBuffer(sText2047.c_str(), nullptr, -1), 1);
    ASSERT_EQ(p->pushToBuffer(sText2048.c_str(), nullptr, -1), 1);
    ASSERT_EQ(p->pushToBuffer(sBin2048.data(), nullptr, 2048), 1);
    ASSERT_EQ(p->pushToBuffer(sBin2049.data(), nullptr, 2049), 1);

    auto pItem = Fetch();
    EXPECT_TRUE(IsInline(*pItem));
    EXPECT_EQ(pItem->nLength, -1);
    EXPECT_EQ(std::string(pItem->pData), sText2047);

    pItem = Fetch();
    EXPECT_FALSE(IsInline(*pItem));
    EXPECT_EQ(std::string(pItem->pData), sText2048);
    Release(*pItem);

    pItem = Fetch();
    EXPECT_TRUE(IsInline(*pItem));
    EXPECT_EQ(std::string(pItem->pData, 2048), sBin2048);

    pItem = Fetch();
    EXPECT_FALSE(IsInline(*pItem));
    EXPECT_EQ(pItem->nLength, 2049);
    EXPECT_EQ(std::string(pItem->pData, 2049), sBin2049);
    Release(*pItem);

    pItem = Fetch();
    EXPECT_EQ(pItem->pData, nullptr);
}

TEST(HCXCmdDispatcherC, FullRingRefusesThePushUntilAnItemIsTaken) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    int anSources[2] = {};
    for (int i = 0; i < HCXCmdDispatcherC::kRingSize; ++i) {
        const std::string s = "item " + std::to_string(i);
        ASSERT_EQ(p->pushToBuffer(s.c_str(), &anSources[i % 2], -1), 1) << i;
    }
    platform::DebugCapture oCapture;
    EXPECT_EQ(p->pushToBuffer("one too many", nullptr, -1), 0);
    EXPECT_EQ(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer full! giItemCount=256");

    auto pItem = Fetch();
    EXPECT_STREQ(pItem->pData, "item 0");
    EXPECT_EQ(pItem->pSource, &anSources[0]);
    EXPECT_EQ(p->pushToBuffer("item 256", nullptr, -1), 1);
    for (int i = 1; i <= HCXCmdDispatcherC::kRingSize; ++i) {
        pItem = Fetch();
        ASSERT_NE(pItem->pData, nullptr) << i;
        EXPECT_EQ(std::string(pItem->pData), "item " + std::to_string(i));
        EXPECT_EQ(pItem->pSource, i == HCXCmdDispatcherC::kRingSize ? nullptr : &anSources[i % 2]);
    }
    EXPECT_EQ(Fetch()->pData, nullptr);
}

TEST(HCXCmdDispatcherC, ASourceHoldsHalfTheRingAndWhatItSendsBeyondIsDroppedForItAlone) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    int anSources[2] = {};
    const int nShare = HCXCmdDispatcherC::kRingSize / 2;
    platform::DebugCapture oCapture;
    for (int i = 0; i < nShare; ++i) {
        ASSERT_EQ(p->pushToBuffer("flood", &anSources[0], -1), 1) << i;
    }
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    // The other source and the internal producers still get in.
    EXPECT_EQ(p->pushToBuffer("quiet", &anSources[1], -1), 1);
    EXPECT_EQ(p->pushToBuffer("internal", nullptr, -1), 1);
    const std::string sLine = oCapture.Text();
    EXPECT_EQ(druvtest::Count(sLine, "HCXCmdDispatcherC::pushToBuffer source "), 1u) << "one line per burst: " << sLine;
    EXPECT_NE(sLine.find("holds 128 items, its share"), std::string::npos) << sLine;

    // Taking one of its items lets one more in; the burst goes on without another line.
    auto pItem = Fetch();
    EXPECT_STREQ(pItem->pData, "flood");
    oCapture.Clear();
    EXPECT_EQ(p->pushToBuffer("again", &anSources[0], -1), 1);
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(oCapture.Text(), "");
    int nLeft = 0;
    while (Fetch()->pData != nullptr) {
        ++nLeft;
    }
    EXPECT_EQ(nLeft, nShare + 2);
    // Drained, the next flood is a new burst.
    for (int i = 0; i <= nShare; ++i) {
        (void)p->pushToBuffer("flood", &anSources[0], -1);
    }
    EXPECT_EQ(druvtest::Count(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer source "), 1u);
    while (Fetch()->pData != nullptr) {
    }
}

TEST(HCXCmdDispatcherC, SourcesTakeTurnsAndEachKeepsItsOrder) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    int anSources[2] = {};
    for (const char* psz : {"i1", "i2"}) {
        ASSERT_EQ(p->pushToBuffer(psz, nullptr, -1), 1);
    }
    for (const char* psz : {"a1", "a2", "a3", "a4"}) {
        ASSERT_EQ(p->pushToBuffer(psz, &anSources[0], -1), 1);
    }
    for (const char* psz : {"b1", "b2"}) {
        ASSERT_EQ(p->pushToBuffer(psz, &anSources[1], -1), 1);
    }
    ASSERT_EQ(p->pushToBuffer("i3", nullptr, -1), 1);
    std::vector<std::string> vTaken;
    for (auto pItem = Fetch(); pItem->pData != nullptr; pItem = Fetch()) {
        vTaken.emplace_back(pItem->pData);
    }
    EXPECT_EQ(vTaken, (std::vector<std::string>{"i1", "i2", "a1", "b1", "a2", "b2", "a3", "i3", "a4"}));
}

}  // namespace
