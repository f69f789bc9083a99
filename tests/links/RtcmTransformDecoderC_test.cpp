// The transformation decoder on the real 1021 and 1025 frames of tests/data/rtcm3, the
// standard's 1005 example frame and frames built here with the tests' own bit writer and CRC.
#include "links/RtcmTransformDecoderC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two hex digits make one byte, so "d300" gives {0xD3, 0x00}. A lone digit at the end is dropped
// by the loop condition, and a pair that starts with a non-hex character makes std::stoi throw.
Bytes FromHex(const std::string& sHex) {
    Bytes v;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2) {
        v.push_back(static_cast<uint8_t>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
    }
    return v;
}

Bytes DataFile(const std::string& sName) {
    const std::string s = druvtest::ReadTestData(sName);
    return Bytes(s.begin(), s.end());
}

// The standard's 1005 example (tests/data/rtcm3-frames.txt).
const Bytes k1005 = FromHex("d300133ed7d30202980edeef34b4bd62ac0941986f33360b98");

// The tests' own CRC-24Q, written from the polynomial's bit form (the RTCM 3 transport layer).
uint32_t TestCrc24(const Bytes& v) {
    // The register starts at zero and isn't inverted at the end, so an empty input gives 0, as the
    // check-value test expects of the decoder too.
    uint32_t nCrc = 0;
    for (uint8_t b : v) {
        for (int i = 7; i >= 0; --i) {
            // The bit about to leave the 24-bit register is compared with the next message bit,
            // highest bit first. It has to be read before the shift below drops it.
            const bool bTop = ((nCrc >> 23) & 1U) != (((b >> i) & 1U) != 0);
            nCrc = (nCrc << 1) & 0xFFFFFFU;
            if (bTop) {
                // The polynomial without its x^24 term, which is the bit the mask has just
                // removed.
                nCrc ^= 0x864CFBU;
            }
        }
    }
    return nCrc;
}

class BitWriter {
public:
    // Appends the low nBits of nValue, highest bit first, right after the last bit written.
    // Put(1021, 12) writes 0011 1111 1101, giving the bytes 0x3F 0xD0, and the next field starts
    // in the low half of the second byte.
    void Put(uint64_t nValue, unsigned nBits) {
        for (unsigned i = nBits; i-- > 0;) {
            // A new byte starts as zero, so only one-bits need setting and an unfinished last byte
            // is padded with zeros.
            if (m_nBits % 8 == 0) {
                m_v.push_back(0);
            }
            // A field may be wider than 64 bits: Make1021 writes 69 zero bits in one call.
            // Shifting a 64-bit value by 64 or more is undefined, so those leading bits are left
            // zero.
            if (i < 64 && ((nValue >> i) & 1U) != 0) {
                m_v.back() |= static_cast<uint8_t>(0x80U >> (m_nBits % 8));
            }
            ++m_nBits;
        }
    }
    // The mask keeps the two's complement in nBits bits: -3 in 23 bits becomes 0x7FFFFD. nBits
    // must stay below 64 for the shift to be defined.
    void PutSigned(int64_t nValue, unsigned nBits) { Put(static_cast<uint64_t>(nValue) & ((1ULL << nBits) - 1), nBits); }
    void PutText(const std::string& s) {
        for (char c : s) {
            Put(static_cast<uint8_t>(c), 8);
        }
    }
    // The payload framed with preamble, length and CRC.
    [[nodiscard]] Bytes Frame() const {
        // The length counts whole payload bytes, padding included, without header or CRC.
        Bytes v = {0xD3, static_cast<uint8_t>(m_v.size() >> 8), static_cast<uint8_t>(m_v.size() & 0xFF)};
        v.insert(v.end(), m_v.begin(), m_v.end());
        // The CRC covers the three header bytes as well as the payload, so it's taken before its
        // own bytes are appended, high byte first.
        const uint32_t nCrc = TestCrc24(v);
        v.push_back(static_cast<uint8_t>(nCrc >> 16));
        v.push_back(static_cast<uint8_t>(nCrc >> 8));
        v.push_back(static_cast<uint8_t>(nCrc));
        return v;
    }

private:
    Bytes m_v;
    size_t m_nBits = 0;
};

