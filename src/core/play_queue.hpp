#pragma once
// The files a playback thread plays, in order, and the one it reads.
#include <cstdint>

#include "core/relaxed.hpp"

constexpr int playlist_capacity = 1000;
constexpr int path_capacity = 512;

// The console fills it while no thread runs and moves it only after
// stopping one; a running thread, handed it by reference, moves `index`
// and `current_path` on as it reaches each next file.
struct play_queue {
    char current_path[path_capacity]{};  // the file the thread reads, or is to start with
    char entries[playlist_capacity][path_capacity]{};
    relaxed<int32_t> count{0};
    relaxed<int32_t> index{0};  // of current_path

    // Makes entry `i` current; false when there is no such entry.
    bool choose(int32_t i);
    // Makes the entry after the current one current; false at the end.
    bool advance() { return choose(index + 1); }
};
