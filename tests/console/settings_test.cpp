// config.dat read and written: short, long and older files, every setting
// command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "console/display.hpp"
#include "console/settings_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Packs each value as four bytes, low byte first, so words({1, 300}) gives 01 00 00 00 2C 01 00 00
// and -1 gives FF FF FF FF.
bytes_t words(std::initializer_list<int32_t> values)
{
    bytes_t b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

// Loads a config.dat with the given bytes (or none) from a fresh working
// directory, as start-up does.
settings_t load_from(const bytes_t* file)
{
    // A fresh directory for each call, so no config.dat from an earlier load is read.
    temp_dir dir;
    if (file)
        write_file(dir / "config.dat", *file);
    char old[4096];
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void, and this one returns settings_t.
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    // load_settings reads config.dat from the current working directory, so the test steps into
    // the temporary directory and back out.
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    // Resets the global settings to defaults, so that the values seen afterwards come only from
    // the file.
    settings = settings_t{};
    load_settings();
    EXPECT_EQ(chdir(old), 0);
    return settings;
}

}  // namespace

TEST(Settings, MissingFileKeepsDefaultsAndTurnsColoursOn)
{
    // Colours are switched off first, so the escape strings checked below show that a missing file
    // turned them back on.
    set_colour_roles(false);
    const settings_t s = load_from(nullptr);
    EXPECT_EQ(s.period_size, -1);
    EXPECT_EQ(s.buffer_time, -1);
    EXPECT_EQ(s.dsd_pcm_rate, 44100);
    EXPECT_EQ(s.lines_per_page, 100);
    EXPECT_STREQ(colour_file, "\033[1;32m");
    EXPECT_STREQ(colour_reset, "\033[0m");
}

TEST(Settings, ShortFileTakesWholeFieldsItCoversOnly)
{
    // 40 bytes: the ten fields up to dir_depth, plus two stray bytes of page_top.
    bytes_t file = words({512, -1, 4096, -1, 1, 2, 176400, 0, 25, 3});
    // Two bytes cover only half of page_top[0], which the check below expects to stay 0: a field
    // the file does not hold whole is not taken.
    file.push_back(0x7F);
    file.push_back(0x7F);
    const settings_t s = load_from(&file);
    EXPECT_EQ(s.period_size, 512);
    EXPECT_EQ(s.buffer_size, 4096);
    EXPECT_EQ(s.direct_input, 1);
    EXPECT_EQ(s.dsd_mode, 2);
    EXPECT_EQ(s.dsd_pcm_rate, 176400);
    EXPECT_EQ(s.colour, 0);
    EXPECT_EQ(s.lines_per_page, 25);
    EXPECT_EQ(s.dir_depth, 3);
    EXPECT_EQ(s.page_top[0], 0u);
    EXPECT_EQ(s.access_mode, 0);
    // The file's colour value of 0 leaves colour_file empty.
    EXPECT_STREQ(colour_file, "");
}

TEST(Settings, LongFileIgnoresExtraBytesAndRoundTrips)
{
    // Changes fields beyond page_top and the last fields of the record, so the round trip covers
    // the end of the layout.
    settings_t original;
    original.period_time = 5000;
    original.buffer_time = 100000;
    original.page_top[19] = 77;
    original.access_mode = 1;
    original.cores = 2;
    original.priority = 50;
    original.nice = -5;
    original.fast_start = 1;
    original.settle_ms = 1500;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(original, bytes);
    bytes_t file(bytes, bytes + sizeof bytes);
    // Pads the record to 200 bytes with 0xEE. memcmp then compares the whole struct byte by byte,
    // so any field the tail reached would show.
    file.resize(200, 0xEE);
    const settings_t s = load_from(&file);
    EXPECT_EQ(std::memcmp(&s, &original, sizeof s), 0);
}

