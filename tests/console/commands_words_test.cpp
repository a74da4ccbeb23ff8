// The forms of the console's words, parsed apart from their effects.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/command_words.hpp"
#include "core/number_text.hpp"
#include "core/position.hpp"
#include "console/commands.hpp"

// Each row pairs a typed word and the elapsed play time in milliseconds with whether the word
// parses and the whole second it seeks to. Elapsed time is cut to whole seconds before a relative
// word applies: "+30" at 10500 ms gives 10 + 30 = 40, "-10" at 25999 ms gives 25 - 10 = 15, and a
// bare sign gives the current second.
TEST(SeekWord, ParsingAndTargetsAsTable)
{
    struct row {
        const char* word;
        uint32_t elapsed_ms;
        bool valid;
        int64_t target;
    };
    // In "1:30.5" the split is at the "." so the minutes text "1:30" reads as 1 and the seconds as
    // 5, giving 65. An empty or non-digit side counts as zero, as in ".30" and "1.x". The last row
    // needs 64 bits: 4294967295 ms is 4294967 whole seconds, plus 5.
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
        // The target is compared only when both sides agree the word is valid, so a wrong verdict
        // is reported once and not also with a meaningless target.
        if (w.valid && r.valid) {
            EXPECT_EQ(seek_target_s(w, r.elapsed_ms), r.target) << r.word;
        }
    }
}

TEST(SeekWord, HugeNumbersDoNotOverflow)
{
    // Each word is far past int64 yet must parse. Its target in ticks must fall outside
    // 2147483647000, the largest int32 scaled by 1000 as in RangeAsTable, so a wrapped value
    // cannot land inside a file.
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
    // A target fits when 0 <= target < length, so 99 of 100 fits, 100 and -1 do not, and a zero
    // length fits nothing. Both 2^32 rows would read as 5, inside 100, if cut to 32 bits.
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
    // An absolute track follows the dot, and ".+" or ".-" steps from the current track, ignoring
    // what follows the sign, so ".-7" from 5 gives 4. Zero stands for no jump: no digits, a step
    // below track 1, track 0 itself, or a number too large.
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
    // Both sides must be bare digits, so a sign, an empty side or a second dot rejects the word.
    // An oversized entry clamps to UINT64_MAX, but an oversized track becomes 0.
    const row rows[] = {
        {"5", true, 5, 0},          {"3.5", true, 3, 5},     {"0", true, 0, 0},
        {"007.02", true, 7, 2},     {"99999999999999999999999", true, UINT64_MAX, 0},
        {"2.99999999999", true, 2, 0},  // no such track, like any beyond the sheet
        // Anything else is no entry choice, so the console can call it a typo.
        {"", false, 0, 0},          {".4", false, 0, 0},     {"12.", false, 0, 0},
        {"3.x", false, 0, 0},       {"3.-2", false, 0, 0},   {"3.5.6", false, 0, 0},
        {"-1", false, 0, 0},        {"+1", false, 0, 0},     {"1a", false, 0, 0},
        {"abc", false, 0, 0},       {"1a.2", false, 0, 0},   {"3.+5", false, 0, 0},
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

TEST(WholeNumber, FormsAsTable)
{
    struct row {
        const char* text;
        std::optional<int64_t> value;
    };
    // One optional sign and then digits only. Magnitudes clamp to 2^40 (1099511627776) either way,
    // but only for otherwise well-formed text: letters after a huge number still give nothing.
    const int64_t bound = int64_t(1) << 40;
    const row rows[] = {
        {"0", 0},      {"50", 50},     {"-30", -30},  {"+12", 12},   {"007", 7},   {"-0", 0},
        {"99999999999999999999999", bound}, {"-99999999999999999999999", -bound},
        {"", std::nullopt},   {"-", std::nullopt},   {"+", std::nullopt},   {"12k", std::nullopt},
        {"x1", std::nullopt}, {" 4", std::nullopt},  {"4 ", std::nullopt},  {"--5", std::nullopt},
        {"+-5", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt},
        {"99999999999999999999999x", std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(whole_number(r.text), r.value) << "[" << r.text << "]";
}

TEST(PrefixValue, WholeNumberClampedToIntOrNothing)
{
    struct row {
        const char* word;
        size_t prefix;
        std::optional<int> value;
    };
    // The text after the first `prefix` characters must be a whole number as in WholeNumber,
    // clamped to int: eleven nines give INT_MAX and their negative INT_MIN. An empty rest or a
    // lone sign gives nothing.
    const row rows[] = {
        {"pr50", 2, 50},   {"ni-30", 2, -30},  {"pf+12", 2, 12},  {"cl0", 2, 0},
        {"bt99999999999", 2, 2147483647}, {"bt-99999999999", 2, -2147483647 - 1},
        // Typos: read by strtol rules these were settings of 0 or of their
        // leading digits.
        {"pr", 2, std::nullopt},  {"print", 2, std::nullopt}, {"prx", 2, std::nullopt},
        {"bfoo", 2, std::nullopt}, {"pfxyz", 2, std::nullopt}, {"clear", 2, std::nullopt},
        {"lp 4", 2, std::nullopt}, {"pf+12k", 2, std::nullopt}, {"cs2x", 2, std::nullopt},
        {"lp-", 2, std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(prefix_value(r.word, r.prefix), r.value) << r.word;
}

TEST(PcmWord, PcmAloneOrOneOfFourRates)
{
    struct row {
        const char* word;
        std::optional<int32_t> rate;
    };
    // Only the exact suffixes 44, 88, 176 and 352 name a rate, each a multiple of 44100. Bare
    // "pcm" gives 0, while a leading zero, a sign, another number or upper case gives nothing.
    const row rows[] = {
        {"pcm", 0},          {"pcm44", 44100},     {"pcm88", 88200},     {"pcm176", 176400},
        {"pcm352", 352800},  {"pcm96", std::nullopt}, {"pcm352k", std::nullopt}, {"pcm044", std::nullopt},
        {"pcm+44", std::nullopt}, {"pcmx", std::nullopt}, {"pc", std::nullopt}, {"PCM", std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(pcm_word_rate(r.word), r.rate) << r.word;
}

TEST(CommandWords, ReadingRepeatsAndSplits)
{
    // A blank line repeats the last word and a line splits at spaces, with leading spaces skipped.
    // The opening blank line, with no last word yet, yields "0"; later blank lines repeat "4" and
    // "lp2".
    std::istringstream in("\n3 4\n\nlp2\n\n  z\n");
    std::string last, word;
    std::vector<std::string> words;
    while (read_command_word(in, last, word))
        words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::string>{"0", "3", "4", "4", "lp2", "lp2", "z"}));
}
