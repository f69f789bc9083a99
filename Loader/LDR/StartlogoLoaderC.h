#pragma once
// Checks a start-logo bitmap (object type 717): a Windows bitmap of 288 x 160 pixels, one bit per
// pixel, uncompressed, with a black-and-white palette. Nothing is stored on the device.

#include <cstdint>

#include "Loader/LDR/AbstractLoaderC.h"

namespace LDR::SUB {

class StartlogoLoaderC final : public OneShotLoaderC {
public:
    explicit StartlogoLoaderC(int nType) : m_oType(nType) {}

    // Returns 0; 27 when the file does not reopen; 4 when the data cannot be read, is shorter than
    // the two bitmap headers and the palette (62 bytes), or fails a check (each prints its line).
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;

private:
    int m_oType;  // bitmap kind
};

}  // namespace LDR::SUB
