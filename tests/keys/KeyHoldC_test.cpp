// The hold rules driven poll by poll: each hold length of each combination gives its cues,
// beeps and release action.

#include "system/KeyHoldC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyTestSupport.h"

namespace {

using Events = std::vector<std::string>;

constexpr uint32_t kPower = KeyHoldC::kKeyPower;
constexpr uint32_t kFunction = KeyHoldC::kKeyFunction;
constexpr uint32_t kBoth = KeyHoldC::kKeyBoth;

// Holds nKeys until the hold counter reaches nCounter, then releases.
void Hold(KeyHoldC& oHold, uint32_t nKeys, uint32_t nCounter) {
    oHold.Poll(nKeys);
    for (uint32_t n = 0; n < nCounter; ++n) {
        oHold.Poll(nKeys);
    }
    ASSERT_EQ(oHold.Counter(), nCounter);
    oHold.Poll(0);
}

struct HoldCaseT {
    const char* pszName;
    uint32_t nKeys;
    uint32_t nCounter;  // counter reached before the release
    int nWorkMode;
    size_t nZdaLength;
    Events vExpected;
};

const HoldCaseT kCases[] = {
    {"function short press switches the mode", kFunction, 5, 0, 0, {"run mode switch"}},
    {"function at 10 still switches", kFunction, 10, 1, 0, {"run mode switch"}},
    {"function to 15 does nothing", kFunction, 15, 0, 40, {}},
    {"base without ZDA: cue 7, nothing", kFunction, 30, 0, 31, {"cue 7"}},
    {"base with ZDA: cue 1, fix", kFunction, 30, 0, 32, {"cue 1", "run fix position"}},
    {"base with ZDA released at 60: fix", kFunction, 60, 0, 40, {"cue 1", "run fix position"}},
    {"rover at 30: no cue", kFunction, 30, 1, 40, {}},
    {"rover at 50: cue 2, NTRIP", kFunction, 50, 1, 0, {"cue 2", "run ntrip connect"}},
    {"rover at 79: NTRIP", kFunction, 79, 1, 0, {"cue 2", "run ntrip connect"}},
    {"function at 80: beep, static", kFunction, 80, 1, 0, {"cue 2", "beep 4", "run static"}},
    {"function at 99 in base: static", kFunction, 99, 0, 0, {"cue 7", "beep 4", "run static"}},
    {"function to 100: nothing", kFunction, 100, 0, 0, {"cue 7", "beep 4"}},
    {"both to 9: nothing", kBoth, 9, 0, 0, {}},
    {"both to 10: almanac", kBoth, 10, 0, 0, {"cue 3", "run almanac reset"}},
    {"both to 50: card format", kBoth, 50, 0, 0, {"cue 3", "cue 4", "run card format"}},
    {"both to 120: factory reset", kBoth, 120, 0, 0, {"cue 3", "cue 4", "cue 5", "run factory reset"}},
    {"both to 160: cancel", kBoth, 160, 0, 0, {"cue 3", "cue 4", "cue 5", "cue 6"}},
    {"both past 170: nothing", kBoth, 175, 0, 0, {"cue 3", "cue 4", "cue 5", "cue 6"}},
    {"power to 29: nothing", kPower, 29, 0, 0, {}},
    {"power to 32: power-off at each poll from 30", kPower, 32, 0, 0, {"power off", "power off", "power off"}},
};

TEST(KeyHoldC, EachHoldGivesItsCuesAndAction) {
    for (const HoldCaseT& c : kCases) {
        keystest::RecordingActionsC oActions;
        oActions.SetWorkMode(c.nWorkMode);
        oActions.SetZdaLength(c.nZdaLength);
        KeyHoldC oHold(oActions);
        Hold(oHold, c.nKeys, c.nCounter);
        EXPECT_EQ(oActions.Take(), c.vExpected) << c.pszName;
        EXPECT_EQ(oHold.Selection(), KEY_SELECT_NONE) << c.pszName;
    }
}

TEST(KeyHoldC, CancelLeavesTheArmedFlagClear) {
    keystest::RecordingActionsC oActions;
    KeyHoldC oHold(oActions);
    Hold(oHold, kFunction, 100);  // armed flag cleared at 80, set by the release of none
    ASSERT_TRUE(oHold.Armed());
    oHold.Poll(kFunction);
    for (int n = 0; n < 85; ++n) {
        oHold.Poll(kFunction);
    }
    ASSERT_FALSE(oHold.Armed());
    // Change to both keys: counter from 0, the selection stays static until a step changes it.
    oHold.Poll(kBoth);
    for (int n = 0; n < 155; ++n) {
        oHold.Poll(kBoth);
    }
    ASSERT_EQ(oHold.Selection(), KEY_SELECT_CANCEL);
    oHold.Poll(0);
    EXPECT_FALSE(oHold.Armed());
    (void)oActions.Take();
    // With the flag clear the static step does not come; the release of none sets the flag.
    Hold(oHold, kFunction, 85);
    EXPECT_EQ(oActions.Take(), (Events{"cue 7"}));
    EXPECT_TRUE(oHold.Armed());
}

TEST(KeyHoldC, WorkModeIsReadWhenTheStepIsReached) {
    keystest::RecordingActionsC oActions;
    oActions.SetWorkMode(0);
    oActions.SetZdaLength(40);
    KeyHoldC oHold(oActions);
    oHold.Poll(kFunction);
    for (int n = 0; n < 20; ++n) {
        oHold.Poll(kFunction);
    }
    // A client switched the receiver to rover meanwhile: no fix-position step, the NTRIP step.
    oActions.SetWorkMode(1);
    for (int n = 20; n < 55; ++n) {
        oHold.Poll(kFunction);
    }
    oHold.Poll(0);
    EXPECT_EQ(oActions.Take(), (Events{"cue 2", "run ntrip connect"}));
}

TEST(KeyHoldC, OnePollTapAfterAReleaseRunsNothing) {
    keystest::RecordingActionsC oActions;
    KeyHoldC oHold(oActions);
    Hold(oHold, kFunction, 3);
    ASSERT_EQ(oActions.Take(), (Events{"run mode switch"}));
    // Pressed for one poll only: the counter never passes 0, so nothing is selected.
    oHold.Poll(kFunction);
    oHold.Poll(0);
    EXPECT_TRUE(oActions.Take().empty());
    EXPECT_TRUE(oHold.Armed());
}

TEST(KeyHoldC, ChangeOfCombinationRestartsTheCounter) {
    keystest::RecordingActionsC oActions;
    KeyHoldC oHold(oActions);
    oHold.Poll(kPower);
    for (int n = 0; n < 20; ++n) {
        oHold.Poll(kPower);
    }
    oHold.Poll(kBoth);
    EXPECT_EQ(oHold.Counter(), 0u);
    for (int n = 0; n < 10; ++n) {
        oHold.Poll(kBoth);
    }
    oHold.Poll(0);
    EXPECT_EQ(oActions.Take(), (Events{"cue 3", "run almanac reset"}));
}

}  // namespace
