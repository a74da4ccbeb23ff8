// The sound card menu over given hints: listing, choice, refusals, the written
// configuration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "console/sound_card.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

const std::string not_found = "\nERROR: Not found sound devices!\n";
const std::string cannot_open = "\nCan't open /etc/asound.conf\nPlease run player as root!\n";

// A FILE* whose text the test can read back.
class captured_file {
public:
    captured_file() : file_(::open_memstream(&data_, &size_)) {}
    ~captured_file()
    {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* get() const { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

pcm_hint_source fixed_hints(std::vector<pcm_hint> hints)
{
    return [hints](std::vector<pcm_hint>& out) {
        out.insert(out.end(), hints.begin(), hints.end());
        return true;
    };
}

// One run of the menu over a fake hint table, a temporary configuration path
// and typed input.
struct menu_run {
    bool chosen = false;
    std::string out, err;
};

menu_run run_menu(card_lists_t& lists, const pcm_hint_source& hints, std::istream& in, const std::string& config)
{
    captured_file out, err;
    menu_run r;
    r.chosen = select_sound_card(lists, {in, out.get(), err.get(), config, hints});
    r.out = out.text();
    r.err = err.text();
    return r;
}

menu_run run_menu(card_lists_t& lists, const pcm_hint_source& hints, const std::string& input,
                  const std::string& config)
{
    std::istringstream in(input);
    return run_menu(lists, hints, in, config);
}

// What ALSA offers for one card with two PCM devices, under several plug-in
// names, plus devices that belong to no card.
const std::vector<pcm_hint> one_card_two_devices = {
    {"null", "Discard all samples (playback) or generate zero samples (capture)"},
    {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device without any conversions"},
    {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nHardware device with all software conversions"},
    {"sysdefault:CARD=PCH", "HDA Intel PCH, ALC892 Analog\nDefault Audio Device"},
    {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nFront output / input"},
    {"hw:CARD=PCH,DEV=1", ""},
    {"default", "Default ALSA Output"},
};

const std::string one_card_hint_lines =
    "hw:CARD=PCH,DEV=0\nHDA Intel PCH, ALC892 Analog\n\n"
    "sysdefault:CARD=PCH\nHDA Intel PCH, ALC892 Analog\n\n"
    "hw:CARD=PCH,DEV=1\n\n\n";

const std::string one_card_menu =
    "Select Device:\n"
    "0   PCH,DEV=0\nHDA Intel PCH, ALC892 Analog\n\n"
    "1   PCH\nHDA Intel PCH, ALC892 Analog\n\n"
    "2   PCH,DEV=1\n\n\n"
    "\nCard number>";

}  // namespace

TEST(SoundCardMenu, ListsEachCardAndDeviceOnceUnderItsFirstName)
{
    temp_dir dir;
    card_lists_t lists;
    const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), "2\n", dir / "asound.conf");
    EXPECT_TRUE(r.chosen);
    EXPECT_EQ(r.out, one_card_hint_lines + one_card_menu + "Device: PCH\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lists.ids, (std::vector<std::string>{"PCH,DEV=0", "PCH", "PCH,DEV=1"}));
    EXPECT_EQ(lists.descs, (std::vector<std::string>{"HDA Intel PCH, ALC892 Analog", "HDA Intel PCH, ALC892 Analog", ""}));
    EXPECT_EQ(read_text(dir / "asound.conf"),
              "pcm.!default\n{\ntype hw\ncard PCH\ndevice 1\n}\nctl.!default\n{\ntype hw\ncard PCH\ndevice 1\n}\n");
}

TEST(SoundCardMenu, SecondRunPrintsOnlyNewHintLinesButTheWholeMenu)
{
    temp_dir dir;
    card_lists_t lists;
    const menu_run first = run_menu(lists, fixed_hints(one_card_two_devices), "9\n", dir / "asound.conf");
    EXPECT_FALSE(first.chosen);
    EXPECT_EQ(first.out, one_card_hint_lines + one_card_menu);

    // A USB card has appeared; everything seen before is offered again silently.
    std::vector<pcm_hint> later = one_card_two_devices;
    later.push_back({"hw:CARD=Device,DEV=0", "USB Audio Device\nDirect hardware device"});
    const menu_run second = run_menu(lists, fixed_hints(later), "3\n", dir / "asound.conf");
    EXPECT_TRUE(second.chosen);
    EXPECT_EQ(second.out, "hw:CARD=Device,DEV=0\nUSB Audio Device\n\n" +
                              one_card_menu.substr(0, one_card_menu.size() - std::string("\nCard number>").size()) +
                              "3   Device,DEV=0\nUSB Audio Device\n\n\nCard number>Device: Device\n");
    EXPECT_EQ(second.err, "");

    // The list cannot be had at all: the cards already known are still offered.
    const menu_run third = run_menu(lists, [](std::vector<pcm_hint>&) { return false; }, "0\n", dir / "asound.conf");
    EXPECT_TRUE(third.chosen);
    EXPECT_EQ(third.out.rfind("Select Device:\n0   PCH,DEV=0\n", 0), 0u) << third.out;
    EXPECT_EQ(lists.ids.size(), 4u);
}

TEST(SoundCardMenu, NoCardFoundIsAnError)
{
    const struct {
        const char* what;
        pcm_hint_source hints;
    } cases[] = {
        {"only devices of no card", fixed_hints({{"null", "Discard"}, {"default", "Default"}, {"", ""}})},
        {"no hints at all", fixed_hints({})},
        {"ALSA fails", [](std::vector<pcm_hint>&) { return false; }},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        card_lists_t lists;
        const menu_run r = run_menu(lists, c.hints, "0\n", dir / "asound.conf");
        EXPECT_FALSE(r.chosen) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, not_found) << c.what;
        EXPECT_FALSE(file_exists(dir / "asound.conf")) << c.what;
    }
}

// Out-of-range numbers and text that is no number are refused alike, the
// existing file is left alone, and the input stream goes on to the next line.
TEST(SoundCardMenu, RefusedChoicesKeepTheFileAndTheInputUsable)
{
    const struct {
        const char* input;
        const char* next_word;  // what the command loop reads afterwards
    } cases[] = {
        {"3\nl\n", "l"},                    // one past the last entry
        {"-1\nl\n", "l"},
        {"99999999999\nl\n", "l"},          // does not fit an int
        {"abc\nl\n", "l"},
        {"x2 more words\nst\n", "st"},      // the rest of the line is dropped
        {"\n\n  two\nh\n", "h"},            // blank lines are skipped before the number
        {"", nullptr},                      // end of input
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir / "asound.conf", "pcm.!default { type hw card 0 }\n");
        card_lists_t lists;
        std::istringstream in(c.input);
        const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), in, dir / "asound.conf");
        EXPECT_FALSE(r.chosen) << c.input;
        EXPECT_EQ(r.out, one_card_hint_lines + one_card_menu) << c.input;
        EXPECT_EQ(r.err, not_found) << c.input;
        EXPECT_EQ(read_text(dir / "asound.conf"), "pcm.!default { type hw card 0 }\n") << c.input;
        if (c.next_word) {
            std::string word;
            EXPECT_TRUE(in >> word) << c.input;
            EXPECT_EQ(word, c.next_word) << c.input;
        }
    }
}

