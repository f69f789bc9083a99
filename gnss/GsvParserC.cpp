/*
 * Sizes the shared satellites-in-view decoding for GSV at RECORDS entries.
 */
#include "gnss/GsvParserC.h"

GsvParserC::GsvParserC() : SatInViewParserC("GSV", GPS_LOG_GSV, RECORDS) {}
