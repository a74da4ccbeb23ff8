#pragma once
// The plan a playback thread starts with, from the listener's settings and
// the device's capabilities as they are now, the inputs it opens files
// with, as the application hands them to the console, and the console's
// requests and play queue it is handed.
#include "core/media_input.hpp"
#include "core/stream_plan.hpp"
#include "playback/playback_session.hpp"

stream_plan current_plan();

// The inputs every playback thread the console starts opens its files with;
// the application's, installed before the first word is read.
void use_inputs(const input_library& inputs);
const input_library& console_inputs();

// The console's requests and play queue (those of the shared record), as
// every playback thread it starts is handed them.
playback_session console_session();

// Starts playback of the queue's current path with the current plan; in
// Full Memory mode "\nLoading" is shown first on standard output.
void start_loading_current();
