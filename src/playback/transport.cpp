// The console's side of the transport: requests to the playback thread.
#include "playback/transport.hpp"

#include <cstdio>

#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/playback_thread.hpp"

namespace {

void restart_at(position_t target)
{
    player.seek_target = target;
    player.paused = 0;
    start_clock_at(target);
}

}  // namespace

void start_playback(const stream_plan& plan, const input_library& inputs)
{
    // A thread that has not yet opened its first file has not set `playing`
    // but has marked itself in playback_thread: never start a second one.
    if (is_playing() || player.playback_thread != 0 || player.current_path[0] == '\0')
        return;
    start_playback_thread(plan, inputs);
}

void request_stop()
{
    if (!is_playing())
        return;
    player.stop_requested = 1;
    player.paused = 0;
    while (is_playing())
        sleep_ms(200);
}

void toggle_pause()
{
    if (!is_playing())
        return;
    if (player.paused) {
        // The pause is cut out of the elapsed time.
        player.start_time_ms = now_ms() + player.start_time_ms - player.pause_time_ms;
        player.paused = 0;
    } else {
        player.pause_time_ms = now_ms();
        player.paused = 1;
    }
}

bool request_seek(int64_t target_s)
{
    // Held within +-2^40 by the word's parse: the ticks cannot overflow.
    if (!position_in_file(target_s * ticks_per_second, player.track_length_ms))
        return false;
    restart_at(target_s * ticks_per_second);
    return true;
}

void jump_to(position_t target)
{
    if (is_playing())
        restart_at(target);
}

bool move_in_playlist(int step)
{
    request_stop();
    const int32_t index = player.playlist_index + step;
    if (index < 0 || index >= player.playlist_count)
        return false;
    player.playlist_index = index;
    std::snprintf(player.current_path, sizeof player.current_path, "%s", player.playlist[index]);
    return true;
}
