/*
 * Sizes the shared satellites-in-view decoding for GLGSA at RECORDS entries.
 */
#include "gnss/GlGsvParserC.h"

GlGsvParserC::GlGsvParserC() : SatInViewParserC("GLGSV", GPS_LOG_GLGSV, RECORDS) {}
