/*
 * Converts between ddmm.mmmm coordinates and signed degrees; both ways work on the absolute value
 * and put the sign back last.
 */
#include "common/NmeaDegrees.h"

#include <cmath>
#include <cstdio>

double NmeaToDegrees(const StringC& sText) {
    const double dValue = sText.toDouble() * 0.01;
    const double dAbs = std::fabs(dValue);
    const double dWhole = std::trunc(dAbs);
    // For "3030.5" dAbs is 30.305: 30 whole degrees, and .305 × 100 = 30.5 minutes, divided by 60.
    const double dDegrees = dWhole + (dAbs - dWhole) * 100 * 0.016666666666666666;
    return dValue < 0 ? -dDegrees : dDegrees;
}

std::string DegreesToNmea(double dDegrees) {
    const double dAbs = std::fabs(dDegrees);
    const double dWhole = std::trunc(dAbs);
    const double dMinutes = (dAbs - dWhole) * 60;
    double dValue = dWhole * 100 + dMinutes;
    if (dDegrees < 0) {
        dValue = -dValue;
    }
    // This call only measures the text.
    const int nLength = std::snprintf(nullptr, 0, "%.10lf", dValue);
    std::string s(static_cast<size_t>(nLength > 0 ? nLength : 0), '\0');
    std::snprintf(s.data(), s.size() + 1, "%.10lf", dValue);
    return s;
}
