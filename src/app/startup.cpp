#include "app/startup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_loop.hpp"
#include "app/ffmpeg_module.hpp"
#include "app/wiring.hpp"
#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "console/settings_file.hpp"
#include "console/sound_card.hpp"
#include "core/file_kinds.hpp"
#include "core/player_state.hpp"
#include "library/browser.hpp"
#include "playback/format_probe.hpp"
#include "playback/playback_routines.hpp"
#include "playback/playback_thread.hpp"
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

// What the command line asks for: the console (where it starts browsing, if
// given), the detached play of one file, or nothing it can do.
struct start_request {
    enum { console, one_file, usage } mode = console;
    std::string directory;  // absolute, for console; empty: the remembered one
};

start_request read_arguments(int argc, char** argv)
{
    start_request request;
    if (argc < 2)
        return request;
    request.mode = start_request::usage;
    if (argc > 2)
        return request;
    const char* path = argv[1];
    struct stat st {};
    if (::stat(path, &st) != 0)
        return request;
    if (S_ISDIR(st.st_mode)) {
        // Absolute and without "." or ".." parts, like every directory the
        // browser moves to, so that going up and path.txt work from it.
        char* absolute = ::realpath(path, nullptr);
        if (!absolute)
            return request;
        request.directory = absolute;
        std::free(absolute);
        request.mode = start_request::console;
        return request;
    }
    // A path that would not fit current_path is not truncated into another
    // file's name.
    if (is_playable_name(path) && std::strlen(path) < sizeof player.current_path)
        request.mode = start_request::one_file;
    return request;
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

int run_detached(const char* path)
{
    detach_standard_streams();
    const pid_t pid = ::fork();
    if (pid != 0)
        return 0;  // the parent (and a failed fork) ends at once
    ::umask(0);
    ::setsid();
    detach_standard_streams();
    player.announce_device = 1;
    std::snprintf(player.current_path, sizeof player.current_path, "%s", path);
    run_playback(current_plan());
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

}  // namespace

int run_player(int argc, char** argv)
{
    const start_request request = read_arguments(argc, argv);
    if (request.mode == start_request::usage) {
        std::fputs("usage: tessaly [DIRECTORY | FILE]   (browse DIRECTORY, or play FILE detached)\n", stderr);
        return 2;
    }
    if (request.mode == start_request::one_file) {
        // Nothing of the detached play may reach the terminal; standard error
        // stays until the device is known to open, so that the one failure a
        // user can act on is said before the player goes silent.
        detach_standard_streams(0, 1);
        player.daemon_mode = 1;
    }
    if (!player.daemon_mode)
        std::printf("Tessaly for Linux. Console version\n\n");
    std::memset(player.scratch_buffer, 0, sizeof player.scratch_buffer);

    wire_player(ffmpeg_module_backend());
    load_settings();
    apply_scheduling(settings.priority, settings.nice, priority_zero::keeps_class);
    if (settings.lines_per_page == 0)
        settings.lines_per_page = 100;

    if (const int err = check_default_device(); err < 0) {
        std::fprintf(stderr, "unable to open pcm device: %s\n", snd_strerror(err));
        // Detached there is nobody to choose a card.
        if (player.daemon_mode || !select_sound_card())
            return 1;
    }
    probe_device_capabilities();
    show_output_settings();

    if (player.daemon_mode)
        return run_detached(argv[1]);

    std::printf("%s\nh - view list of commands\n%s", colour_hint, colour_reset);
    std::fflush(stdout);
    start_browsing(request.directory);
    command_loop();
    exit_console();
    return 0;
}
