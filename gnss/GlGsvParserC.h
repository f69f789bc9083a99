#pragma once
// The GLONASS satellites-in-view parser ("$GLGSV"): 32 records, eight sentences of four.

#include "gnss/SatInViewParserC.h"

class GlGsvParserC : public SatInViewParserC {
public:
    static constexpr int RECORDS = 32;
    static_assert(RECORDS <= MAX_RECORDS && RECORDS % RECORDS_PER_SENTENCE == 0);

    GlGsvParserC();
};
