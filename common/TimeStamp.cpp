#include "common/TimeStamp.h"

#include <cstdio>

#include "platform/Clock.h"

namespace {
// One buffer per thread, so that threads stamping at the same moment never share a text.
thread_local char s_acTimeStamp[64];
}  // namespace

const char* FormatTimeStamp() {
    const platform::SystemTimeT st = platform::UtcSystemTime();
    std::snprintf(s_acTimeStamp, sizeof(s_acTimeStamp), "%4d/%02d/%02d %02d:%02d:%02d", st.nYear, st.nMonth, st.nDay,
                  st.nHour, st.nMinute, st.nSecond);
    return s_acTimeStamp;
}
