#pragma once
// Event objects in the manner of operating-system events, on one mutex and
// one condition variable each. Auto-reset events are consumed by the one
// wait they release; manual-reset events stay set until ResetEvent.
#include <cstdint>

namespace kestrel {

struct event_record;
using kestrel_event_t = event_record*;

constexpr uint64_t wait_forever = ~uint64_t(0);
constexpr int wait_timeout = 110;  // ETIMEDOUT

kestrel_event_t CreateEvent(bool manual_reset, bool initial_state);
int DestroyEvent(kestrel_event_t event);
// 0 when signalled; 110 on timeout (or, with 0 ms, when not signalled).
int WaitForEvent(kestrel_event_t event, uint64_t milliseconds);
int SetEvent(kestrel_event_t event);
int ResetEvent(kestrel_event_t event);

}  // namespace kestrel

using kestrel::kestrel_event_t;
