#pragma once
// One item of the response packager's ring: a text (a board line or an output sentence) or a
// binary board frame with its output name. Items up to INLINE_BYTES travel in the inline buffer;
// longer ones in a heap block that whoever takes the item out frees with delete[].

#include <cstddef>
#include <cstdint>

struct tDataItem {
    static constexpr size_t INLINE_BYTES = 2048;
    static constexpr size_t NAME_BYTES = 12;

    uint8_t* pData = nullptr;  // aInline or a heap block; null marks a free slot
    int32_t nLength = 0;       // -1 for a zero-terminated text, else the byte count of a frame
    char szName[NAME_BYTES] = {};  // output name of a binary item; not written for text items
    uint8_t aInline[INLINE_BYTES];

    // True when pData is a heap block rather than this item's inline buffer.
    [[nodiscard]] bool onHeap() const { return pData != nullptr && pData != aInline; }
};
