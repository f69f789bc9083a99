#pragma once
// The sentence framer of a client link (Bluetooth or UART): turns what the link's reader received
// into whole "$PQDU" sentences, including the two settings that carry a binary payload:
//   $PQDUS,TRR,5,<5 bytes>*hh\r\n              payload length in the field after "TRR"
//   $PQDUS,ULF,a,b,c,d,e,5,<5 bytes>*hh\r\n    payload length in token 7 ("$PQDUS" is token 0)
// A pass joins the carry-over of the previous pass with the received bytes in the work buffer,
// splits them before every "$PQDU" and returns the pieces that are whole sentences; the last piece
// that is not (incomplete, or never a sentence) becomes the carry-over.
//
// The carry-over holds kBufferBytes bytes, the capacity of a link's receive buffer, and the work
// buffer twice that: a carry-over and a full read always fit together, so no sentence is dropped
// for the size of what came before it. The longest sentence ever returned, binary TRR and ULF
// settings included, is kBufferBytes (20481) bytes; a payload length field above that marks a
// piece that is never a sentence.
//
// Threads: one framer per link, used only by that link's reader thread. No lock, no allocation
// after construction.

#include <cstdint>
#include <vector>

#include "common/SplitBuffer.h"

class SentenceFramerC {
public:
    static constexpr uint32_t kBufferBytes = 20481;
    static constexpr uint32_t kWorkBytes = 2 * kBufferBytes;
    // The most pieces one pass can give (a "$PQDU" every five bytes); a caller that reserves this
    // many entries in its sentence vector keeps every pass free of allocation.
    static constexpr uint32_t kMaxPieces = kWorkBytes / 5 + 1;

    SentenceFramerC();

    // One framing pass, the only way in: pRecv/nFill are the link's receive buffer after a read
    // added to it, nCapacity its size. When the bytes hold no "\r\n" (nor complete one that ended
    // the carry-over) they wait for more and nothing is framed. Otherwise the carry-over and the
    // bytes (at most kBufferBytes of them) are framed. vSentences is emptied and receives the
    // whole sentences in their order of arrival: ranges into the framer's work buffer, valid
    // until the next pass. Returns true when the caller must empty its receive buffer: after
    // framing, or when it is full without a line end (those bytes are dropped).
    [[nodiscard]] bool Feed(const char* pRecv, uint32_t nFill, uint32_t nCapacity, std::vector<ByteRangeT>& vSentences);

    // Bytes waiting as carry-over for the next pass.
    [[nodiscard]] uint32_t CarryOverLength() const { return m_nCarry; }

private:
    // What becomes of a piece: pushed as a sentence, or kept as the carry-over.
    enum PIECE_KIND { PIECE_SENTENCE, PIECE_CARRY };

    // Joins the carry-over and the bytes in the work buffer and judges every piece.
    void Frame(const char* pData, uint32_t nLength, std::vector<ByteRangeT>& vSentences);

    // Judges one piece; a sentence may come back shortened by surplus line ends.
    [[nodiscard]] PIECE_KIND Judge(ByteRangeT& oPiece) const;
    void KeepAsCarryOver(const ByteRangeT& oPiece);

    char m_acCarry[kBufferBytes];
    uint32_t m_nCarry = 0;  // bytes in m_acCarry; never above std::size(m_acCarry)
    char m_acWork[kWorkBytes];
    std::vector<ByteRangeT> m_vPieces;  // reserved for the most pieces a full work buffer can give
};
