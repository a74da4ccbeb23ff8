#pragma once
// In-process playback into the file sink: ALSA "default" of this test
// process is pointed, before its first ALSA call, at a file plugin writing
// under one directory; each test starts with the sink emptied and the
// shared player fields back at their start values.
#include <functional>
#include <string>
#include <vector>

#include "core/stream_plan.hpp"
#include "playback/playback_routines.hpp"
#include "playback/playback_thread.hpp"
#include "support/files.hpp"

class sink_session {
public:
    sink_session();
    ~sink_session();

    // The sink files in configuration order and their joined contents.
    std::vector<bytes_t> files() const;
    bytes_t all() const;
    size_t size_now() const;
    // Empties the sink and nothing else (the loaded Full Memory data stays).
    void clear() const;
};

// Sets up the play list and current_path for the given paths, starting at
// `index`.
void set_playlist(const std::vector<std::string>& paths, int index);

// A member of the playback families as the tests name it: its memory mode
// and the PCM format of the device it plays to.
struct routine_choice {
    bool direct_input = false;
    sample_format pcm_format = sample_format::s32_le;
};
constexpr routine_choice full_memory_in(sample_format f) { return {false, f}; }
constexpr routine_choice direct_input_in(sample_format f) { return {true, f}; }

// The plan of the settings as they are now and the device's published
// capabilities, for the routine's memory mode and PCM format.
stream_plan plan_for(const routine_choice& routine);

// Runs playback on its own thread with plan_for(routine) until it ends, as
// the console does; `while_running` is called once the thread runs. A
// routine still running after the timeout is asked to stop and counts as a
// failure.
bool run_routine(const routine_choice& routine, const std::function<void()>& while_running = {},
                 int timeout_ms = 30000);

// Waits until `done` holds or the timeout passes.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);
