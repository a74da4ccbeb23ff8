// In-process playback into the file sink, one directory per test process.
#include "sink_session.hpp"

#include <filesystem>
#include <stdlib.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/console_plan.hpp"
#include "core/settings.hpp"
#include "core/player_state.hpp"
#include "playback/output_formats.hpp"
#include "playback/loaded_music.hpp"
#include "playback/playback_routines.hpp"
#include "support/player_run.hpp"

namespace {

// The function-local static builds the sink once per process. It makes a fresh directory, writes
// the file-sink ALSA configuration there, and points ALSA_CONFIG_PATH at the system file followed
// by it. This has to happen before ALSA first reads its configuration.
const std::string& sink_root()
{
    static const std::string root = [] {
        char pattern[] = "/tmp/tessaly-sink-XXXXXX";
        const std::string dir = mkdtemp(pattern);
        const std::string config = write_alsa_config(dir, alsa_setup::sink);
        // A captureless lambda is required by atexit, so the path is kept in a static it can
        // reach.
        static std::string removed_at_exit = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed_at_exit, ec);
        });
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);
        return dir;
    }();
    return root;
}

void reset_player()
{
    // Every request flag and queue field goes back to its start value, so a test cannot inherit a
    // stop, a pause or a queue from an earlier one.
    player.requests.stop = 0;
    player.requests.paused = 0;
    player.requests.seek_target = -1;
    player.announce_device = 1;
    player.queue.count = 0;
    player.queue.index = 0;
    // Loaded data is dropped before current_path is cleared and the settings are replaced with
    // their defaults.
    forget_loaded_data();
    player.queue.current_path[0] = '\0';
    settings = settings_t{};
    // The sink's own choice is a buffer of hundreds of millions of frames;
    // a device-like geometry keeps the cycles short.
    settings.period_time = 10000;
    settings.buffer_time = 80000;
}

}  // namespace

sink_session::sink_session()
{
    // sink_root runs first so that the directory and environment exist before clear lists the sink
    // files.
    sink_root();
    clear();
    reset_player();
}

sink_session::~sink_session()
{
    clear();
    reset_player();
}

void sink_session::clear() const
{
    for (const std::string& f : sink_files(sink_root()))
        std::filesystem::remove(f);
}

std::vector<bytes_t> sink_session::files() const
{
    std::vector<bytes_t> out;
    for (const std::string& f : sink_files(sink_root()))
        out.push_back(read_file(f));
    return out;
}

bytes_t sink_session::all() const
{
    bytes_t joined;
    for (const bytes_t& b : files())
        joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// The error_code overload of file_size is used, so a file that vanishes mid-count does not throw.
size_t sink_session::size_now() const
{
    size_t total = 0;
    for (const std::string& f : sink_files(sink_root())) {
        std::error_code ec;
        total += std::filesystem::file_size(f, ec);
    }
    return total;
}

void set_playlist(const std::vector<std::string>& paths, int index)
{
    for (size_t i = 0; i < paths.size(); ++i)
        std::snprintf(player.queue.entries[i], sizeof player.queue.entries[i], "%s", paths[i].c_str());
    player.queue.count = int32_t(paths.size());
    player.queue.index = index;
    // index must lie within paths; each path is cut to fit its fixed-size entry.
    std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "%s", paths[size_t(index)].c_str());
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero timeout. After that it polls every 2 ms.
bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

stream_plan plan_for(const routine_choice& routine)
{
    // The device's published capabilities are copied, and only the PCM format and the DoP flag
    // that follows from it are replaced.
    device_capabilities caps = player.capabilities;
    caps.pcm_format = routine.pcm_format;
    caps.pcm_holds_dop = holds_dop(format_row(routine.pcm_format));
    stream_plan plan = make_stream_plan(settings, caps);
    plan.direct_input = routine.direct_input;
    return plan;
}

bool run_routine(const routine_choice& routine, const std::function<void()>& while_running, int timeout_ms)
{
    const stream_plan plan = plan_for(routine);
    std::atomic<bool> ended{false};
    // The thread captures plan and ended by reference. This is sound only because join runs before
    // the function returns.
    std::thread t([&] {
        run_playback(plan, console_inputs(), console_session());
        ended = true;
    });
    if (while_running)
        while_running();
    const bool in_time = wait_until([&] { return ended.load(); }, timeout_ms);
    // A late routine is asked to stop, and join then waits until playback notices the request.
    if (!in_time)
        player.requests.stop = 1;
    t.join();
    return in_time;
}
