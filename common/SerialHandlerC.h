#pragma once
// An object of a serial link's handler list: it tells whether it takes a block of received data.

#include <cstdint>

class SerialHandlerC {
public:
    SerialHandlerC() = default;
    virtual ~SerialHandlerC() = default;
    SerialHandlerC(const SerialHandlerC&) = delete;
    SerialHandlerC& operator=(const SerialHandlerC&) = delete;

    // True when this handler takes the nLength bytes at pData.
    [[nodiscard]] virtual bool Accept(const void* pData, uint32_t nLength) = 0;
};