// A 1021 with the given names, dX raw -1000, add_aS 137000, the rest small values.
Bytes Make1021(const std::string& sSource, const std::string& sTarget) {
    BitWriter w;
    w.Put(1021, 12);
    w.Put(sSource.size(), 5);
    w.PutText(sSource);
    w.Put(sTarget.size(), 5);
    w.PutText(sTarget);
    // Neighbouring fields that stay zero share one Put, because zero bits need no boundaries
    // between them.
    w.Put(0, 8 + 10 + 5);
    w.Put(2, 4);
    w.Put(0, 2 + 19 + 20 + 14 + 14);
    // Shifts are in thousandths, so -1000 decodes to -1.0. The rotation -50000 and the scale
    // -100000 below also decode to -1.0, with steps of 0.00002 and 0.00001.
    w.PutSigned(-1000, 23);
    w.PutSigned(2000, 23);
    w.PutSigned(-3, 23);
    w.PutSigned(-50000, 32);
    w.PutSigned(1, 32);
    w.PutSigned(0, 32);
    w.PutSigned(-100000, 25);
    // The axis is sent as an offset in thousandths from 6370000: 137000 is 137.000 and decodes to
    // 6370137.0.
    w.Put(137000, 24);
    w.Put(6752314, 25);
    w.Put(137000, 24);
    w.Put(6752314, 25);
    w.Put(0, 6);
    return w.Frame();
}

// Makes a single Decode call, so further frames in v stay buffered. The failed size check doesn't
// stop the helper, because gtest's ASSERT macros can't be used in a function that returns a value.
int Feed(RtcmTransformDecoderC& o, const Bytes& v) {
    EXPECT_EQ(o.Append(v.data(), v.size()), v.size());
    return o.Decode();
}

Bytes Cat(std::initializer_list<Bytes> l) {
    Bytes v;
    for (const Bytes& b : l) {
        v.insert(v.end(), b.begin(), b.end());
    }
    return v;
}

}  // namespace

TEST(RtcmTransformDecoderC, Crc24QCheckValues) {
    const std::string s = "123456789";
    EXPECT_EQ(RtcmTransformDecoderC::Crc24Q(s.size(), reinterpret_cast<const uint8_t*>(s.data())), 0xCDE703U);
    EXPECT_EQ(TestCrc24(Bytes(s.begin(), s.end())), 0xCDE703U);
    EXPECT_EQ(RtcmTransformDecoderC::Crc24Q(0, nullptr), 0U);
    // The 1005 frame has 25 bytes. The CRC over the first 22 must equal the last three, 36 0b 98.
    EXPECT_EQ(RtcmTransformDecoderC::Crc24Q(k1005.size() - 3, k1005.data()), 0x360b98U);
}

TEST(RtcmTransformDecoderC, RealFramesGiveTheReferenceValues) {
    const Bytes v1021 = DataFile("rtcm3/openntrip_1021.rtcm3");
    const Bytes v1025 = DataFile("rtcm3/openntrip_1025.rtcm3");
    // The slices below rely on these sizes: 344 is four frames of 86 bytes and 93 is three of 31.
    ASSERT_EQ(v1021.size(), 344U);
    ASSERT_EQ(v1025.size(), 93U);
    RtcmTransformDecoderC o;
    ASSERT_EQ(Feed(o, Bytes(v1021.begin(), v1021.begin() + 86)), 1021);
    EXPECT_EQ(o.m_sSourceName, "WGS84 (geocentric), 4328");
    EXPECT_EQ(o.m_sTargetName, "GS64");
    EXPECT_EQ(o.m_nCompIndicator, 1);
    EXPECT_NEAR(o.m_dX, 38.201, 1e-9);
    EXPECT_NEAR(o.m_dY, 24.325, 1e-9);
    EXPECT_NEAR(o.m_dZ, 84.498, 1e-9);
    EXPECT_NEAR(o.m_dR1, 3.68244, 1e-9);
    EXPECT_NEAR(o.m_dR2, 2.11466, 1e-9);
    EXPECT_NEAR(o.m_dR3, -0.50814, 1e-9);
    EXPECT_NEAR(o.m_dS, 2.23724, 1e-9);
    EXPECT_NEAR(o.m_dAS, 6378137.000, 1e-6);
    EXPECT_NEAR(o.m_dBS, 6356752.314, 1e-6);
    EXPECT_NEAR(o.m_dAT, 6378245.000, 1e-6);
    EXPECT_NEAR(o.m_dBT, 6356863.019, 1e-6);
    EXPECT_EQ(o.Fill(), 0U);

    ASSERT_EQ(Feed(o, Bytes(v1025.begin(), v1025.begin() + 31)), 1025);
    EXPECT_NEAR(o.m_dLaNO, 0.0, 1e-12);
    // 30 degrees isn't a multiple of the 0.000000011 degree step. 2727272727 steps give
    // 29.999999997.
    EXPECT_NEAR(o.m_dLoNO, 29.999999997, 1e-9);
    EXPECT_NEAR(o.m_dScale, 1000000.0, 1e-6);
    EXPECT_NEAR(o.m_dFE, 95942.170, 1e-6);
    EXPECT_NEAR(o.m_dFN, -6552810.000, 1e-6);
}

