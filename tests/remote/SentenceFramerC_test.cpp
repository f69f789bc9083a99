#include "remote/SentenceFramerC.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Debug.h"

namespace {

constexpr uint32_t kRecvCapacity = 20481;  // a link's receive buffer

// Plays a link's reader over one framer: every read appends what fits into the receive buffer,
// runs one pass and empties the buffer when the framer says so; bytes that did not fit are read
// by the next read, as they would wait in the port.
class ReaderC {
public:
    ReaderC() : m_pFramer(std::make_unique<SentenceFramerC>()), m_sRecv(kRecvCapacity, '\0') {}

    void Read(std::string_view sBytes) {
        // The loop body runs at least once, so even an empty read makes one pass over the framer.
        do {
            // With a full buffer nTake is 0, so this loop ends only if Feed() returns true by the
            // time the buffer is full.
            const size_t nTake = std::min<size_t>(sBytes.size(), kRecvCapacity - m_nFill);
            m_sRecv.replace(m_nFill, nTake, sBytes.substr(0, nTake));
            m_nFill += static_cast<uint32_t>(nTake);
            sBytes.remove_prefix(nTake);
            std::vector<ByteRangeT> vSentences;
            // On false the bytes stay, and the next pass hands the whole fill to Feed() again, old
            // bytes included; the framer must not yield a sentence twice because of that.
            if (m_pFramer->Feed(m_sRecv.data(), m_nFill, kRecvCapacity, vSentences)) {
                m_nFill = 0;
            }
            for (const ByteRangeT& r : vSentences) {
                // Copied at once, before a later read overwrites the memory that the ranges may
                // point into.
                m_vPushed.emplace_back(r.pData, r.nLength);
            }
        } while (!sBytes.empty());
    }