TEST(SoundCardMenu, ChosenNumberIsFollowedByOneConsumedCharacter)
{
    temp_dir dir;
    card_lists_t lists;
    std::istringstream in("1\nnext\n");
    const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), in, dir / "asound.conf");
    EXPECT_TRUE(r.chosen);
    EXPECT_EQ(in.peek(), 'n');
}

TEST(SoundCardMenu, ConfigurationTextPerIdentifier)
{
    const auto file = [](const std::string& card, const std::string& device_lines) {
        return "pcm.!default\n{\ntype hw\ncard " + card + device_lines + "\n}\nctl.!default\n{\ntype hw\ncard " + card +
               device_lines + "\n}\n";
    };
    const struct {
        std::string id;
        std::string card;
        std::string device_lines;
    } cases[] = {
        {"PCH,DEV=3", "PCH", "\ndevice 3"},
        {"PCH", "PCH", ""},
        {"Loopback,DEV=12", "Loopback", "\ndevice 1"},  // first digit only
        {"USB-Audio_2,DEV=0", "USB-Audio_2", "\ndevice 0"},
        {"1", "1", ""},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        card_lists_t lists;
        const menu_run r =
            run_menu(lists, fixed_hints({{"hw:CARD=" + c.id, "Card\nmore"}}), "0\n", dir / "asound.conf");
        EXPECT_TRUE(r.chosen) << c.id;
        EXPECT_EQ(r.out, "hw:CARD=" + c.id + "\nCard\n\nSelect Device:\n0   " + c.id + "\nCard\n\n\nCard number>Device: " +
                             c.card + "\n")
            << c.id;
        EXPECT_EQ(read_text(dir / "asound.conf"), file(c.card, c.device_lines)) << c.id;
        EXPECT_EQ(card_config_text(c.id), file(c.card, c.device_lines)) << c.id;
    }
}

