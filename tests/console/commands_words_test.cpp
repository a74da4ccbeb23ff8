#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/command_words.hpp"
#include "core/position.hpp"
#include "console/commands.hpp"

TEST(SeekWord, ParsingAndTargetsAsTable)
{
    struct row {
        const char* word;
        uint32_t elapsed_ms;
        bool valid;
        int64_t target;
    };
    const row rows[] = {
        {"90", 5000, true, 90},
        {"1.30", 5000, true, 90},
        {"1:30", 5000, true, 90},
        {"+30", 10500, true, 40},
        {"-10", 25999, true, 15},
        {"-30", 10000, true, -20},     // before the start: out of range below
        {"+", 7999, true, 7},          // the current whole second
        {"-", 7999, true, 7},
        {"0", 123456, true, 0},
        {"+1.30", 1000, true, 91},
        {"-0:45", 60000, true, 15},
        {"1.5.7", 0, true, 65},        // seconds read by strtol rules
        {"1:30.5", 0, true, 65},       // "." is looked for first
        {"1.x", 0, true, 60},
        {".30", 0, true, 30},
        {"007", 0, true, 7},
        {"1x", 0, false, 0},
        {"+1x", 0, false, 0},
        {"x", 0, false, 0},
        {"di", 0, false, 0},           // a settings word while playing
        {"--5", 0, false, 0},
        {"", 0, false, 0},
        {"+5", 4294967295u, true, 4294967 + 5},  // elapsed is unsigned
    };
    for (const row& r : rows) {
        const seek_word_t w = parse_seek_word(r.word);
        EXPECT_EQ(w.valid, r.valid) << r.word;
        if (w.valid && r.valid) {
            EXPECT_EQ(seek_target_s(w, r.elapsed_ms), r.target) << r.word;
        }
    }
}

TEST(SeekWord, HugeNumbersDoNotOverflow)
{
    for (const char* word : {"99999999999999999999999", "99999999999999999999.99999999999999999", "+99999999999999999999"}) {
        const seek_word_t w = parse_seek_word(word);
        ASSERT_TRUE(w.valid) << word;
        EXPECT_FALSE(position_in_file(seek_target_s(w, 1000) * ticks_per_second, 2147483647000LL)) << word;
    }
}

TEST(SeekWord, RangeAsTable)
{
    struct row {
        int64_t target;
        int32_t length;
        bool ok;
    };
    const row rows[] = {
        {0, 100, true}, {99, 100, true}, {100, 100, false}, {-1, 100, false},
        {0, 0, false},  {4294967296LL + 5, 100, false}, {-4294967296LL + 5, 100, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(position_in_file(r.target * ticks_per_second, r.length * 1000LL), r.ok)
            << r.target << " of " << r.length;
}

TEST(CueJumpWord, TracksAsTable)
{
    struct row {
        const char* word;
        int current;
        int track;
    };
    const row rows[] = {
        {".3", 1000, 3},  {".12", 1, 12}, {".+", 2, 3},    {".-", 2, 1},   {".+", 1000, 1001},
        {".-", 1000, 999}, {".-7", 5, 4},  {".+x", 5, 6},   {".", 5, 0},    {".x", 5, 0},
        {".-", 1, 0},     {".0", 1, 0},   {".99999999999", 1, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(cue_jump_track(r.word, r.current), r.track) << r.word;
}

TEST(EntryWord, FormsAsTable)
{
    struct row {
        const char* word;
        bool valid;
        uint64_t entry;
        long track;
    };
    const row rows[] = {
        {"5", true, 5, 0},          {"3.5", true, 3, 5},     {"0", true, 0, 0},
        {"", true, 0, 0},           {".4", true, 0, 4},      {"12.", true, 12, 0},
        {"3.x", true, 3, 0},        {"3.-2", true, 3, 0},    {"3.5.6", true, 3, 5},
        {"-1", false, 0, 0},        {"+1", false, 0, 0},     {"1a", false, 0, 0},
        {"abc", false, 0, 0},       {"1a.2", false, 0, 0},
        {"99999999999999999999999", true, UINT64_MAX, 0},
    };
    for (const row& r : rows) {
        const entry_word_t e = parse_entry_word(r.word);
        EXPECT_EQ(e.valid, r.valid) << r.word;
        if (r.valid) {
            EXPECT_EQ(e.entry, r.entry) << r.word;
            EXPECT_EQ(e.track, r.track) << r.word;
        }
    }
}

TEST(PrefixValue, StrtolRulesClampedToInt)
{
    struct row {
        const char* word;
        size_t prefix;
        int value;
    };
    const row rows[] = {
        {"pr50", 2, 50},   {"pr", 2, 0},      {"prx", 2, 0},     {"ni-30", 2, -30},  {"pcm176", 3, 176},
        {"lp 4", 2, 4},    {"pf+12k", 2, 12}, {"bt99999999999", 2, 2147483647}, {"bt-99999999999", 2, -2147483647 - 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(prefix_value(r.word, r.prefix), r.value) << r.word;
}

TEST(CommandWords, ReadingRepeatsAndSplits)
{
    std::istringstream in("\n3 4\n\nlp2\n\n  z\n");
    std::string last, word;
    std::vector<std::string> words;
    while (read_command_word(in, last, word))
        words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::string>{"0", "3", "4", "4", "lp2", "lp2", "z"}));
}