    [[nodiscard]] const std::vector<std::string>& Pushed() const { return m_vPushed; }
    [[nodiscard]] uint32_t CarryOver() const { return m_pFramer->CarryOverLength(); }

private:
    std::unique_ptr<SentenceFramerC> m_pFramer;
    std::string m_sRecv;
    uint32_t m_nFill = 0;
    std::vector<std::string> m_vPushed;
};

using Sentences = std::vector<std::string>;

const std::string kPos = "$PQDUQ,POS,0,200*23\r\n";
const std::string kZda = "$PQDUQ,ZDA,0,4*36\r\n";
// Payloads that hold "$", "*", "," and line ends.
const std::string kTrr = std::string("$PQDUS,TRR,5,a\r\n$*") + "*00\r\n";
// The 6, the eighth token, counts the payload bytes CR, LF, "$", comma, "*" and "x". Framing has
// to skip by this count, because the payload starts with a line end.
const std::string kUlf = std::string("$PQDUS,ULF,name,1,2,3,4,6,\r\n$,*x") + "*00\r\n";

struct ScriptT {
    const char* pszName;
    std::string sStream;
    Sentences vExpected;
};

// Most streams end in a good sentence, which shows that framing recovers after the part under
// test. A bad length drops its setting, whereas length 0 is valid and gives an empty payload. The
// start mark "$PQDU" wins even inside a payload, so such a setting is lost. The star must stand
// five bytes before the end: "*2\r\n" puts it at four and the sentence is refused.
const std::vector<ScriptT>& Scripts() {
    static const std::vector<ScriptT> s_v = {
        {"two sentences in order", kPos + kZda, {kPos, kZda}},
        {"junk with a line end before a sentence", "noise\r\nmore" + kPos, {kPos}},
        {"junk without a line end before a sentence", "xx$PQD" + kPos, {kPos}},
        {"three line ends become one", kPos + "\r\n\r\n" + kZda, {kPos, kZda}},
        {"TRR with binary payload", kTrr + kPos, {kTrr, kPos}},
        {"ULF with binary payload", kUlf + kZda, {kUlf, kZda}},
        {"ULF with fewer than eight tokens needs no length", "$PQDUS,ULF,a,b*00\r\n", {"$PQDUS,ULF,a,b*00\r\n"}},
        {"a sentence of 14 bytes is never pushed", "$PQDUQ,AB*41\r\n" + kPos, {kPos}},
        {"no star five bytes before the end", "$PQDUQ,POS,0,200*2\r\n" + kZda, {kZda}},
        {"payload holding $PQDU is split", "$PQDUS,TRR,7,x$PQDUy*00\r\n" + kPos, {kPos}},
        {"TRR negative length", "$PQDUS,TRR,-5,abcde*00\r\n" + kPos, {kPos}},
        {"TRR empty length", "$PQDUS,TRR,,abcde*00\r\n" + kPos, {kPos}},
        {"TRR non-numeric length", "$PQDUS,TRR,5x,abcde*00\r\n" + kPos, {kPos}},
        {"TRR length without comma", "$PQDUS,TRR,5*00\r\n" + kPos, {kPos}},
        {"TRR oversize length", "$PQDUS,TRR,99999999999,abcde*00\r\n" + kPos, {kPos}},
        {"TRR length just above the buffer", "$PQDUS,TRR,20482,abcde*00\r\n" + kPos, {kPos}},
        {"TRR zero length", "$PQDUS,TRR,0,*00\r\n" + kPos, {"$PQDUS,TRR,0,*00\r\n", kPos}},
        {"ULF negative length", "$PQDUS,ULF,n,1,2,3,4,-6,abcdef*00\r\n" + kPos, {kPos}},
        {"ULF empty length", "$PQDUS,ULF,n,1,2,3,4,,abcdef*00\r\n" + kPos, {kPos}},
        {"ULF non-numeric length", "$PQDUS,ULF,n,1,2,3,4,six,abcdef*00\r\n" + kPos, {kPos}},
        {"ULF length is the last token", "$PQDUS,ULF,n,1,2,3,4,6*00\r\n" + kPos, {kPos}},
    };
    return s_v;
}

TEST(SentenceFramerC, ScriptsGiveTheSameSentencesHoweverTheBytesArrive) {
    for (const ScriptT& s : Scripts()) {
        SCOPED_TRACE(s.pszName);
        {
            ReaderC oReader;
            oReader.Read(s.sStream);
            EXPECT_EQ(oReader.Pushed(), s.vExpected) << "in one read";
        }
        // Tries each cut that leaves both parts non-empty; the first script, 21 + 19 = 40 bytes
        // long, is cut in 39 places.
        for (size_t nSplit = 1; nSplit < s.sStream.size(); ++nSplit) {
            ReaderC oReader;
            oReader.Read(std::string_view(s.sStream).substr(0, nSplit));
            oReader.Read(std::string_view(s.sStream).substr(nSplit));
            EXPECT_EQ(oReader.Pushed(), s.vExpected) << "split at " << nSplit;
        }
        ReaderC oReader;
        for (char c : s.sStream) {
            // The view of the loop variable is good enough, since Read() copies the byte before it
            // returns.
            oReader.Read(std::string_view(&c, 1));
        }
        EXPECT_EQ(oReader.Pushed(), s.vExpected) << "byte by byte";
    }
}

TEST(SentenceFramerC, NothingIsPushedUntilTheLineEndArrives) {
    ReaderC oReader;
    // Leaves out "23\r\n", so the first read ends right after the star.
    oReader.Read(kPos.substr(0, kPos.size() - 4));
    EXPECT_TRUE(oReader.Pushed().empty());
    oReader.Read(kPos.substr(kPos.size() - 4));
    EXPECT_EQ(oReader.Pushed(), Sentences{kPos});
}

TEST(SentenceFramerC, TrrPayloadWithLineEndIsPushedOnceWhole) {
    const std::string sTrr = std::string("$PQDUS,TRR,5,\r\nxyz") + "*00\r\n";
    ReaderC oReader;
    // "$PQDUS,TRR,5," has 13 characters, so 15 bytes end just behind the payload's CR LF. That
    // looks like a finished sentence; the length field says that 3 payload bytes and the tail are
    // still to come.
    oReader.Read(sTrr.substr(0, 15));  // the first two payload bytes are the line end
    EXPECT_TRUE(oReader.Pushed().empty());
    EXPECT_EQ(oReader.CarryOver(), 15u);
    oReader.Read(sTrr.substr(15));
    EXPECT_EQ(oReader.Pushed(), Sentences{sTrr});
}

TEST(SentenceFramerC, FloodWithoutLineEndIsDroppedAndFramingGoesOn) {
    // Both floods are exactly as long as the receive buffer. The first has no start mark; the
    // second begins like a sentence that does not end, so it must not be held back for good.
    for (const std::string& sFlood : {std::string(kRecvCapacity, 'x'), "$PQDU" + std::string(kRecvCapacity - 5, '7')}) {
        // 1000 and 4096 do not divide 20481, so the last read is short (481 bytes and 1 byte); the
        // third size fills the buffer in a single read.
        for (size_t nChunk : {size_t{1000}, size_t{4096}, size_t{kRecvCapacity}}) {
            SCOPED_TRACE(nChunk);
            ReaderC oReader;
            for (size_t n = 0; n < sFlood.size(); n += nChunk) {
                oReader.Read(std::string_view(sFlood).substr(n, nChunk));
            }
            oReader.Read(kPos);
            EXPECT_EQ(oReader.Pushed(), Sentences{kPos});
        }
    }
}

// A TRR setting of exactly nTotal bytes: "$PQDUS,TRR,L," + L payload bytes + "*00\r\n".
std::string TrrOfTotalLength(size_t nTotal) {
    // The head is 11 characters, 5 digits and a comma, 17 in all, and the tail is 5. This holds
    // for payloads of 10000 to 99999 bytes; for other sizes the check of the head's length below
    // fails.
    const size_t nPayload = nTotal - 17 - 5;  // a five-digit length field
    std::string s = "$PQDUS,TRR," + std::to_string(nPayload) + ",";
    EXPECT_EQ(s.size(), 17u);
    s += std::string(nPayload, 'p');
    return s + "*00\r\n";
}

TEST(SentenceFramerC, LongestBinarySentenceIsTheBufferSize) {
    const std::string sLongest = TrrOfTotalLength(SentenceFramerC::kBufferBytes);
    ReaderC oReader;
    oReader.Read(sLongest);
    ASSERT_EQ(oReader.Pushed().size(), 1u);
    EXPECT_EQ(oReader.Pushed()[0], sLongest);

    // One byte more than the limit drops the setting as a whole, and the sentence right behind it
    // is still framed.
    ReaderC oTooLong;
    oTooLong.Read(TrrOfTotalLength(SentenceFramerC::kBufferBytes + 1) + kPos);
    EXPECT_EQ(oTooLong.Pushed(), Sentences{kPos});
}

TEST(SentenceFramerC, CarryOverAndFullReceiveBufferStayWithinTheWorkBuffer) {
    // An incomplete TRR setting of 15000 bytes waits as carry-over; then a full receive buffer
    // arrives whose bytes would not fit behind it.
    std::string sHead = "$PQDUS,TRR,20000,\r\n";
    // The head has 19 bytes including the line end, so 14979 filler bytes and a final line end
    // make 15000. Of the 20000 payload bytes announced, 14983 are there, so the setting stays
    // incomplete even though the data ends in a line end.
    sHead += std::string(15000 - sHead.size() - 2, 'p') + "\r\n";
    ReaderC oReader;
    oReader.Read(sHead);
    EXPECT_EQ(oReader.CarryOver(), 15000u);
    // 20458 filler bytes, a line end and the 21 bytes of kPos fill the buffer to exactly 20481.
    // The waiting setting is given up, and the good sentence at the very end must survive.
    std::string sFull = std::string(kRecvCapacity - kPos.size() - 2, 'q') + "\r\n" + kPos;
    oReader.Read(sFull);
    EXPECT_EQ(oReader.Pushed(), Sentences{kPos});
    // A further read shows that no remains of the dropped setting disturb what follows.
    oReader.Read(kZda);
    EXPECT_EQ(oReader.Pushed(), (Sentences{kPos, kZda}));
}

// A ULF chunk of exactly nTotal bytes: "$PQDUS,ULF,n,1,2,3,4,L," + L payload bytes + "*00\r\n".
std::string UlfOfTotalLength(size_t nTotal, char cFill) {
    const std::string sHead = "$PQDUS,ULF,n,1,2,3,4,";
    // The 6 stands for five digits and a comma, the 5 for the tail. With a head of 21 characters a
    // total of 12000 leaves a payload of 11968 bytes, which does have five digits.
    const size_t nPayload = nTotal - sHead.size() - 6 - 5;  // a five-digit length field and its comma
    return sHead + std::to_string(nPayload) + "," + std::string(nPayload, cFill) + "*00\r\n";
}

TEST(SentenceFramerC, LargeSentencesBackToBackAreAllFramedWhateverTheReadSizes) {
    // Chunks of a file upload get no answer in between, so they follow each other at once.
    const Sentences vChunks = {UlfOfTotalLength(12000, 'a'), UlfOfTotalLength(12000, 'b'),
                               UlfOfTotalLength(12000, 'c')};
    ASSERT_EQ(vChunks[0].size(), 12000u);
    const std::string sStream = vChunks[0] + vChunks[1] + vChunks[2];
    // The stream has 36000 bytes. A read of 20481 ends inside the second chunk and one of 15000
    // takes 3000 bytes of it, 12000 meets the chunk borders exactly, and 7 brings the data in tiny
    // pieces that do not line up with the borders.
    for (size_t nRead : {size_t{kRecvCapacity}, size_t{12000}, size_t{15000}, size_t{4096}, size_t{7}}) {
        SCOPED_TRACE(nRead);
        ReaderC oReader;
        for (size_t n = 0; n < sStream.size(); n += nRead) {
            oReader.Read(std::string_view(sStream).substr(n, nRead));
        }
        EXPECT_EQ(oReader.Pushed(), vChunks);
        // Nothing may stay behind after the last chunk, or it would be put in front of the next
        // sentence.
        EXPECT_EQ(oReader.CarryOver(), 0u);
    }
}

// A binary setting of exactly nTotal bytes: sHead, the payload length, ",", the payload of
// cFill bytes and "*00\r\n".
std::string BinaryOfTotalLength(const std::string& sHead, size_t nTotal, char cFill) {
    for (size_t nDigits = 1; nDigits <= 5; ++nDigits) {
        const size_t nPayload = nTotal - sHead.size() - nDigits - 1 - 5;
        if (std::to_string(nPayload).size() == nDigits) {
            return sHead + std::to_string(nPayload) + "," + std::string(nPayload, cFill) + "*00\r\n";
        }
    }
    ADD_FAILURE() << "no setting of " << nTotal << " bytes";
    return "";
}

TEST(SentenceFramerC, EverySentenceUpToTheMaximumIsWholeWhereverAReadEndsInTheNext) {
    // The sentence under test follows a POS query and is followed by another; a first read ends
    // nLead bytes into it, the second read ends nInto bytes into the next sentence (0 to 8, so
    // also inside its "$PQDU" head), the third brings the rest.
    std::vector<std::string> vUnderTest = {kZda};
    for (size_t nTotal : {size_t{40}, size_t{2048}, size_t{2049}, size_t{12000}, size_t{20476}, size_t{20477},
                          size_t{20478}, size_t{20479}, size_t{20480}, size_t{20481}}) {
        vUnderTest.push_back(BinaryOfTotalLength("$PQDUS,TRR,", nTotal, 'p'));
        vUnderTest.push_back(BinaryOfTotalLength("$PQDUS,ULF,n,1,2,3,4,", nTotal, 'u'));
    }
    for (const std::string& sSentence : vUnderTest) {
        ASSERT_LE(sSentence.size(), SentenceFramerC::kBufferBytes);
        const std::string sStream = kPos + sSentence + kPos + kZda;
        for (size_t nLead : {size_t{0}, size_t{1}, size_t{100}}) {
            if (nLead >= sSentence.size()) {
                continue;
            }
            for (size_t nInto = 0; nInto <= 8; ++nInto) {
                const size_t nFirst = kPos.size() + nLead;
                const size_t nSecond = kPos.size() + sSentence.size() + nInto - nFirst;
                ReaderC oReader;
                oReader.Read(std::string_view(sStream).substr(0, nFirst));
                oReader.Read(std::string_view(sStream).substr(nFirst, nSecond));
                oReader.Read(std::string_view(sStream).substr(nFirst + nSecond));
                EXPECT_EQ(oReader.Pushed(), (Sentences{kPos, sSentence, kPos, kZda}))
                    << sSentence.size() << " bytes, " << nLead << " in the first read, " << nInto
                    << " of the next in the second";
            }
        }
    }
}

TEST(SentenceFramerC, UploadChunkOfTheMaximumAfterAQueryReadIn121And20383Bytes) {
    const std::string sUlf = BinaryOfTotalLength("$PQDUS,ULF,n,1,2,3,4,", SentenceFramerC::kBufferBytes, 'u');
    const std::string sStream = kPos + sUlf + kPos;
    ReaderC oReader;
    oReader.Read(std::string_view(sStream).substr(0, 121));
    oReader.Read(std::string_view(sStream).substr(121, 20383));
    oReader.Read(std::string_view(sStream).substr(121 + 20383));
    EXPECT_EQ(oReader.Pushed(), (Sentences{kPos, sUlf, kPos}));
    EXPECT_EQ(oReader.CarryOver(), 0u);
}

TEST(SentenceFramerC, EachDroppedPieceGetsOneDebugLine) {
    struct CaseT {
        const char* pszCase;
        std::string sBytes;  // followed by a POS query, which is framed
        std::string sLine;
    };
    const CaseT aCases[] = {
        {"no checksum", "$PQDUQ,POS,0,200\r\n",
         "18 bytes, no \"*hh\" before the line end: $PQDUQ,POS,0,200\\r\\n\n"},
        {"a blank before the line end", "$PQDUQ,POS,0,200*23 \r\n",
         "22 bytes, no \"*hh\" before the line end: $PQDUQ,POS,0,200*23 \\r\\n\n"},
        {"lower-case head", "$pqduq,pos,0,200*23\r\n",
         "21 bytes, no \"$PQDU\" head: $pqduq,pos,0,200*23\\r\\n\n"},
        {"no line end", "$PQDUQ,POS,0,200*23",
         "19 bytes, no line end: $PQDUQ,POS,0,200*23\n"},
        {"too short", "$PQDUQ,AB*41\r\n", "14 bytes, shorter than 15 bytes: $PQDUQ,AB*41\\r\\n\n"},
        {"long piece shown cut", "$PQDUQ,POS,0,200," + std::string(60, '9') + "\r\n",
         "79 bytes, no \"*hh\" before the line end: $PQDUQ,POS,0,200," +
             std::string(23, '9') + "...\n"},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszCase);
        const std::string sStream = c.sBytes + kPos;
        for (size_t nSplit : {c.sBytes.size(), sStream.size()}) {
            platform::DebugCapture oDebug;
            ReaderC oReader;
            oReader.Read(std::string_view(sStream).substr(0, nSplit));
            oReader.Read(std::string_view(sStream).substr(nSplit));
            EXPECT_EQ(oReader.Pushed(), Sentences{kPos}) << "split at " << nSplit;
            EXPECT_EQ(oDebug.Text(), "SentenceFramerC readComProcess dropped " + c.sLine) << "split at " << nSplit;
        }
    }
}

TEST(SentenceFramerC, AFullReceiveBufferWithoutLineEndIsOneDebugLine) {
    platform::DebugCapture oDebug;
    ReaderC oReader;
    oReader.Read(std::string(kRecvCapacity, 'x'));
    EXPECT_EQ(oDebug.Text(), "SentenceFramerC readComProcess dropped 20481 bytes, no line end: " +
                                 std::string(40, 'x') + "...\n");
}

}  // namespace
