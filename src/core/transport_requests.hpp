#pragma once
// What the console asks of a running playback thread: stop, pause, a seek.
#include <cstdint>

#include "core/position.hpp"
#include "core/relaxed.hpp"

// The console writes these; the thread is handed them by reference when it
// starts and samples each once per output cycle. It clears a seek it has
// taken and, in its last writes, the stop.
struct transport_requests {
    relaxed<uint8_t> stop{0};
    relaxed<uint8_t> paused{0};
    relaxed<position_t> seek_target{-1};  // ticks of core/position.hpp; -1 none
};
