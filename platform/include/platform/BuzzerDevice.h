#pragma once
// "BUZ1:", the buzzer. One request plays a sequence of up to 16 beep values.

#include <cstdint>

namespace platform {

constexpr uint32_t kBuzzerBeep = 0x80032000;  // input BeepRequestT, no output

struct BeepRequestT {
    uint32_t nCount = 0;        // values used, 1 to 16
    uint32_t anValues[16] = {};  // the first nCount are played, the rest are 0
    uint32_t nOne = 1;          // always 1
};
static_assert(sizeof(BeepRequestT) == 72);

}  // namespace platform
