#pragma once
// Runs `body` in a forked child of the test and returns the text it
// reports: whatever the body does to the process (its scheduling, its
// memory lock, its signals) ends with the child. With `realtime` the child
// first takes SCHED_FIFO, for a body whose result is a time: with both
// cores busy with other work a time-shared thread can wait hundreds of
// milliseconds for a core, a real-time one does not. A refusal by the
// system leaves it time-shared.
#include <functional>
#include <string>

std::string run_in_child(const std::function<std::string()>& body, bool realtime = false);
