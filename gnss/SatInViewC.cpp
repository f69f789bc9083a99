/*
 * Fills one satellite record from four consecutive sentence fields, with -1 marking an empty ratio
 * field apart from a reported 0.
 */
#include "gnss/SatInViewC.h"

#include "gnss/GPSSentenceC.h"

void SatInViewC::clear() {
    m_nNumber = 0;
    m_nElevation = 0;
    m_nAzimuth = 0;
    m_nSnr = -1;
}

void SatInViewC::read(const GPSSentenceC& oSentence, int nField) {
    m_nNumber = oSentence.getInt(nField);
    m_nElevation = oSentence.getInt(nField + 1);
    m_nAzimuth = oSentence.getInt(nField + 2);
    m_nSnr = oSentence.getField(nField + 3).empty() ? -1 : oSentence.getInt(nField + 3);
}
