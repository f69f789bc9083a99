// The ring without a consumer: the test fetches itself (before Start nothing waits).

#include "remote/HCXCmdDispatcherC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

#include "platform/Debug.h"

namespace {

// Fetches the oldest item; the caller owns a heap block it points to.
std::unique_ptr<tCmdItem> Fetch() {
    // The item contains its inline buffer of 2048 bytes, so it lives on the heap. pData is cleared
    // first, and a null pData after the fetch tells the caller that the ring was empty.
    auto pItem = std::make_unique<tCmdItem>();
    pItem->pData = nullptr;
    HCXCmdDispatcherC::getInstance()->fetchData(*pItem);
    return pItem;
}

// An inline item points into its own buffer, so fetching has to redirect pData to the buffer of
// the item it fills; a plain copy would still point into the ring.
bool IsInline(const tCmdItem& o) { return o.pData == o.acBuffer; }

void Release(tCmdItem& o) {
    // Applying delete[] to the inline buffer would be undefined, so just a separate block is
    // released.
    if (o.pData != nullptr && !IsInline(o)) {
        delete[] o.pData;
    }
}

TEST(HCXCmdDispatcherC, SentencesUpToTheInlineBufferStayInline) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    // Text needs room for its terminating zero: 2047 + 1 = 2048 bytes fit inline, 2048 + 1 do not.
    // Binary data comes with a length and needs no terminator, so its limit is 2048 bytes.
    const std::string sText2047(2047, 't');
    const std::string sText2048(2048, 'T');
    const std::string sBin2048(2048, '\0');
    std::string sBin2049(2049, 'b');
    // A zero early in the data shows that the copy goes by length and does not stop at the eighth
    // byte.
    sBin2049[7] = '\0';
    ASSERT_EQ(p->pushToBuffer(sText2047.c_str(), nullptr, -1), 1);
    ASSERT_EQ(p->pushToBuffer(sText2048.c_str(), nullptr, -1), 1);
    ASSERT_EQ(p->pushToBuffer(sBin2048.data(), nullptr, 2048), 1);
    ASSERT_EQ(p->pushToBuffer(sBin2049.data(), nullptr, 2049), 1);

