/*
 * Ties the shared active-satellite decoding to the GLGSA key and log.
 */
#include "gnss/GlGsaParserC.h"

GlGsaParserC::GlGsaParserC() : ActiveSatParserC("GLGSA", GPS_LOG_GLGSA) {}
