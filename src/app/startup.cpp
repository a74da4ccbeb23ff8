// Start-up: the command line, the settings, the device check, the first
// listing, and the console loop or the detached play; the exit.
#include "app/startup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_input.hpp"
#include "app/command_line.hpp"
#include "app/command_loop.hpp"
#include "app/control_client.hpp"
#include "app/control_server.hpp"
#include "app/control_socket.hpp"
#include "app/ffmpeg_module.hpp"
#include "app/wiring.hpp"
#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "console/failure_text.hpp"
#include "console/settings_file.hpp"
#include "console/sound_card.hpp"
#include "console/status_report.hpp"
#include "core/player_state.hpp"
#include "library/browser.hpp"
#include "playback/format_probe.hpp"
#include "playback/loaded_music.hpp"
#include "playback/playback_thread.hpp"
#include "playback/scratch_area.hpp"
#include "playback/scheduling.hpp"

namespace {

// Points descriptors first..last of 0 to 2 at the null device: nothing the
// detached player prints reaches a terminal, and files it opens later never
// get those numbers.
void detach_standard_streams(int first = 0, int last = 2)
{
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = first; fd <= last; ++fd) {
        if (null_fd >= 0)
            ::dup2(null_fd, fd);
        else
            ::close(fd);
    }
    if (null_fd > 2)
        ::close(null_fd);
}

// The directory named in ./path.txt, if it is one. The text is used as read
// (a line end makes it name no directory) and never cut short: a path too
// long for the buffer is no path at all.
std::string remembered_directory()
{
    const std::string text = remembered_directory_text();
    if (text.empty() || text.size() >= remembered_directory_limit || text.find('\0') != std::string::npos)
        return {};
    struct stat st {};
    if (::stat(text.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return text;
    return {};
}

// Lists the first directory of the choices that can be read: the one asked
// for, the remembered one, the root. The paging memory of the settings
// belongs to the remembered directory; any other starts at its first page.
void start_browsing(const std::string& asked)
{
    const std::string remembered = remembered_directory();
    for (const std::string& dir : {asked, remembered, std::string("/")}) {
        if (dir.empty() || !read_directory(dir.c_str()))
            continue;
        current_dir = dir;
        if (dir != remembered) {
            settings.dir_depth = 0;
            settings.page_top[0] = 0;
        }
        show_list_page();
        return;
    }
}

// TESSALY_HINT=1 (scripts/run.sh's demo): a first-time listener is told
// under the first listing how to play.
bool asked_for_hint()
{
    const char* hint = std::getenv("TESSALY_HINT");
    return hint && std::strcmp(hint, "1") == 0;
}

int run_detached(const char* path, const input_library& inputs)
{
    detach_standard_streams();
    const pid_t pid = ::fork();
    if (pid != 0)
        return 0;  // the parent (and a failed fork) ends at once
    ::umask(0);
    ::setsid();
    detach_standard_streams();
    player.announce_device = 1;
    std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "%s", path);
    run_playback(current_plan(), inputs, console_session());
    forget_loaded_data();  // before the teardown, as on "x"
    return 0;
}

// How long "x" waits for the playback thread. A stop ends an output cycle
// and an FFmpeg open or read (a station's connection, a load into memory)
// at once; what does not look at the request (a host name still being
// resolved, a WavPack or DSD file being loaded) is not waited for longer.
constexpr int exit_wait_ms = 700;

void exit_console()
{
    save_settings();
    save_last_directory(current_dir);
    // A thread that is still opening its first file has not set `playing`
    // yet but is alive all the same (playback_thread marks it): the process
    // must not end under it while it ends normally.
    if (!stop_playback_thread(exit_wait_ms)) {
        // Returning from main would run the destructors of state the thread
        // still uses (the decoder's, the device's): the process ends as it
        // is, with what it printed flushed; the kernel closes the device.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // The music held in memory goes back before the teardown: the libraries'
    // destructors touch their pages again on the way out, and on top of a
    // loaded file that would be the largest the process ever gets.
    forget_loaded_data();
}

// The console session. Words from outside are taken from before the first
// listing until the loop ends; the socket is gone before the exit waits for
// the playback thread.
void run_console(const std::string& directory, terminal_buffer& typed)
{
    std::printf("%s\nh - view list of commands\n%s", colour_hint, colour_reset);
    std::fflush(stdout);
    {
        control_server outside(control_socket_path(), status_report);
        start_browsing(directory);
        if (!outside.listening())
            std::fprintf(stderr, "No control from outside: %s\n", outside.failure().c_str());
        if (asked_for_hint())
            show_first_hint();
        command_input input(typed, &outside);
        command_loop(input);
    }
    exit_console();
}

}  // namespace

int run_player(int argc, char** argv, const char* version)
{
    const start_request request = read_arguments(argc, argv);
    switch (request.mode) {
    case start_request::usage: std::fputs(usage_text(), stderr); return 2;
    case start_request::help: std::fputs(help_text().c_str(), stdout); return 0;
    case start_request::version: std::printf("tessaly %s\n", version); return 0;
    case start_request::send: return send_words(request.words);
    case start_request::status: return print_status();
    case start_request::one_file:
        // Nothing of the detached play may reach the terminal; standard error
        // stays until the device is known to open, so that the one failure a
        // user can act on is said before the player goes silent.
        detach_standard_streams(0, 1);
        player.daemon_mode = 1;
        break;
    case start_request::console: break;
    }
    // From here on every read of std::cin goes through it, the sound card
    // menu's at start-up included: typed text read in ahead stays in sight
    // of the command loop.
    terminal_buffer typed;
    if (!player.daemon_mode)
        std::printf("Tessaly for Linux. Console version\n\n");
    touch_scratch_area();

    const input_library& inputs = wire_player(ffmpeg_module_source());
    load_settings();
    apply_scheduling(settings.priority, settings.nice, priority_zero::keeps_class);
    if (settings.lines_per_page == 0)
        settings.lines_per_page = 100;

    if (const status device = check_default_device(); !device.ok()) {
        std::fprintf(stderr, "%s\n", failure_text(device).c_str());
        // Detached there is nobody to choose a card.
        if (player.daemon_mode || !select_sound_card())
            return 1;
    }
    player.capabilities = find_device_capabilities();
    show_output_settings();

    if (player.daemon_mode)
        return run_detached(request.path.c_str(), inputs);

    run_console(request.directory, typed);
    return 0;
}