    auto pItem = Fetch();
    EXPECT_TRUE(IsInline(*pItem));
    // Text keeps its -1 instead of a measured length, so a reader has to rely on the terminating
    // zero.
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
    // A full ring refuses the new item with 0 and keeps the old ones; "one too many" does not turn
    // up in the fetches below.
    EXPECT_EQ(p->pushToBuffer("one too many", nullptr, -1), 0);
    EXPECT_EQ(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer full! giItemCount=256");

    auto pItem = Fetch();
    EXPECT_STREQ(pItem->pData, "item 0");
    EXPECT_EQ(pItem->pSource, &anSources[0]);
    // Taking item 0 freed one place, so item 256 is accepted and has to come out last, after items
    // 1 to 255.
    EXPECT_EQ(p->pushToBuffer("item 256", nullptr, -1), 1);
    for (int i = 1; i <= HCXCmdDispatcherC::kRingSize; ++i) {
        pItem = Fetch();
        ASSERT_NE(pItem->pData, nullptr) << i;
        EXPECT_EQ(std::string(pItem->pData), "item " + std::to_string(i));
        // Items were pushed with alternating sources, odd numbers with the second one; item 256
        // was pushed with a null source.
        EXPECT_EQ(pItem->pSource, i == HCXCmdDispatcherC::kRingSize ? nullptr : &anSources[i % 2]);
    }
    EXPECT_EQ(Fetch()->pData, nullptr);
}

// A pointer as the debug lines print it.
std::string PointerText(const void* p) {
    char ac[32];
    (void)std::snprintf(ac, sizeof(ac), "%p", p);
    return ac;
}

// Takes every item that waits; the texts of those of pSource, in the order taken.
std::vector<std::string> Drain(const void* pSource, int& nTaken) {
    std::vector<std::string> vOfSource;
    nTaken = 0;
    for (auto pItem = Fetch(); pItem->pData != nullptr; pItem = Fetch()) {
        ++nTaken;
        if (pItem->pSource == pSource) {
            vOfSource.emplace_back(pItem->pData);
        }
        Release(*pItem);
    }
    return vOfSource;
}

std::vector<std::string> Numbered(const std::string& sPrefix, int nCount) {
    std::vector<std::string> v;
    for (int i = 0; i < nCount; ++i) {
        v.push_back(sPrefix + std::to_string(i));
    }
    return v;
}

TEST(HCXCmdDispatcherC, ASourceAloneFillsTheRingAndIsHeldToHalfOfItOnlyWhileAnotherWaits) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    int anSources[2] = {};
    const int nRing = HCXCmdDispatcherC::kRingSize;
    platform::DebugCapture oCapture;
    for (const std::string& s : Numbered("a", nRing)) {
        ASSERT_EQ(p->pushToBuffer(s.c_str(), &anSources[0], -1), 1) << s;
    }
    EXPECT_EQ(oCapture.Text(), "");
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(oCapture.Text(),
              "HCXCmdDispatcherC::pushToBuffer source " + PointerText(&anSources[0]) +
                  " holds 256 items, the ring is full: what it sends beyond is dropped\n")
        << "one line per burst";
    oCapture.Clear();
    EXPECT_EQ(p->pushToBuffer("internal", nullptr, -1), 0);
    EXPECT_EQ(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer full! giItemCount=256");

    // Another source comes: its item takes a spare slot and nothing the ring holds is dropped;
    // while that item waits, the first source is held to its half (within its burst: no line).
    oCapture.Clear();
    EXPECT_EQ(p->pushToBuffer("quiet", &anSources[1], -1), 1);
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(oCapture.Text(), "");
    auto pItem = Fetch();
    EXPECT_STREQ(pItem->pData, "a0");
    pItem = Fetch();
    EXPECT_STREQ(pItem->pData, "quiet");
    // The other source holds nothing now: the first may fill the ring again.
    EXPECT_EQ(p->pushToBuffer("again", &anSources[0], -1), 1);
    EXPECT_EQ(p->pushToBuffer("beyond", &anSources[0], -1), 0);
    EXPECT_EQ(oCapture.Text(), "");
    int nTaken = 0;
    std::vector<std::string> vKept = Drain(&anSources[0], nTaken);
    EXPECT_EQ(nTaken, nRing);
    std::vector<std::string> vExpected = Numbered("a", nRing);
    vExpected.erase(vExpected.begin());
    vExpected.push_back("again");
    EXPECT_EQ(vKept, vExpected);

    // Drained, the next flood is a new burst with a line of its own.
    for (int i = 0; i <= nRing; ++i) {
        (void)p->pushToBuffer("flood", &anSources[0], -1);
    }
    EXPECT_EQ(druvtest::Count(oCapture.Text(), "HCXCmdDispatcherC::pushToBuffer source "), 1u);
    (void)Drain(nullptr, nTaken);
    EXPECT_EQ(nTaken, nRing);
}

TEST(HCXCmdDispatcherC, ASourceThatHoldsNoItemFindsASpareSlotInAFullRing) {
    HCXCmdDispatcherC* p = HCXCmdDispatcherC::getInstance();
    int anSources[4] = {};
    const int nShare = HCXCmdDispatcherC::kRingSize / 2;
    for (int n = 0; n < 2; ++n) {
        for (int i = 0; i < nShare; ++i) {
            ASSERT_EQ(p->pushToBuffer("half", &anSources[n], -1), 1) << n << " " << i;
        }
    }
    platform::DebugCapture oCapture;
    EXPECT_EQ(p->pushToBuffer("held", &anSources[1], -1), 0);
    EXPECT_NE(oCapture.Text().find(" holds 128 items, its share: "), std::string::npos) << oCapture.Text();
    oCapture.Clear();
    EXPECT_EQ(p->pushToBuffer("one-shot", &anSources[2], -1), 1);
    EXPECT_EQ(p->pushToBuffer("second", &anSources[2], -1), 0);
    EXPECT_EQ(oCapture.Text(),
              "HCXCmdDispatcherC::pushToBuffer source " + PointerText(&anSources[2]) +
                  " holds 1 items, the ring is full: what it sends beyond is dropped\n");
    EXPECT_EQ(p->pushToBuffer("one-shot", &anSources[3], -1), 1);
    EXPECT_EQ(p->pushToBuffer("internal", nullptr, -1), 0);

    // The halves are taken in turn, and each one-shot once.
    std::vector<const void*> vOrder;
    for (auto pItem = Fetch(); pItem->pData != nullptr; pItem = Fetch()) {
        vOrder.push_back(pItem->pSource);
    }
    ASSERT_EQ(vOrder.size(), static_cast<size_t>(2 * nShare + 2));
    EXPECT_EQ(std::vector<const void*>(vOrder.begin(), vOrder.begin() + 4),
              (std::vector<const void*>{&anSources[0], &anSources[1], &anSources[0], &anSources[1]}));
    for (int n : {2, 3}) {
        EXPECT_EQ(std::count(vOrder.begin(), vOrder.end(), &anSources[n]), 1) << n;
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
