// Start-up without a usable device and without a card to choose.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "console/sound_card.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

namespace {

std::optional<std::string> system_config()
{
    if (!file_exists("/etc/asound.conf"))
        return std::nullopt;
    return read_text("/etc/asound.conf");
}

// How many hints naming a card ALSA gives under only this configuration,
// asked in a child so that the test process keeps its own environment.
int card_hints_under(const std::string& alsa_config)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
        std::vector<pcm_hint> hints;
        if (!alsa_pcm_hints(hints))
            ::_exit(0);
        int cards = 0;
        for (const pcm_hint& h : hints)
            cards += h.name.find("CARD=") != std::string::npos;
        ::_exit(cards > 100 ? 100 : cards);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// With no usable "default" device the player offers the card menu; on a
// machine where ALSA knows no card that fails and start-up ends with status 1.
TEST(SoundCardStartup, NoDeviceAndNoCardEndsWithStatusOne)
{
    temp_dir work;
    const std::string alsa_config = write_alsa_config(work.path(), alsa_setup::no_device);
    // The player reads this configuration and no other, so the real hint
    // source finds no card; and the menu gets no input, so even a card would
    // not be chosen: the system configuration cannot be touched.
    ASSERT_EQ(card_hints_under(alsa_config), 0);
    const std::optional<std::string> before = system_config();

    player_run_options opt;
    opt.workdir = work.path();
    opt.alsa = alsa_setup::no_device;
    opt.env = {"ALSA_CONFIG_PATH=" + alsa_config};
    opt.timeout_ms = 20000;
    const player_result r = run_player_binary(opt);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("unable to open pcm device: ", 0), 0u) << r.err;
    const size_t line_end = r.err.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_GT(line_end, std::string("unable to open pcm device: ").size()) << "no ALSA reason given: " << r.err;
    EXPECT_EQ(r.err.substr(line_end + 1), "\nERROR: Not found sound devices!\n");
    EXPECT_EQ(r.out, "Tessaly for Linux. Console version\n\n");
    EXPECT_EQ(system_config(), before);
}
