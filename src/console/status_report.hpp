#pragma once
// The player's state for `tessaly --status`, as "key: value" lines, from the
// same published record the console shows in "i", "t" and "d":
//
//   state: playing | paused | stopped
//   and while a file plays:
//   file, title (when there is one), position and length in seconds (no
//   length for a live stream), format, rate (Hz), channels, device_format,
//   device_rate
//
// Made on the control socket's thread while the playback thread runs, so it
// reads only whole published words and texts, never the console's own state.
#include <string>

std::string status_report();
