// Console side of the transport hand-off. Every request is one field of the
// shared record; the playback thread samples it once per output cycle.
#include "playback/transport.hpp"

#include <cstdio>

#include "console/settings.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "core/startup.hpp"
#include "library/cue_sheet.hpp"

namespace {

void restart_at(int32_t target_s)
{
    player.seek_target_s = target_s;
    player.paused = 0;
    player.start_time_ms = now_ms() - uint32_t(target_s) * 1000u;
}

void move_and_restart(int32_t index)
{
    player.playlist_index = index;
    std::snprintf(player.current_path, sizeof player.current_path, "%s", player.playlist[index]);
    if (settings.direct_input == 0) {
        std::fputs("\nLoading", stdout);
        std::fflush(stdout);
    }
    start_playback();
}

}  // namespace

void start_playback()
{
    // A thread that has not yet opened its first file has not set `playing`
    // but has marked itself in playback_thread: never start a second one.
    if (is_playing() || player.playback_thread != 0 || player.current_path[0] == '\0')
        return;
    start_playback_thread();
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
    if (target_s < 0 || target_s >= player.track_length_s)
        return false;
    restart_at(int32_t(target_s));
    return true;
}

int current_cue_track()
{
    const uint32_t a = elapsed_ms();
    const std::vector<int32_t>& starts = cue_sheet.cue_track_starts;
    const size_t n = starts.size();
    for (size_t i = 1; i < n; ++i)
        if (uint32_t(starts[i - 1]) < a && a < uint32_t(starts[i]))
            return int(i);
    if (n >= 1 && a > uint32_t(starts[n - 1]))
        return int(n);
    return 1000;
}

void cue_track_jump(int track)
{
    if (!is_playing())
        return;
    const std::vector<int32_t>& starts = cue_sheet.cue_track_starts;
    if (track < 1 || size_t(track) > starts.size())
        return;
    restart_at(starts[size_t(track) - 1] / 1000);
}

void play_next()
{
    if (!is_playing())
        return;
    request_stop();
    const int32_t index = player.playlist_index;
    if (index < player.playlist_count - 1)
        move_and_restart(index + 1);
}

void play_previous()
{
    if (!is_playing())
        return;
    request_stop();
    const int32_t index = player.playlist_index;
    if (index >= 1)
        move_and_restart(index - 1);
}

uint32_t elapsed_ms()
{
    const uint32_t reference = player.paused ? uint32_t(player.pause_time_ms) : now_ms();
    return reference - player.start_time_ms;
}
