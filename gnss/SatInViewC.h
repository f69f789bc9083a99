#pragma once
// One satellite of a "$..GSV" sentence: number, elevation, azimuth and signal-to-noise ratio.

#include <cstdint>

class GPSSentenceC;

class SatInViewC {
public:
    SatInViewC() = default;
    SatInViewC(const SatInViewC&) = default;
    SatInViewC& operator=(const SatInViewC&) = default;
    virtual ~SatInViewC() = default;

    // Number, elevation and azimuth 0; ratio -1.
    virtual void clear();
    // Reads fields nField to nField + 3: number, elevation (deg), azimuth (deg) and the ratio
    // (dB-Hz; -1 when its field is empty).
    virtual void read(const GPSSentenceC& oSentence, int nField);

    [[nodiscard]] int32_t getNumber() const { return m_nNumber; }
    [[nodiscard]] int32_t getElevation() const { return m_nElevation; }
    [[nodiscard]] int32_t getAzimuth() const { return m_nAzimuth; }
    [[nodiscard]] int32_t getSnr() const { return m_nSnr; }

private:
    int32_t m_nNumber = 0;
    int32_t m_nElevation = 0;
    int32_t m_nAzimuth = 0;
    int32_t m_nSnr = -1;
};
