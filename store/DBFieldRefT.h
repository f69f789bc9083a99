#pragma once
// One field spec with the destination of its column, for the read lists of DBMgrC. Its text is
// as in DBFieldT.h; the letter decides the read: d u integer (NULL gives 0), f g floating point
// (NULL gives 0.0), s t text (NULL gives ""), b blob. A destination whose type does not fit its
// letter, or another letter, is not read.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct DBFieldRefT {
    std::string_view sSpec;  // a literal: lives as long as the program
    std::variant<int32_t*, double*, std::string*, std::vector<uint8_t>*> target;
};
