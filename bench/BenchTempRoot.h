#pragma once
// Temporary device roots for the benchmark programs.

#include <string>

namespace benchsupport {

// A fresh folder under TMPDIR (pszPrefix then six random characters), removed with everything
// in it when the program ends normally: also a root that a singleton still uses then, or one
// that a benchmark left early. "" when none can be made.
std::string MakeTempRoot(const char* pszPrefix = "druv-bench-");

}  // namespace benchsupport
