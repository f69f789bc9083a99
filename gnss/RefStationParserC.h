#pragma once
// The REFSTATIONINFOA parser: the position of the reference station whose corrections the board
// uses, and the RTP output text built from it. The registry's parser runs on the board's
// command-port reader.

#include "gnss/GPSLogParserC.h"

class GnssEnvironmentC;

class RefStationParserC : public GPSLogParserC {
public:
    // pEnvironment: where the phase-centre height is read; null uses GnssEnvironmentC::Bound.
    explicit RefStationParserC(GnssEnvironmentC* pEnvironment = nullptr);

    [[nodiscard]] bool parse(const GPSSentenceC& oSentence) override;
    void clear() override;

    // Builds, keeps and returns "$PQDUR,RTP,0,0,0,<lat>,<lon>,<height>": latitude and longitude
    // as "%.10lf" ddmm.mmmm texts, height minus the phase-centre height as "%.3f".
    StringC buildRtpSentence();

    [[nodiscard]] double getLatitude() const { return m_dLatitude; }
    [[nodiscard]] double getLongitude() const { return m_dLongitude; }
    [[nodiscard]] double getHeight() const { return m_dHeight; }
    [[nodiscard]] const StringC& getRtpText() const { return m_sRtpText; }

private:
    double m_dLatitude = 0.0;
    double m_dLongitude = 0.0;
    double m_dHeight = 0.0;
    StringC m_sRtpText;
    GnssEnvironmentC* m_pEnvironment;
};
