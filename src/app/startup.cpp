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
#include "app/wiring.hpp"
#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "console/settings_file.hpp"
#include "console/sound_card.hpp"
#include "core/file_kinds.hpp"
#include "core/owned_fd.hpp"
#include "core/player_state.hpp"
#include "input/ffmpeg_input.hpp"
#include "library/browser.hpp"
#include "playback/format_probe.hpp"
#include "playback/playback_thread.hpp"
#include "playback/scheduling.hpp"

namespace {

// Points descriptors 0 to 2 at the null device: nothing the detached player
// prints reaches a terminal, and files it opens later never get those numbers.
void detach_standard_streams()
{
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null_fd >= 0)
            ::dup2(null_fd, fd);
        else
            ::close(fd);
    }
    if (null_fd > 2)
        ::close(null_fd);
}

bool is_daemon_argument(int argc, char** argv)
{
    if (argc < 2)
        return false;
    const char* path = argv[1];
    // A path that would not fit current_path is not truncated into another
    // file's name: the player starts normally instead.
    if (std::strlen(path) >= sizeof player.current_path)
        return false;
    struct stat st {};
    return is_playable_name(path) && ::stat(path, &st) == 0;
}

void restore_last_directory()
{
    owned_fd fd(::open("./path.txt", O_RDONLY));
    if (!fd)
        return;
    char text[512] = {};
    const ssize_t n = ::read(fd.get(), text, 511);
    (void)n;
    fd.reset();
    struct stat st {};
    if (::stat(text, &st) == 0 && S_ISDIR(st.st_mode))
        current_dir = text;
}

void save_last_directory()
{
    owned_fd fd(::creat("./path.txt", 0644));
    if (!fd)
        return;
    const ssize_t n = ::write(fd.get(), current_dir.data(), current_dir.size());
    (void)n;
}

int run_detached(const char* path)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return 0;  // the parent (and a failed fork) ends at once
    ::umask(0);
    ::setsid();
    detach_standard_streams();
    player.announce_device = 1;
    std::snprintf(player.current_path, sizeof player.current_path, "%s", path);
    run_playback(current_plan());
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
    save_last_directory();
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
}

}  // namespace

int run_player(int argc, char** argv)
{
    if (is_daemon_argument(argc, argv)) {
        detach_standard_streams();
        player.daemon_mode = 1;
    }
    if (!player.daemon_mode)
        std::printf("Tessaly for Linux. Console version\n\n");
    std::memset(player.scratch_buffer, 0, sizeof player.scratch_buffer);

    wire_player();
    load_settings();
    apply_scheduling(settings.priority, settings.nice);
    if (settings.lines_per_page == 0)
        settings.lines_per_page = 100;

    if (const int err = check_default_device(); err < 0) {
        std::fprintf(stderr, "unable to open pcm device: %s\n", snd_strerror(err));
        if (!select_sound_card())
            return 1;
    }
    probe_device_capabilities();
    show_output_settings();
    ffmpeg_init();

    if (player.daemon_mode)
        return run_detached(argv[1]);

    restore_last_directory();
    std::printf("%s\nh - view list of commands\n%s", colour_hint, colour_reset);
    std::fflush(stdout);
    list_directory(current_dir.c_str());
    command_loop();
    exit_console();
    return 0;
}
