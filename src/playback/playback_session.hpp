#pragma once
// What a playback thread is handed besides its plan and inputs: the
// console's requests and the play queue it walks.
#include "core/play_queue.hpp"
#include "core/transport_requests.hpp"

// The console owns both; the thread reaches them only through this, and
// writes back nothing but the published record (core/player_state.hpp).
struct playback_session {
    transport_requests& requests;
    play_queue& queue;
};
