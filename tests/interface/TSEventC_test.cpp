/*
 * Exercises the event classes on their own, without a manager. The base class answers every getter
 * with a default, and a derived class replaces the answers for the data it carries, so a caller
 * holding a TSEventC pointer can ask any getter and use GetEventType to know which answer counts.
 * Clone gives such a caller an independent object of the same class. The tests go from types and
 * defaults through the text copy to cloning, and end with the message and timer classes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>

#include "interface/FPPoolChangedEventC.h"
#include "interface/TSAngleMeasEventC.h"
#include "interface/TSCOMStrEventC.h"
#include "interface/TSKeyEventC.h"
#include "interface/TSTimerEventC.h"
#include "interface/TSTouchEventC.h"
#include "interface/TSVornMsgEventC.h"

namespace {
// A bare event, for the base class's own behaviour.
class BareEventC : public TSEventC {
public:
    // Default construction leaves the type at the base's own value, which the first test expects
    // to be 8.
    BareEventC() = default;
    // The class adds no data, so a new object serves as the copy. The caller owns it.
    TSEventC* Clone() override { return new BareEventC(); }
};
}  // namespace

// A text event made from "" has the type TT_COMStr too, so an empty text cannot be told from the
// type.
TEST(TSEventC, EachClassHasItsType) {
    BareEventC oBare;
    TSKeyEventC oKey(7);
    TSCOMStrEventC oText("x");
    TSCOMStrEventC oEmpty("");
    FPPoolChangedEventC oPool(static_cast<SPL_POOL_SELECT>(9), 3);
    TSVornMsgEventC oMsg;
    TSTimerEventC oTimer(4);
    TSTouchEventC oTouch(1, 2);
    TSAngleMeasEventC oAngle;
    EXPECT_EQ(oBare.GetEventType(), 8);
    EXPECT_EQ(oKey.GetEventType(), TSEventC::TT_Key);
    EXPECT_EQ(oText.GetEventType(), TSEventC::TT_COMStr);
    EXPECT_EQ(oEmpty.GetEventType(), TSEventC::TT_COMStr);
    EXPECT_EQ(oPool.GetEventType(), TSEventC::TT_PoolChanged);
    EXPECT_EQ(oMsg.GetEventType(), TSEventC::TT_VornMsg);
    EXPECT_EQ(oTimer.GetEventType(), TSEventC::TT_Timer);
    EXPECT_EQ(oTouch.GetEventType(), TSEventC::TT_Touch);
    EXPECT_EQ(oAngle.GetEventType(), TSEventC::TT_AngleMeas);
    // The global TypeT uses the same numbering.
    EXPECT_EQ(static_cast<int>(::TT_Key), TSEventC::TT_Key);
    // The two enumerations have to agree because AddEvent takes the global one while the events
    // carry the nested one.
    EXPECT_EQ(static_cast<int>(::TT_Touch), TSEventC::TT_Touch);
    EXPECT_EQ(static_cast<int>(::TT_None), TSEventC::TT_None);
}

// Asks each event for data it does not carry. The defaults are not all zero: the message code is 1
// and the pool id is 2. TSVornMsgEventC is absent from the list because it has a message code of
// its own, which would fail the unconditional check for 1.
TEST(TSEventC, GettersOfOtherClassesGiveTheBaseAnswers) {
    std::unique_ptr<TSEventC> apoEvents[] = {
        std::make_unique<TSKeyEventC>(7),       std::make_unique<TSCOMStrEventC>("abc"),
        std::make_unique<TSTimerEventC>(4),     std::make_unique<TSAngleMeasEventC>(),
        std::make_unique<TSTouchEventC>(1, 2),  std::make_unique<FPPoolChangedEventC>(static_cast<SPL_POOL_SELECT>(9), 3),
        std::make_unique<BareEventC>()};
    for (auto& poEvent : apoEvents) {
        // Applied to a reference to a polymorphic object, typeid gives the run-time class, so a
        // failure names the event concerned.
        const TSEventC& oEvent = *poEvent;
        SCOPED_TRACE(typeid(oEvent).name());
        const int nType = poEvent->GetEventType();
        EXPECT_EQ(poEvent->GetMessageCode(), 1);
        if (nType != TSEventC::TT_PoolChanged) {
            EXPECT_EQ(poEvent->GetPoolID(), 2);
            EXPECT_EQ(poEvent->GetPoolEntryID(), 0);
        }
        if (nType != TSEventC::TT_Key) {
            EXPECT_EQ(poEvent->GetKeyCode(), 0);
        }
        if (nType != TSEventC::TT_Timer) {
            EXPECT_EQ(poEvent->GetTimerId(), 0);
        }
        if (nType != TSEventC::TT_COMStr) {
            // An event without text returns false and leaves both the length and the buffer as
            // they were. A text event that refuses a copy does report the length, so false alone
            // does not make the length valid.
            unsigned u32Len = 77;
            char acBuf[8] = "zzz";
            EXPECT_FALSE(poEvent->CopyCOMString(acBuf, sizeof acBuf, u32Len));
            EXPECT_EQ(u32Len, 77u);
            EXPECT_STREQ(acBuf, "zzz");
            EXPECT_EQ(poEvent->GetStrLength(), 0u);
        }
        if (nType != TSEventC::TT_Touch) {
            // GetTouchCode returns nothing, so unchanged outputs are the sign that the event
            // carries no coordinates.
            uint16_t u16X = 11, u16Y = 12;
            poEvent->GetTouchCode(u16X, u16Y);
            EXPECT_EQ(u16X, 11);
            EXPECT_EQ(u16Y, 12);
        }
    }
}

// The length reported by CopyCOMString counts the terminator, while GetStrLength does not: "ABC"
// gives 4 and 3. A size of 3 is therefore refused and 4 is enough. A null buffer with size 0
// succeeds and serves to ask for the length needed.
TEST(TSCOMStrEventC, CopyChecksTheSizeAndAlwaysReportsTheLength) {
    struct CaseT {
        const char* pszText;
        unsigned u32Size;
        bool bNullBuf;
        bool bResult;
        unsigned u32Len;
    } aCases[] = {
        {"", 0, false, false, 1}, {"", 1, false, true, 1},     {"ABC", 3, false, false, 4},
        {"ABC", 4, false, true, 4}, {"ABC", 100, false, true, 4}, {"ABC", 0, true, true, 4},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(std::string("\"") + c.pszText + "\" size " + std::to_string(c.u32Size));
        TSCOMStrEventC oEvent(c.pszText);
        char acBuf[8];
        std::memset(acBuf, '#', sizeof acBuf);
        unsigned u32Len = 0;
        EXPECT_EQ(oEvent.CopyCOMString(c.bNullBuf ? nullptr : acBuf, c.u32Size, u32Len), c.bResult);
        EXPECT_EQ(u32Len, c.u32Len);
        EXPECT_EQ(oEvent.GetStrLength(), std::strlen(c.pszText));
        if (c.bResult && !c.bNullBuf) {
            EXPECT_EQ(std::memcmp(acBuf, c.pszText, std::strlen(c.pszText) + 1), 0);
            // The byte after the terminator must survive. In the row with size 100 this shows that
            // the copy does not pad up to the stated size, which would run past the 8 bytes of
            // acBuf.
            EXPECT_EQ(acBuf[std::strlen(c.pszText) + 1], '#');
        } else {
            EXPECT_EQ(acBuf[0], '#');
        }
    }
}

// Clones one event of each class and compares the answers of clone and original through the base
// interface.
TEST(TSEventC, CloneMakesAnOwnedCopyOfTheSameClass) {
    TSKeyEventC oKey(0x1234);
    TSCOMStrEventC oText("hello");
    FPPoolChangedEventC oPool(static_cast<SPL_POOL_SELECT>(5), 77);
    TSVornMsgEventC oMsg(static_cast<EVENT_TYPE>(42));
    TSTimerEventC oTimer(9);
    TSTouchEventC oTouch(300, 400);
    TSAngleMeasEventC oAngle;
    TSEventC* apoOriginals[] = {&oKey, &oText, &oPool, &oMsg, &oTimer, &oTouch, &oAngle};
    for (TSEventC* poOriginal : apoOriginals) {
        // The originals live on the stack, but a clone is allocated and belongs to the caller, so
        // the unique_ptr deletes it after each round.
        std::unique_ptr<TSEventC> poClone(poOriginal->Clone());
        ASSERT_NE(poClone.get(), poOriginal);
        const TSEventC& oClone = *poClone;
        const TSEventC& oOriginal = *poOriginal;
        EXPECT_EQ(typeid(oClone), typeid(oOriginal));
        EXPECT_EQ(poClone->GetEventType(), poOriginal->GetEventType());
        EXPECT_EQ(poClone->GetKeyCode(), poOriginal->GetKeyCode());
        EXPECT_EQ(poClone->GetTimerId(), poOriginal->GetTimerId());
        EXPECT_EQ(poClone->GetMessageCode(), poOriginal->GetMessageCode());
        EXPECT_EQ(poClone->GetPoolID(), poOriginal->GetPoolID());
        EXPECT_EQ(poClone->GetPoolEntryID(), poOriginal->GetPoolEntryID());
        // Both pairs start at 0, so events that leave the outputs alone compare equal as well.
        uint16_t u16X1 = 0, u16Y1 = 0, u16X2 = 0, u16Y2 = 0;
        poClone->GetTouchCode(u16X1, u16Y1);
        poOriginal->GetTouchCode(u16X2, u16Y2);
        EXPECT_EQ(u16X1, u16X2);
        EXPECT_EQ(u16Y1, u16Y2);
        char acBuf[16] = "";
        unsigned u32Len = 0;
        // Succeeds just for the text event, whose "hello" needs 6 of the 16 bytes.
        EXPECT_EQ(poClone->CopyCOMString(acBuf, sizeof acBuf, u32Len),
                  poOriginal->GetEventType() == TSEventC::TT_COMStr);
    }
    // The loop checks that the text can be copied but not what it says, so the content is compared
    // here.
    std::unique_ptr<TSEventC> poText(oText.Clone());
    char acBuf[16];
    unsigned u32Len = 0;
    ASSERT_TRUE(poText->CopyCOMString(acBuf, sizeof acBuf, u32Len));
    EXPECT_STREQ(acBuf, "hello");
    uint16_t u16X = 0, u16Y = 0;
    // Compares with the literal coordinates, since the loop would also pass if clone and original
    // were wrong in the same way.
    std::unique_ptr<TSEventC> poTouch(oTouch.Clone());
    poTouch->GetTouchCode(u16X, u16Y);
    EXPECT_EQ(u16X, 300);
    EXPECT_EQ(u16Y, 400);
}

// The base answers 1 for the message code, so the 0 of a default message event must come from the
// derived getter, reached by a virtual call.
TEST(TSVornMsgEventC, DefaultCodeIsZeroAndTheGetterIsReachedThroughTheBase) {
    TSVornMsgEventC oDefault;
    TSVornMsgEventC oSix(static_cast<EVENT_TYPE>(6));
    TSEventC& oBase0 = oDefault;
    TSEventC& oBase6 = oSix;
    EXPECT_EQ(oBase0.GetMessageCode(), 0);
    EXPECT_EQ(oBase6.GetMessageCode(), 6);
}

TEST(TSTimerEventC, AssignmentTakesTheIdOnly) {
    TSTimerEventC oA(3);
    // The source is const, so the assignment must accept an object it cannot change.
    const TSTimerEventC oB(8);
    oA = oB;
    EXPECT_EQ(oA.GetTimerId(), 8);
    EXPECT_EQ(oA.GetEventType(), TSEventC::TT_Timer);
}
