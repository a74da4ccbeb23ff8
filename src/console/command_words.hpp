#pragma once
// Pure parsing of the words typed at the console, kept apart from their
// effects so that the forms can be checked on their own.
#include <cstdint>
#include <optional>
#include <string>

// A seek word: [+|-] then seconds, or minutes and seconds split at "." or
// else ":".
struct seek_word_t {
    bool valid = false;
    int direction = 0;  // 0 absolute, +1 forward, -1 backward
    int64_t value_s = 0;
};
seek_word_t parse_seek_word(const std::string& word);

// Target in whole seconds of a parsed seek word, relative jumps counted from
// the elapsed time (whole seconds, truncated). May be negative or past the
// end: the range check is the caller's.
int64_t seek_target_s(const seek_word_t& word, uint32_t elapsed_ms);

// Track named by a cue jump word ".N", ".+" or ".-" (only the character
// after the dot tells the relative forms).
int cue_jump_track(const std::string& word, int current_track);

// An entry choice "N" or "N.T": N and T are each one or more decimal digits,
// and nothing else is in the word.
struct entry_word_t {
    bool valid = false;
    uint64_t entry = 0;  // saturates, so a huge number is simply out of range
    long track = 0;      // 0 when there is no ".T"
};
entry_word_t parse_entry_word(const std::string& word);

// The number behind a settings prefix, clamped into an int: the rest of the
// word must be a whole number (sign, digits, nothing else; see
// core/number_text.hpp), else there is none, so a typo never reads as 0.
std::optional<int> prefix_value(const std::string& word, size_t prefix_length);

// The DSD conversion words: "pcm" alone gives 0 (the rate stays), "pcm44",
// "pcm88", "pcm176" and "pcm352" give the rate in Hz; any other word nothing.
std::optional<int32_t> pcm_word_rate(const std::string& word);