// The identifier comes from ALSA's hint names; whatever it holds must never
// become lines of its own in the system configuration.
TEST(SoundCardMenu, IdentifiersNoCardCanHaveAreNotWritten)
{
    const std::string ids[] = {
        "PCH\n}\npcm.evil { type file }",
        "PCH,DEV=0\n}\nctl.x",
        "PCH,DEV=",
        "PCH,DEV=x",
        "PCH,DEV=0,SUBDEV=1",
        "PCH,FOO=1",
        "P C H",
        "PCH\"",
        "",
        ",DEV=0",
    };
    for (const std::string& id : ids) {
        EXPECT_EQ(card_config_text(id), std::nullopt) << id;
        temp_dir dir;
        write_file(dir / "asound.conf", "old");
        card_lists_t lists;
        const menu_run r = run_menu(lists, fixed_hints({{"hw:CARD=" + id, "Card"}}), "0\n", dir / "asound.conf");
        EXPECT_FALSE(r.chosen) << id;
        EXPECT_EQ(r.err, not_found) << id;
        EXPECT_EQ(read_text(dir / "asound.conf"), "old") << id;
        EXPECT_EQ(r.out.find("Device: "), std::string::npos) << id;
    }
}

TEST(SoundCardMenu, UncreatableConfigurationAsksForRoot)
{
    temp_dir dir;
    card_lists_t lists;
    const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), "0\n", dir / "missing/asound.conf");
    EXPECT_FALSE(r.chosen);
    EXPECT_EQ(r.err, cannot_open);
    EXPECT_EQ(r.out, one_card_hint_lines + one_card_menu);
}

// The configuration is replaced whole, never written through its name: a
// link planted there leaves its target as it was and becomes a file.
TEST(SoundCardMenu, ConfigurationReplacesALinkInsteadOfWritingThroughIt)
{
    temp_dir dir;
    write_file(dir / "target", "untouched");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "asound.conf").c_str()), 0);
    card_lists_t lists;
    const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), "0\n", dir / "asound.conf");
    EXPECT_TRUE(r.chosen);
    EXPECT_EQ(read_text(dir / "target"), "untouched");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "asound.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(dir / "asound.conf"), *card_config_text("PCH,DEV=0"));
}

// A write that fails part-way (here the file size limit, as on a full disk)
// leaves the old configuration whole, says why, and chooses nothing: ALSA
// must never be left with half a configuration while "Device:" is printed.
// The limit is set in a child of the test, which reports back through a pipe.
TEST(SoundCardMenu, AFailedWriteKeepsTheOldConfigurationAndSaysWhy)
{
    temp_dir dir;
    write_file(dir / "asound.conf", "old");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        card_lists_t lists;
        const menu_run r = run_menu(lists, fixed_hints(one_card_two_devices), "0\n", dir / "asound.conf");
        const bool announced = r.out.find("Device: ") != std::string::npos;
        const std::string text = std::string(r.chosen ? "chosen" : "refused") + (announced ? " announced" : "") + r.err;
        const ssize_t n = ::write(report[1], text.data(), text.size());
        ::_exit(n == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "refused\nCan't write /etc/asound.conf: File too large\n");
    EXPECT_EQ(read_text(dir / "asound.conf"), "old");
}

// Hint names and descriptions come from drivers and USB devices: no control
// character of theirs reaches the terminal.
TEST(SoundCardMenu, HintTextReachesTheTerminalWithoutControls)
{
    temp_dir dir;
    card_lists_t lists;
    const menu_run r = run_menu(lists, fixed_hints({{"hw:CARD=Evil,DEV=0", "\x1b]0;owned\x07 DAC\x1b[2J"}}), "9\n",
                                dir / "asound.conf");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?]0;owned? DAC?[2J"), std::string::npos) << r.out;
}