TEST(RtcmTransformDecoderC, BuiltFrameStoresNamesAndScaledValues) {
    RtcmTransformDecoderC o;
    ASSERT_EQ(Feed(o, Make1021("ETRS89", "LOCAL")), 1021);
    EXPECT_EQ(o.m_sSourceName, "ETRS89");
    EXPECT_EQ(o.m_sTargetName, "LOCAL");
    EXPECT_EQ(o.m_nCompIndicator, 2);
    EXPECT_DOUBLE_EQ(o.m_dX, -1.0);
    EXPECT_DOUBLE_EQ(o.m_dY, 2.0);
    EXPECT_NEAR(o.m_dR1, -1.0, 1e-12);
    EXPECT_NEAR(o.m_dS, -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(o.m_dAS, 6370137.0);
    // 31 characters, the longest a name can be, stay whole.
    const std::string sLong(31, 'N');
    // The same decoder is used again, so the second message must replace the names of the first.
    ASSERT_EQ(Feed(o, Make1021(sLong, sLong)), 1021);
    EXPECT_EQ(o.m_sSourceName, sLong);
    EXPECT_EQ(o.m_sTargetName, sLong);
}

TEST(RtcmTransformDecoderC, EveryFlippedBitIsRefused) {
    const Bytes v = DataFile("rtcm3/openntrip_1025.rtcm3");
    const Bytes vFrame(v.begin(), v.begin() + 31);
    // Bits of the payload and CRC: the preamble and length bytes would make it another frame.
    for (size_t nBit = 3 * 8 + 12; nBit < vFrame.size() * 8; ++nBit) {
        Bytes vBad = vFrame;
        // Bits count from the highest of each byte: bit 36 is mask 0x08 in byte 4.
        vBad[nBit / 8] ^= static_cast<uint8_t>(0x80U >> (nBit % 8));
        RtcmTransformDecoderC o;
        ASSERT_EQ(Feed(o, vBad), 0) << "bit " << nBit;
        // The decoder is new for each bit, so a zero here shows that a refused frame left the
        // field untouched.
        EXPECT_DOUBLE_EQ(o.m_dFE, 0.0);
        EXPECT_EQ(o.Fill(), 0U) << "the refused frame is dropped";
    }
}

TEST(RtcmTransformDecoderC, FramesSplitAtEveryPositionDecodeTheSame) {
    const Bytes v1021 = DataFile("rtcm3/openntrip_1021.rtcm3");
    const Bytes vStream = Cat({k1005, Bytes(v1021.begin(), v1021.begin() + 86), DataFile("rtcm3/openntrip_1025.rtcm3")});
    // The stream is 25 + 86 + 93 = 204 bytes. Cuts at 0 and 204 make one part empty, which Append
    // must accept with a result of 0.
    for (size_t nCut = 0; nCut <= vStream.size(); ++nCut) {
        RtcmTransformDecoderC o;
        std::vector<int> vGot;
        for (const Bytes& vPart : {Bytes(vStream.begin(), vStream.begin() + nCut), Bytes(vStream.begin() + nCut, vStream.end())}) {
            ASSERT_EQ(o.Append(vPart.data(), vPart.size()), vPart.size());
            // Decoding until nothing comes leaves a cut frame in the buffer, where the next part
            // completes it.
            for (int n = o.Decode(); n > 0; n = o.Decode()) {
                vGot.push_back(n);
            }
        }
        EXPECT_EQ(vGot, (std::vector<int>{1005, 1021, 1025, 1025, 1025})) << "cut at " << nCut;
        EXPECT_EQ(o.m_sSourceName, "WGS84 (geocentric), 4328");
        EXPECT_NEAR(o.m_dFE, 95942.170, 1e-6);
    }
}

TEST(RtcmTransformDecoderC, SplitFrameWaitsForItsRest) {
    const Bytes v = Make1021("ETRS89", "LOCAL");
    RtcmTransformDecoderC o;
    EXPECT_EQ(Feed(o, Bytes(v.begin(), v.begin() + 20)), 0);
    EXPECT_EQ(Feed(o, Bytes(v.begin() + 20, v.end())), 1021);
}

TEST(RtcmTransformDecoderC, ResynchronisesOnPreambles) {
    RtcmTransformDecoderC o;
    // No preamble: only the last two bytes stay.
    EXPECT_EQ(Feed(o, Bytes{1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(o.Fill(), 2U);
    o.Clear();
    // 0xD3 followed by a byte of 64 or more is no preamble; the 1005 frame behind it decodes.
    EXPECT_EQ(Feed(o, Cat({Bytes{0xD3, 0x40, 0x00, 0x11}, k1005})), 1005);
    EXPECT_EQ(o.Fill(), 0U);
    // A frame of payload length 0 is dropped whole (6 bytes).
    EXPECT_EQ(Feed(o, Cat({Bytes{0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4B}, k1005})), 0);
    EXPECT_EQ(o.Fill(), k1005.size());
    EXPECT_EQ(o.Decode(), 1005);
}

TEST(RtcmTransformDecoderC, ShortPayloadWithGoodCrcIsRefused) {
    BitWriter w;
    w.Put(1025, 12);
    w.Put(0, 8 + 6);
    // The payload ends after this 34-bit field. Had it been stored, 5 steps would give 0.000000055
    // rather than the 0.0 checked below.
    w.Put(5, 34);
    RtcmTransformDecoderC o;
    EXPECT_EQ(Feed(o, w.Frame()), 0);
    EXPECT_DOUBLE_EQ(o.m_dLaNO, 0.0);
}

TEST(RtcmTransformDecoderC, LongFeedsNeverOverrunTheBuffer) {
    // Chunks of 2046 bytes behind a partial frame: the caller feeds what fits and decodes.
    const Bytes v = DataFile("rtcm3/openntrip_1021.rtcm3");
    Bytes vStream;
    while (vStream.size() < 3 * RtcmTransformDecoderC::kBufferBytes) {
        vStream.insert(vStream.end(), v.begin(), v.end());
    }
    RtcmTransformDecoderC o;
    size_t nFed = 0;
    int nFrames = 0;
    while (nFed < vStream.size()) {
        // Append may take less than it's offered. Advancing by its result offers the rest again in
        // the next round.
        nFed += o.Append(vStream.data() + nFed, std::min<size_t>(2046, vStream.size() - nFed));
        ASSERT_LE(o.Fill(), RtcmTransformDecoderC::kBufferBytes);
        // Draining the buffer makes room for the next chunk. Without it Append would soon take
        // nothing and the outer loop wouldn't end.
        for (int n = o.Decode(); n > 0; n = o.Decode()) {
            ++nFrames;
        }
    }
    // The stream is made of whole file copies, so its size divides by 86 exactly and one lost
    // frame shows in the count.
    EXPECT_EQ(nFrames, static_cast<int>(vStream.size() / 86));
}

TEST(RtcmTransformDecoderC, RepeatedFramesInOneChunkDecodeInTurn) {
    const Bytes v1021 = DataFile("rtcm3/openntrip_1021.rtcm3");
    const Bytes v1025 = DataFile("rtcm3/openntrip_1025.rtcm3");
    const Bytes vStream = Cat({v1021, v1025});
    RtcmTransformDecoderC o;
    ASSERT_EQ(o.Append(vStream.data(), vStream.size()), vStream.size());
    std::vector<int> vGot;
    for (int n = o.Decode(); n > 0; n = o.Decode()) {
        vGot.push_back(n);
    }
    EXPECT_EQ(vGot, (std::vector<int>{1021, 1021, 1021, 1021, 1025, 1025, 1025}));
}
