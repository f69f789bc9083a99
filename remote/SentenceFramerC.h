#pragma once
// The sentence framer of a client link (Bluetooth or UART): turns what the link's reader received
// into whole "$PQDU" sentences, including the two settings that carry a binary payload:
//   $PQDUS,TRR,5,<5 bytes>*hh\r\n              payload length in the field after "TRR"
//   $PQDUS,ULF,a,b,c,d,e,5,<5 bytes>*hh\r\n    payload length in token 7 ("$PQDUS" is token 0)
// A pass joins the carry-over of the previous pass with the received bytes in the work buffer
// and splits them before every "$PQDU". Every piece but the last ends where the next "$PQDU"
// begins, so it is a whole sentence or nothing; the last piece becomes the carry-over when it may
// still grow into one (no line end yet, or a binary setting whose payload has not all arrived).
// A piece that is dropped gets one debug line with its length, the reason and its first bytes.
//
// The longest sentence ever returned, binary TRR and ULF settings included, is kBufferBytes
// (20481) bytes; a payload length field above that marks a piece that is never a sentence. The
// carry-over holds such a sentence and the first four bytes of the next one ("$PQD"), which a read
// may end in; the work buffer holds a whole carry-over and a whole receive buffer, so no sentence
// is dropped for the size of what came before it or for where a read ended.
//
// Threads: one framer per link, used only by that link's reader thread. No lock, no allocation
// after construction except for the debug line of a dropped piece.

#include <cstdint>
#include <vector>

#include "common/SplitBuffer.h"

class SentenceFramerC {
public:
    static constexpr uint32_t kBufferBytes = 20481;
    // A longest sentence and the head of the next but its last byte.
    static constexpr uint32_t kCarryBytes = kBufferBytes + 4;
    static constexpr uint32_t kWorkBytes = kCarryBytes + kBufferBytes;
    // The most pieces one pass can give (a "$PQDU" every five bytes); a caller that reserves this
    // many entries in its sentence vector keeps every pass free of allocation.
    static constexpr uint32_t kMaxPieces = kWorkBytes / 5 + 1;

    // pszOwner names the link in the debug lines ("UARTComm", "BTComm"); kept, not copied.
    explicit SentenceFramerC(const char* pszOwner = "SentenceFramerC");

    // One framing pass, the only way in: pRecv/nFill are the link's receive buffer after a read
    // added to it, nCapacity its size. When the bytes hold no "\r\n" (nor complete one that ended
    // the carry-over) they wait for more and nothing is framed. Otherwise the carry-over and the
    // bytes (at most kBufferBytes of them) are framed. vSentences is emptied and receives the
    // whole sentences in their order of arrival: ranges into the framer's work buffer, valid
    // until the next pass. Returns true when the caller must empty its receive buffer: after
    // framing, or when it is full without a line end (those bytes are dropped, with a debug line).
    [[nodiscard]] bool Feed(const char* pRecv, uint32_t nFill, uint32_t nCapacity, std::vector<ByteRangeT>& vSentences);

    // Bytes waiting as carry-over for the next pass.
    [[nodiscard]] uint32_t CarryOverLength() const { return m_nCarry; }

private:
    // What becomes of a piece: pushed as a sentence, kept as the carry-over while it may still
    // become one, or dropped.
    enum PIECE_KIND { PIECE_SENTENCE, PIECE_CARRY, PIECE_DROP };

    // Joins the carry-over and the bytes in the work buffer and judges every piece.
    void Frame(const char* pData, uint32_t nLength, std::vector<ByteRangeT>& vSentences);

    // Judges one piece; a sentence may come back shortened by surplus line ends. A dropped piece
    // gets its reason in pszReason.
    [[nodiscard]] PIECE_KIND Judge(ByteRangeT& oPiece, const char*& pszReason) const;
    // Prints the debug line of a dropped piece.
    void ReportDropped(const char* pData, uint32_t nLength, const char* pszReason) const;

    const char* const m_pszOwner;
    char m_acCarry[kCarryBytes];
    uint32_t m_nCarry = 0;  // bytes in m_acCarry; never above std::size(m_acCarry)
    char m_acWork[kWorkBytes];
    std::vector<ByteRangeT> m_vPieces;  // reserved for the most pieces a full work buffer can give
};