// A config.dat of an older build stops after nice (136 bytes) or after fast
// start (140): every field it has is taken, the fields it lacks keep their
// defaults; the next save appends them.
TEST(Settings, FilesOfOlderBuildsLoadWithTheLaterFieldsAtTheirDefaults)
{
    // Sets fields on both sides of each cut: cores and nice lie before byte 136, fast_start at 136
    // and settle_ms at 140.
    settings_t older;
    older.direct_input = 0;
    older.cores = 1;
    older.nice = 7;
    older.fast_start = 1;
    older.settle_ms = 700;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(older, bytes);
    const bytes_t before_fast_start(bytes, bytes + settings_file_size_before_fast_start);
    settings_t s = load_from(&before_fast_start);
    EXPECT_EQ(s.cores, 1);
    EXPECT_EQ(s.nice, 7);
    // Cut at 136 bytes, both later fields keep their default of 0.
    EXPECT_EQ(s.fast_start, 0);
    EXPECT_EQ(s.settle_ms, 0);
    const bytes_t before_settle(bytes, bytes + settings_file_size_before_settle);
    s = load_from(&before_settle);
    EXPECT_EQ(s.nice, 7);
    // Cut at 140 bytes, fast_start comes from the file while settle_ms stays 0.
    EXPECT_EQ(s.fast_start, 1);
    EXPECT_EQ(s.settle_ms, 0);
}

// Out-of-range values fall back to a default. For example, priority -5 or 150 becomes 0 while 99
// stays, and dir_depth 20 or -1 becomes 0 while 19 stays. A DSD rate of 48000 becomes 44100, but
// 352800 stays.
TEST(Settings, NormalisationTable)
{
    struct row {
        const char* name;
        void (*set)(settings_t&);
        bool (*holds)(const settings_t&);
    };
    // A positive period or buffer size resets the matching time to -1; a size of 0 leaves the time
    // as it is.
    const row rows[] = {
        {"size wins over time", [](settings_t& s) { s.period_size = 1024, s.period_time = 5000; },
         [](const settings_t& s) { return s.period_size == 1024 && s.period_time == -1; }},
        {"buffer size wins", [](settings_t& s) { s.buffer_size = 8192, s.buffer_time = 5000; },
         [](const settings_t& s) { return s.buffer_size == 8192 && s.buffer_time == -1; }},
        {"size 0 leaves time", [](settings_t& s) { s.period_size = 0, s.period_time = 5000; },
         [](const settings_t& s) { return s.period_time == 5000; }},
        {"priority -5", [](settings_t& s) { s.priority = -5; }, [](const settings_t& s) { return s.priority == 0; }},
        {"priority 150", [](settings_t& s) { s.priority = 150; }, [](const settings_t& s) { return s.priority == 0; }},
        {"priority 99", [](settings_t& s) { s.priority = 99; }, [](const settings_t& s) { return s.priority == 99; }},
        {"nice 25", [](settings_t& s) { s.nice = 25; }, [](const settings_t& s) { return s.nice == 0; }},
        {"nice -21", [](settings_t& s) { s.nice = -21; }, [](const settings_t& s) { return s.nice == 0; }},
        {"nice -20", [](settings_t& s) { s.nice = -20; }, [](const settings_t& s) { return s.nice == -20; }},
        {"nice INT32_MAX", [](settings_t& s) { s.nice = INT32_MAX; }, [](const settings_t& s) { return s.nice == 0; }},
        {"nice INT32_MIN", [](settings_t& s) { s.nice = INT32_MIN; }, [](const settings_t& s) { return s.nice == 0; }},
        {"depth 20", [](settings_t& s) { s.dir_depth = 20; }, [](const settings_t& s) { return s.dir_depth == 0; }},
        {"depth -1", [](settings_t& s) { s.dir_depth = -1; }, [](const settings_t& s) { return s.dir_depth == 0; }},
        {"depth 19", [](settings_t& s) { s.dir_depth = 19; }, [](const settings_t& s) { return s.dir_depth == 19; }},
        {"lines -3", [](settings_t& s) { s.lines_per_page = -3; },
         [](const settings_t& s) { return s.lines_per_page == 100; }},
        {"lines 0 kept for start-up", [](settings_t& s) { s.lines_per_page = 0; },
         [](const settings_t& s) { return s.lines_per_page == 0; }},
        {"dsd mode 3", [](settings_t& s) { s.dsd_mode = 3; }, [](const settings_t& s) { return s.dsd_mode == 0; }},
        {"settle 2001", [](settings_t& s) { s.settle_ms = 2001; }, [](const settings_t& s) { return s.settle_ms == 0; }},
        {"settle -1", [](settings_t& s) { s.settle_ms = -1; }, [](const settings_t& s) { return s.settle_ms == 0; }},
        {"settle 2000", [](settings_t& s) { s.settle_ms = 2000; },
         [](const settings_t& s) { return s.settle_ms == 2000; }},
        {"cores 3", [](settings_t& s) { s.cores = 3; }, [](const settings_t& s) { return s.cores == 0; }},
        {"access 2", [](settings_t& s) { s.access_mode = 2; }, [](const settings_t& s) { return s.access_mode == 0; }},
        {"fast start 2", [](settings_t& s) { s.fast_start = 2; }, [](const settings_t& s) { return s.fast_start == 0; }},
        {"fast start 1", [](settings_t& s) { s.fast_start = 1; }, [](const settings_t& s) { return s.fast_start == 1; }},
        // A rate no converter makes would refuse every DSD file.
        {"dsd rate 1e9", [](settings_t& s) { s.dsd_pcm_rate = 1000000000; },
         [](const settings_t& s) { return s.dsd_pcm_rate == 44100; }},
        {"dsd rate 0", [](settings_t& s) { s.dsd_pcm_rate = 0; },
         [](const settings_t& s) { return s.dsd_pcm_rate == 44100; }},
        {"dsd rate 48000", [](settings_t& s) { s.dsd_pcm_rate = 48000; },
         [](const settings_t& s) { return s.dsd_pcm_rate == 44100; }},
        {"dsd rate 352800", [](settings_t& s) { s.dsd_pcm_rate = 352800; },
         [](const settings_t& s) { return s.dsd_pcm_rate == 352800; }},
    };
    for (const row& r : rows) {
        // Each row starts from a default settings_t, so no row's change carries into the next one;
        // r.name marks a failing row.
        settings_t s;
        r.set(s);
        normalise_settings(s);
        EXPECT_TRUE(r.holds(s)) << r.name;
    }
}

