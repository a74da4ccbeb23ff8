#include "playback/playback_thread.hpp"

#include <pthread.h>

#include <memory>

#include "core/player_state.hpp"
#include "playback/playback_routines.hpp"

namespace {

void* playback_thread_main(void* arg)
{
    const std::unique_ptr<stream_plan> plan(static_cast<stream_plan*>(arg));
    // Named so that tools (top -H, /proc/<pid>/task/*/comm) can tell the
    // thread that feeds the device from the decoders' workers.
    pthread_setname_np(pthread_self(), "playback");
    run_playback(*plan);
    return nullptr;
}

}  // namespace

playback_routine_t routine_for(const stream_plan& plan)
{
    switch (plan.width) {
    case 32: return plan.direct_input ? direct_input_playback<32> : full_memory_playback<32>;
    case 24: return plan.direct_input ? direct_input_playback<24> : full_memory_playback<24>;
    default: return plan.direct_input ? direct_input_playback<16> : full_memory_playback<16>;
    }
}

void run_playback(const stream_plan& plan)
{
    routine_for(plan)(plan);
}

void start_playback_thread(const stream_plan& plan)
{
    player.announce_device = 1;
    // Marked as running before the thread exists: a thread that ends at once
    // clears the mark itself, and a late store here cannot undo that.
    player.playback_thread = pthread_self();
    auto own = std::make_unique<stream_plan>(plan);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, playback_thread_main, own.get()) != 0) {
        player.playback_thread = 0;
        return;
    }
    own.release();  // the thread owns it now
    pthread_detach(thread);
}
