#pragma once
// Conversions between NMEA ddmm.mmmm text (degrees × 100 + minutes, with an optional sign) and
// signed decimal degrees, for base coordinates in settings and replies. Pure functions.

#include <string>

#include "common/StringC.h"

// "3030.5" gives 30.508333..., "-3030.5" gives -30.508333... The text is read as atof reads it.
[[nodiscard]] double NmeaToDegrees(const StringC& sText);

// "%.10lf" of the signed ddmm.mmmm value: 30.5 gives "3030.0000000000", -0.5 "-30.0000000000".
[[nodiscard]] std::string DegreesToNmea(double dDegrees);
