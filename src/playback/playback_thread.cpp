// The playback thread: its start, its name, and the routine it runs.
#include "playback/playback_thread.hpp"

#include <pthread.h>

#include <memory>

#include "core/player_state.hpp"
#include "playback/playback_routines.hpp"

namespace {

struct thread_start {
    stream_plan plan;
    const input_library* inputs;
    playback_session session;
};

void* playback_thread_main(void* arg)
{
    const std::unique_ptr<thread_start> start(static_cast<thread_start*>(arg));
    // Named so that tools (top -H, /proc/<pid>/task/*/comm) can tell the
    // thread that feeds the device from the decoders' workers.
    pthread_setname_np(pthread_self(), "playback");
    run_playback(start->plan, *start->inputs, start->session);
    return nullptr;
}

}  // namespace

void run_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session)
{
    if (plan.direct_input)
        direct_input_playback(plan, inputs, session);
    else
        full_memory_playback(plan, inputs, session);
}

void start_playback_thread(const stream_plan& plan, const input_library& inputs, const playback_session& session)
{
    player.announce_device = 1;
    // Marked as running before the thread exists: a thread that ends at once
    // clears the mark itself, and a late store here cannot undo that.
    player.playback_thread = pthread_self();
    auto own = std::make_unique<thread_start>(thread_start{plan, &inputs, session});
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, playback_thread_main, own.get()) != 0) {
        player.playback_thread = 0;
        return;
    }
    own.release();  // the thread owns it now
    pthread_detach(thread);
}
