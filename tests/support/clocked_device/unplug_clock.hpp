#pragma once
// When a device asked to be unplugged after N ms goes: N ms after it was
// first opened in this process. A pulled-out DAC stays gone, so later opens
// of the same device (the player reopens it per file) fail as well.
#include <string>

#include "stream_clock.hpp"

// The time of the first open of the device called `identity` in this
// process; `now` when this is the first.
mono_ns first_open_time(const std::string& identity, mono_ns now);
