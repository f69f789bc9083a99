#pragma once
// The GPS satellites-in-view parser ("$GPGSV"): 24 records, six sentences of four.

#include "gnss/SatInViewParserC.h"

class GsvParserC : public SatInViewParserC {
public:
    static constexpr int RECORDS = 24;
    static_assert(RECORDS <= MAX_RECORDS && RECORDS % RECORDS_PER_SENTENCE == 0);

    GsvParserC();
};