TEST(Settings, SaveWritesWholeRecordAtItsOffsets)
{
    temp_dir dir;
    char old[4096];
    // ASSERT here, since a failed chdir would let save_settings write into the real working
    // directory.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // save_settings writes the global settings, so the global is reset before the fields under
    // test are set.
    settings = settings_t{};
    settings.priority = 50;
    settings.page_top[1] = 300;
    settings.fast_start = 1;
    settings.settle_ms = 300;
    save_settings();
    ASSERT_EQ(chdir(old), 0);
    const bytes_t file = read_file(dir / "config.dat");
    // 144 bytes, the full record. Bytes 136 to 143 hold fast_start and settle_ms, priority is at
    // 128, and page_top[1] is at 44, so page_top starts at byte 40.
    ASSERT_EQ(file.size(), 144u);
    EXPECT_EQ(bytes_t(file.begin() + 136, file.end()), words({1, 300}));
    EXPECT_EQ(bytes_t(file.begin() + 128, file.begin() + 132), words({50}));
    EXPECT_EQ(bytes_t(file.begin() + 44, file.begin() + 48), words({300}));
    // Offset 0 holds the default -1 of period_size.
    EXPECT_EQ(bytes_t(file.begin(), file.begin() + 4), words({-1}));
    // Restores the defaults so that later tests do not see these values.
    settings = settings_t{};
}
