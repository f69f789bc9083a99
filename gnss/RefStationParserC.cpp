/*
 * Stores the reference station's position from a REFSTATIONINFOA line and renders it as the RTP
 * output sentence. parse rebuilds the text after each accepted line, so the kept text follows the
 * stored position; a line that fails the checksum changes neither.
 */
#include "gnss/RefStationParserC.h"

#include <string>

#include "common/NmeaDegrees.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GnssEnvironmentC.h"

RefStationParserC::RefStationParserC(GnssEnvironmentC* pEnvironment)
    : GPSLogParserC("REFSTATIONINFOA", GPS_LOG_REFSTATION), m_pEnvironment(pEnvironment) {}

// #REFSTATIONINFOA,USB1,0,65.0,FINESTEERING,2211,233851.222,02000020,d38f,16809;51.150391053,
//  -114.030694086,1081.916599573,WGS84,0.000,0,NOVATELX,"K250","",""*bc1b1a21
//  field 0 header   1 latitude (deg)   2 longitude (deg)   3 ellipsoidal height (m)
//  4 datum   5 antenna height   6 health   7 station type   8 station id   9-10 not used
//  after the last '*': the CRC-32
bool RefStationParserC::parse(const GPSSentenceC& oSentence) {
    if (!acceptChecksum(oSentence, CHECK_NOVATEL_CRC32)) {
        return false;
    }
    const GPSSentenceC oData = oSentence.withoutChecksum();
    m_dLatitude = oData.getDouble(1);
    m_dLongitude = oData.getDouble(2);
    m_dHeight = oData.getDouble(3);
    // The returned text is dropped here because the call also keeps it in m_sRtpText.
    static_cast<void>(buildRtpSentence());
    return true;
}

StringC RefStationParserC::buildRtpSentence() {
    const GnssEnvironmentC& oEnvironment =
        m_pEnvironment != nullptr ? *m_pEnvironment : GnssEnvironmentC::Bound();
    StringC sHeight;
    // The phase-centre height is read at each build, not stored. A height of 1081.9166 with a
    // phase centre of 0.1 gives 1081.817.
    sHeight.fromDouble(m_dHeight - oEnvironment.PhaseCenterHeight(), 3);
    m_sRtpText = StringC("$PQDUR,RTP,0,0,0," + DegreesToNmea(m_dLatitude) + "," + DegreesToNmea(m_dLongitude) +
                         "," + sHeight.str());
    return m_sRtpText;
}

void RefStationParserC::clear() {
    m_dLatitude = 0.0;
    m_dLongitude = 0.0;
    m_dHeight = 0.0;
    m_sRtpText = StringC();
}
