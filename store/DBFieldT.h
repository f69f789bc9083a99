#pragma once
// One field spec with the value written to its column, for the insert, update and key lists of
// DBMgrC. Its text is the column name, "%" and one type letter ("WorkMode%d", "AntennaName%s").
// The letter decides how the value is bound and which SQL type createTable declares:
//   b  byte vector, bound as a blob           "BLOB"
//   d u signed 32-bit integer                 "integer"
//   f g 64-bit floating point                 "double"
//   s  text                                   "TEXT"
//   t  text                                   "char(24)"
// A value whose type does not fit its letter is not bound (the parameter stays NULL).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct DBFieldT {
    std::string_view sSpec;  // a literal: lives as long as the program
    std::variant<int32_t, double, std::string, std::vector<uint8_t>> value;
};
