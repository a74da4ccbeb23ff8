// What the console prints: file information, rates and depths, time, cue
// lists, help and the settings view.
#include <gtest/gtest.h>

#include <cstring>

#include "console/display.hpp"
#include "console/printable_text.hpp"
#include "core/settings.hpp"
#include "core/clock.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "library/cue_sheet.hpp"

namespace {

// The text each stream received while one call ran.
struct captured {
    std::string out, err;
};

template <class F>
captured capture(F f)
{
    // Capturing starts before f runs, and stdio buffers are flushed before reading, so text f left
    // buffered still lands in the result.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// Writes the global player state that show_file_info reads, and it stays set for later tests. With
// heard_index 2 and 12 queued the block shows "(3/12)", one above the index.
void set_playing_file(const char* path, int rate, int channels, int bits, int kind = sample_kind_s32,
                      int dsd_rate = 0, dsd_carrier carrier = dsd_carrier::pcm)
{
    player.playing_file.set(path);
    player.track_length_s = 252;  // 04:12
    player.heard_index = 2;
    player.queue.count = 12;
    player.stream_rate = rate;
    player.stream_channels = channels;
    player.stream_bits = bits;
    player.stream_kind = kind;
    player.stream_dsd_rate = dsd_rate;
    player.stream_carrier = int32_t(carrier);
}

}  // namespace

TEST(Display, FileInformationPlainAndColoured)
{
    set_playing_file("/music/album/03.flac", 96000, 2, 24);
    title_line.set("2009   Artist   Album   Title");
    player.bit_perfect.set("yes");
    set_colour_roles(false);
    captured c = capture(show_file_info);
    EXPECT_EQ(c.out, "\n(3/12)   \n/music/album/03.flac\n"
                     "Length: 04:12   Channels: 2   Samplerate: 96000   Bits per sample: 24\n"
                     "Bit-perfect: yes\n"
                     "2009   Artist   Album   Title\n\n");
    EXPECT_EQ(c.err, "> ");

    // In colour the queue position and details are yellow, the path bold green, and each coloured
    // run ends with a reset. With title_line cleared no title line prints, and the Bit-perfect
    // line appears only while bit_perfect is set.
    set_colour_roles(true);
    title_line.clear();
    player.bit_perfect.set("no (24-bit source on a 16-bit device)");
    c = capture(show_file_info);
    EXPECT_EQ(c.out, "\n\033[0;33m(3/12)   \n\033[1;32m/music/album/03.flac\033[0m\n"
                     "\033[0;33mLength: 04:12   Channels: 2   Samplerate: 96000   Bits per sample: 24\n"
                     "Bit-perfect: no (24-bit source on a 16-bit device)\033[0m\n\n");
    // Cleared so later tests that print file information get no verdict line.
    player.bit_perfect.clear();
}

TEST(Display, DeviceStatusEndsWithTheVerdict)
{
    player.device_name.set("default");
    player.device_format = sample_format::s16_le;
    player.device_rate = 48000;
    player.device_channels = 2;
    player.device_period = 480;
    player.device_buffer = 4800;
    player.device_delay = 960;
    player.underruns = 0;
    player.bit_perfect.set("no (resampled from 44100 Hz to 48000 Hz by ALSA's rate plugin)");
    set_colour_roles(false);
    const captured c = capture(show_device_status);
    // Buffer and delay are frame counts over the device rate, to one decimal: 4800 / 48000 Hz is
    // 100.0 ms and 960 / 48000 Hz is 20.0 ms.
    EXPECT_EQ(c.out, "\nDevice: default\nFormat: S16_LE   Rate: 48000 Hz   Channels: 2\n"
                     "Period: 480 frames   Buffer: 4800 frames (100.0 ms)\n"
                     "Delay: 20.0 ms   Underruns since the file started: 0\n"
                     "Bit-perfect: no (resampled from 44100 Hz to 48000 Hz by ALSA's rate plugin)\n");
    player.bit_perfect.clear();
}

// What a listener needs to know: the real bit depth, "float" for a lossy
// decoder, and a DSD rate by its name with how it goes to the device.
TEST(Display, RateAndDepthAsTheListenerKnowsThem)
{
    // A nonzero DSD rate outranks the sample kind and shows 1 bit here. The name is the rate over
    // 44100, so 2822400 is DSD64 and 45158400 is DSD1024. The carrier picks the wording, and PCM
    // names the stream rate: 88200 becomes 88.2 kHz. Without a DSD rate the float kind prints
    // "float" whatever the bits.
    struct row {
        int rate, bits, kind, dsd_rate;
        dsd_carrier carrier;
        const char* shown;
    } rows[] = {
        {44100, 16, sample_kind_s16, 0, dsd_carrier::pcm, "Samplerate: 44100   Bits per sample: 16\n"},
        {96000, 20, sample_kind_s32, 0, dsd_carrier::pcm, "Samplerate: 96000   Bits per sample: 20\n"},
        {48000, 32, sample_kind_float, 0, dsd_carrier::pcm, "Samplerate: 48000   Bits per sample: float\n"},
        {176400, 1, sample_kind_dsd, 2822400, dsd_carrier::dop, "Samplerate: DSD64 as DoP   Bits per sample: 1\n"},
        {176400, 1, sample_kind_dsd, 5644800, dsd_carrier::native,
         "Samplerate: DSD128 as native DSD   Bits per sample: 1\n"},
        {88200, 24, sample_kind_float, 45158400, dsd_carrier::pcm,
         "Samplerate: DSD1024 as PCM at 88.2 kHz   Bits per sample: 1\n"},
    };
    // With no title line, each block holds only what the rows vary, and the substring search
    // leaves the path and length unchecked.
    title_line.clear();
    set_colour_roles(false);
    for (const row& r : rows) {
        set_playing_file("/m/a", r.rate, 2, r.bits, r.kind, r.dsd_rate, r.carrier);
        const captured c = capture(show_file_info);
        EXPECT_NE(c.out.find(r.shown), std::string::npos) << c.out;
    }
}

// Text from outside reaches the terminal with every control character
// replaced: C0 (ESC starts the sequences that clear the screen or set the
// window title), DEL, and C1 both as UTF-8 and as the lone bytes an 8-bit
// terminal obeys. Other text, UTF-8 or not, is kept byte for byte.
TEST(Printable, ControlCharactersAreReplaced)
{
    // A lone byte from 0x80 to 0x9F counts as C1 and is replaced, while other high bytes are kept.
    // In the last row the lead byte 0xE6 stays and the cut continuation 0x9D goes; 0xC2 0xA0 stays
    // because 0xA0 is outside C1.
    const struct {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"plain", "Band - Song", "Band - Song"},
        {"clear screen", "\x1b[2JTitle", "?[2JTitle"},
        {"window title", "\x1b]0;owned\x07", "?]0;owned?"},
        {"line ends and tab", "a\nb\rc\td", "a?b?c?d"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a?b?"},
        {"C1 as UTF-8", "a\xC2\x9B" "2Jb\xC2\x85", "a?2Jb?"},
        {"C1 as a lone byte", "a\x9B" "2J", "a?2J"},
        {"letters beyond ASCII", "Кино, Café, 東京 🎹, \xC2\xA0", "Кино, Café, 東京 🎹, \xC2\xA0"},
        {"Latin-1 bytes kept", "Caf\xE9 \xFF", "Caf\xE9 \xFF"},
        {"cut character at the end", "ab\xE6\x9D", "ab\xE6?"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(printable(r.in), r.out) << r.name;
}

// Everything a file brings with it is shown that way: its path, its title
// and its cue sheet. A live stream shows its length as live.
TEST(Display, FileInformationAndCueListShowNoControlsFromOutside)
{
    set_colour_roles(false);
    set_playing_file("/m/\x1b[2Jname\n.flac", 44100, 2, 16);
    player.stream_live = 1;
    title_line.set("\x1b]0;owned\x07Title");
    std::string out = capture(show_file_info).out;
    // Cleared right after the capture so later tests see a finite length.
    player.stream_live = 0;
    EXPECT_EQ(out, "\n(3/12)   \n/m/?[2Jname?.flac\nLength: live   Channels: 2   Samplerate: 44100   "
                   "Bits per sample: 16\n?]0;owned?Title\n\n");
    // The album fields are set by hand and also cleared by hand at the end, so the next test
    // starts without them. A lone 0x9B date becomes one "?".
    cue_clear();
    cue_sheet.performer = "\x1b[31mRed";
    cue_sheet.title = "T\r";
    cue_sheet.date = "\x9b";
    cue_sheet.track_names = {"\x1b[1AUp"};
    cue_sheet.track_times = {"00:00\x07"};
    cue_sheet.cue_track_starts = {0};
    out = capture(show_cue_info).out;
    EXPECT_EQ(out, "\nArtist: ?[31mRed   Album: T?   Year: ?\n01   00:00?   ?[1AUp\n");
    cue_clear();
    cue_sheet.performer.clear();
    cue_sheet.title.clear();
    cue_sheet.date.clear();
}

TEST(Display, ElapsedTimeCountsWholeMinutesAndStopsWhilePaused)
{
    // Paused with the pause time at now, the clock reads the pause time minus the start, so it
    // stands still. 75 minutes and 999 ms shows 75:00, since minutes do not roll into hours and
    // leftover milliseconds are dropped; 61500 ms shows 01:01.
    const uint32_t now = now_ms();
    player.requests.paused = 1;
    player.pause_time_ms = now;
    player.start_time_ms = now - (75u * 60u * 1000u + 999u);
    EXPECT_EQ(capture(show_time).err, "time 75:00");
    player.start_time_ms = now - 61500u;
    EXPECT_EQ(capture(show_time).err, "time 01:01");
    player.requests.paused = 0;
}

TEST(Display, CueListWithAndWithoutAlbumFields)
{
    set_colour_roles(false);
    cue_clear();
    cue_sheet.performer.clear();
    cue_sheet.title.clear();
    cue_sheet.date.clear();
    // With no tracks nothing prints, not even the album line.
    EXPECT_EQ(capture(show_cue_info).out, "") << "no tracks, nothing printed";
    cue_sheet.track_names = {"One", "Two"};
    cue_sheet.track_times = {"00:00", "03:21"};
    cue_sheet.cue_track_starts = {0, 201533};
    // With no album fields the album line still prints, empty. The times shown come from
    // track_times, not from cue_track_starts.
    EXPECT_EQ(capture(show_cue_info).out, "\n\n01   00:00   One\n02   03:21   Two\n");
    cue_sheet.performer = "P";
    cue_sheet.date = "1999";
    // Present album fields are joined by three spaces, and missing ones are left out.
    EXPECT_EQ(capture(show_cue_info).out, "\nArtist: P   Year: 1999\n01   00:00   One\n02   03:21   Two\n");
    set_colour_roles(true);
    // In colour, labels and times are cyan, values and track numbers bold green, names bold
    // yellow, and each track line ends with a reset.
    EXPECT_EQ(capture(show_cue_info).out,
              "\n\033[0;36mArtist: \033[1;32mP\033[0;36m   Year: \033[1;32m1999\n"
              "\033[1;32m01   \033[0;36m00:00   \033[1;33mOne\033[0m\n"
              "\033[1;32m02   \033[0;36m03:21   \033[1;33mTwo\033[0m\n");
    cue_clear();
    set_colour_roles(false);
}

TEST(Display, ShortHelpAndCommandList)
{
    set_colour_roles(false);
    EXPECT_EQ(capture(show_short_help).out,
              "\n[-+]ss, [-+]mm.ss  [relative] jump to seconds, minutes:seconds\n"
              ".<value>  play track number <value> from this file (.cue preload required)\n"
              "S  Stop   N  Next   P  Prev   B [Un]Pause   I  File info   C .cue info   X  Exit\n");
    const std::string help = capture(show_help).out;
    // rfind from position 0 checks that the help starts with this text.
    EXPECT_EQ(help.rfind("Commands:\n<value> - play file number <value>\n", 0), 0u);
    EXPECT_NE(help.find("\npcm - DSD->PCM mode (pcm, pcm44, pcm88, pcm176, pcm352) \n"), std::string::npos);
    EXPECT_NE(help.find("\ncs<value> - no cores select / single / double (0/1/2)  \nst - view settings  \n"),
              std::string::npos);
    // The last 37 bytes are exactly these two lines, 9 and 28 bytes long, so nothing follows them.
    EXPECT_EQ(help.substr(help.size() - 37), "x - exit\nEnter - repeat last command\n");
}

TEST(Display, SettingsViewReflectsSettings)
{
    // settings and player are globals shared across tests, so both are reset here and again at the
    // end.
    settings = settings_t{};
    player.capabilities.native_dsd.reset();
    std::string view = capture(show_settings_view).out;
    EXPECT_NE(view.find("Mode: Full Memory\nProcess priority: "), std::string::npos) << view;
    // In the defaults, period and buffer print "default", a missing native format reads "no", and
    // DSD mode PCM adds the PCM samplerate line.
    EXPECT_NE(view.find("ALSA Period: default\nALSA Buffer: default\nDSD Mode: PCM\n"
                        "Supports DSD Native mode: no\nPCM Samplerate for DSD: 44100\n"
                        "Buffer access mode: MMAP\nCores: no cores select\nFull Memory fast start: off\n"
                        "DAC settle time: 0 ms\n"),
              std::string::npos)
        << view;

    settings.direct_input = 1;
    settings.period_size = 1024;
    settings.buffer_time = 200000;
    settings.dsd_mode = 1;
    settings.access_mode = 1;
    settings.cores = 2;
    settings.fast_start = 1;
    settings.settle_ms = 250;
    player.capabilities.native_dsd = sample_format::dsd_u16_be;
    view = capture(show_settings_view).out;
    EXPECT_NE(view.find("Mode: Direct Input\n"), std::string::npos);
    // In DSD mode DoP the PCM samplerate line is gone, so the native-mode line runs straight into
    // the access mode. The native format is named by its sample format.
    EXPECT_NE(view.find("ALSA Period: 1024 frames\nALSA Buffer: 200000 us\nDSD Mode: DoP\n"
                        "Supports DSD Native mode: yes (DSD_U16_BE)\nBuffer access mode: RW\nCores: double core\n"
                        "Full Memory fast start: on\nDAC settle time: 250 ms\n"),
              std::string::npos)
        << view;
    settings = settings_t{};
    player.capabilities.native_dsd.reset();
}
