#pragma once
// Reading a whole span from an upload file.

#include <cstdint>
#include <span>

#include "platform/File.h"

namespace LDR {

// Reads until aBuffer is full; false on an error or the end of the file.
[[nodiscard]] inline bool ReadFull(platform::File& oFile, std::span<uint8_t> aBuffer) {
    while (!aBuffer.empty()) {
        size_t nRead = 0;
        if (!oFile.Read(aBuffer, nRead) || nRead == 0) {
            return false;
        }
        aBuffer = aBuffer.subspan(nRead);
    }
    return true;
}

}  // namespace LDR
