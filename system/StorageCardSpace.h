#pragma once
// The storage card's total free bytes, as the system manager reports them.

#include <cstdint>

// nTotalFree = the total free bytes of "\Storage Card", 0 when they cannot be read; returns 0.
[[nodiscard]] int GetStorageCardTotalFree(uint64_t& nTotalFree);
