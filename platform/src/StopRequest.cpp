#include "platform/StopRequest.h"

namespace platform {

Event& StopRequest() {
    // Never destroyed: threads may still wait on it at process exit.
    static auto* s_pStop = new Event(true, false);
    return *s_pStop;
}

void RequestStop() { StopRequest().Set(); }

bool StopRequested() { return StopRequest().IsSet(); }

void ClearStopRequest() { StopRequest().Reset(); }

}  // namespace platform
