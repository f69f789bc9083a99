#pragma once
// The process-wide stop request: one manual-reset event that druv-host sets on SIGINT or SIGTERM,
// watched from before Init. Long start-up waits include it in their WaitAny, so that a stop ends
// them however long they would otherwise wait.

#include "platform/Event.h"

namespace platform {

// The stop request's event: set once a stop was requested, and it stays set.
[[nodiscard]] Event& StopRequest();
// Sets the stop request; safe from any thread, but not from a signal handler.
void RequestStop();
[[nodiscard]] bool StopRequested();
// Test door: clears the request.
void ClearStopRequest();

}  // namespace platform
