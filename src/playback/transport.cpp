// The console's side of the transport: requests to the playback thread.
#include "playback/transport.hpp"

#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/playback_thread.hpp"

namespace {

void restart_at(transport_requests& requests, position_t target)
{
    requests.seek_target = target;
    requests.paused = 0;
    start_clock_at(target);
}

}  // namespace

void start_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session)
{
    // A thread that has not yet opened its first file has not set `playing`
    // but has marked itself in playback_thread: never start a second one.
    if (is_playing() || player.playback_thread != 0 || session.queue.current_path[0] == '\0')
        return;
    // Nothing is heard yet: the words go by the file chosen until its first
    // frame is.
    player.heard_index = int32_t(session.queue.index);
    start_playback_thread(plan, inputs, session);
}

void request_stop(const playback_session& session)
{
    if (!is_playing())
        return;
    session.requests.stop = 1;
    session.requests.paused = 0;
    // The thread answers within a cycle, plays nothing out and announces
    // nothing after a stop: the prompt comes back as soon as it ends.
    while (is_playing())
        sleep_ms(2);
}

void toggle_pause(const playback_session& session)
{
    if (!is_playing())
        return;
    transport_requests& requests = session.requests;
    if (requests.paused) {
        // The pause is cut out of the elapsed time.
        player.start_time_ms = now_ms() + player.start_time_ms - player.pause_time_ms;
        requests.paused = 0;
    } else {
        player.pause_time_ms = now_ms();
        requests.paused = 1;
    }
}

namespace {

// Stops playback and makes entry `index` of the queue current; false (and
// stopped) when there is no such entry.
bool stop_and_choose(const playback_session& session, int32_t index)
{
    request_stop(session);
    return session.queue.choose(index);
}

// A jump within the file heard. While the device still plays out the file
// before the one the thread reads (a gapless join), the thread cannot take
// it: the heard file is started again with the target pending instead.
void jump_in_heard_file(const playback_session& session, position_t target, const restart_heard& restart)
{
    const int32_t heard = player.heard_index;
    if (heard == session.queue.index || !restart) {
        restart_at(session.requests, target);
        return;
    }
    if (stop_and_choose(session, heard)) {
        session.requests.seek_target = target;
        start_clock_at(target);
        restart();
    }
}

}  // namespace

bool request_seek(const playback_session& session, int64_t target_s, const restart_heard& restart)
{
    // Held within +-2^40 by the word's parse: the ticks cannot overflow.
    if (!position_in_file(target_s * ticks_per_second, player.track_length_ms))
        return false;
    jump_in_heard_file(session, target_s * ticks_per_second, restart);
    return true;
}

void jump_to(const playback_session& session, position_t target, const restart_heard& restart)
{
    if (is_playing())
        jump_in_heard_file(session, target, restart);
}

bool move_in_playlist(const playback_session& session, int step)
{
    return stop_and_choose(session, player.heard_index + step);
}
