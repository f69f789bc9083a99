/*
 * Checks how SplitBuffer cuts a byte buffer at a delimiter, and what it does with arguments it
 * refuses. The pieces come back as ranges that point into the caller's buffer, so that buffer must
 * outlive them. The return value is the number of ranges.
 */
#include "common/SplitBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitBuffer, ModesTable) {
    struct CaseT {
        std::string sData;
        std::string sDelimiter;
        int nMode;
        std::vector<std::string> vPieces;
    };
    // SPLIT_DROP leaves out delimiters and empty pieces, SPLIT_KEEP_BEFORE starts a piece at each
    // delimiter, and SPLIT_KEEP_AFTER ends a piece with it; modes 7 and -1 act like the last.
    // Matches run from left to right without overlap: "aaa" at "aa" matches at 0 and leaves "a".
    // The last row needs explicit lengths because its delimiter is a NUL.
    const CaseT aCases[] = {
        {"A,,B,", ",", SPLIT_DROP, {"A", "B"}},
        {",,A", ",", SPLIT_DROP, {"A"}},
        {",,,", ",", SPLIT_DROP, {}},
        {"abc", ",", SPLIT_DROP, {"abc"}},
        {"a\r\nb\r\n\r\nc", "\r\n", SPLIT_DROP, {"a", "b", "c"}},
        {"aaaa", "aa", SPLIT_DROP, {}},
        {"aaa", "aa", SPLIT_DROP, {"a"}},
        {"$PQDUx$PQDUy", "$PQDU", SPLIT_KEEP_BEFORE, {"$PQDUx", "$PQDUy"}},
        {"ab$PQDUx", "$PQDU", SPLIT_KEEP_BEFORE, {"ab", "$PQDUx"}},
        {"$PQDU$PQDU", "$PQDU", SPLIT_KEEP_BEFORE, {"$PQDU", "$PQDU"}},
        {"no delimiter", "$PQDU", SPLIT_KEEP_BEFORE, {"no delimiter"}},
        {"$PQD", "$PQDU", SPLIT_KEEP_BEFORE, {"$PQD"}},
        {"a;b", ";", SPLIT_KEEP_AFTER, {"a;", "b"}},
        {"a;b;", ";", SPLIT_KEEP_AFTER, {"a;", "b;"}},
        {";;a", ";", SPLIT_KEEP_AFTER, {";", ";", "a"}},
        {"ab", ";", SPLIT_KEEP_AFTER, {"ab"}},
        {"a;b", ";", 7, {"a;", "b"}},
        {"a;b", ";", -1, {"a;", "b"}},
        {std::string("x\0y\0", 4), std::string("\0", 1), SPLIT_DROP, {"x", "y"}},
    };
    for (const CaseT& c : aCases) {
        // The stale entry must vanish, which shows that the vector is replaced and not appended
        // to.
        std::vector<ByteRangeT> vRanges{{"stale", 5}};
        const int nCount = SplitBuffer(c.sData.data(), static_cast<int32_t>(c.sData.size()), c.sDelimiter.data(),
                                       static_cast<int32_t>(c.sDelimiter.size()), c.nMode, vRanges);
        std::vector<std::string> vGot;
        for (const ByteRangeT& r : vRanges) {
            // The range has to lie within the source buffer, its end at most one past the last
            // byte.
            EXPECT_GE(r.pData, c.sData.data());
            EXPECT_LE(r.pData + r.nLength, c.sData.data() + c.sData.size());
            vGot.emplace_back(r.pData, r.nLength);
        }
        EXPECT_EQ(vGot, c.vPieces) << "mode " << c.nMode << " '" << c.sData << "' at '" << c.sDelimiter << "'";
        EXPECT_EQ(nCount, static_cast<int>(vRanges.size())) << "'" << c.sData << "'";
    }
}

TEST(SplitBuffer, RefusesNullPointersAndLengthsBelowOne) {
    const char acData[] = "a,b";
    struct CaseT {
        const char* pszLegend;
        const char* pData;
        int32_t nLength;
        const char* pDelimiter;
        int32_t nDelimiterLength;
    };
    // Each row breaks a single argument, so a refusal can be traced to that one check.
    const CaseT aCases[] = {
        {"null data", nullptr, 3, ",", 1},
        {"null delimiter", acData, 3, nullptr, 1},
        {"empty data", acData, 0, ",", 1},
        {"negative length", acData, -1, ",", 1},
        {"empty delimiter", acData, 3, ",", 0},
        {"negative delimiter length", acData, 3, ",", -5},
    };
    for (const CaseT& c : aCases) {
        for (int nMode : {SPLIT_DROP, SPLIT_KEEP_BEFORE, SPLIT_KEEP_AFTER}) {
            // A refused call also empties the vector, so a caller that ignores the 0 finds no
            // ranges from an earlier split.
            std::vector<ByteRangeT> vRanges{{acData, 1}};
            EXPECT_EQ(SplitBuffer(c.pData, c.nLength, c.pDelimiter, c.nDelimiterLength, nMode, vRanges), 0)
                << c.pszLegend << ", mode " << nMode;
            EXPECT_TRUE(vRanges.empty()) << c.pszLegend << ", mode " << nMode;
        }
    }
}

}  // namespace
