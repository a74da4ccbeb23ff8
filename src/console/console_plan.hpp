#pragma once
// The plan a playback thread starts with, from the listener's settings and
// the device's capabilities as they are now.
#include "playback/stream_plan.hpp"

stream_plan current_plan();

// Starts playback of current_path with the current plan; in Full Memory mode
// "\nLoading" is shown first on standard output.
void start_loading_current();
