// The forms of the words typed at the console, parsed apart from their
// effects.
#include "console/command_words.hpp"

#include <limits>

#include "core/number_text.hpp"

namespace {

// An empty string counts as all digits, so a caller that needs at least one digit tests for
// emptiness first, as parse_entry_word does for both of its parts.
bool all_digits(const std::string& s)
{
    return s.find_first_not_of("0123456789") == std::string::npos;
}

// The value of a run of decimal digits, saturating: a huge number is simply
// out of every range.
uint64_t saturating_digits(const std::string& digits)
{
    // The check before each step asks whether n * 10 + digit would pass the maximum. Once n is at
    // the maximum it stays there, because the maximum is always greater than (maximum - digit) /
    // 10.
    uint64_t n = 0;
    for (const char c : digits) {
        const uint64_t digit = uint64_t(c - '0');
        n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                      : n * 10 + digit;
    }
    return n;
}

}  // namespace

std::optional<int> prefix_value(const std::string& word, size_t prefix_length)
{
    // A word no longer than its prefix has no number: "pf" with a prefix length of 2 gives
    // nothing.
    if (word.size() <= prefix_length)
        return std::nullopt;
    const std::optional<int64_t> v = whole_number(std::string_view(word).substr(prefix_length));
    if (!v)
        return std::nullopt;
    // The value is clamped, not wrapped, so "pr99999999999" becomes INT_MAX and any later range
    // check still sees it as too big.
    if (*v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (*v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(*v);
}

// Matching is exact and case-sensitive, so "PCM44" and "pcm44x" give nothing.
std::optional<int32_t> pcm_word_rate(const std::string& word)
{
    static const struct {
        const char* word;
        int32_t rate;
    } forms[] = {{"pcm", 0}, {"pcm44", 44100}, {"pcm88", 88200}, {"pcm176", 176400}, {"pcm352", 352800}};
    for (const auto& f : forms)
        if (word == f.word)
            return f.rate;
    return std::nullopt;
}

seek_word_t parse_seek_word(const std::string& word)
{
    seek_word_t result;
    if (word.empty())
        return result;
    std::string rest = word;
    // The sign is removed before the split is searched, so "-1:30" is a backward jump of 90
    // seconds.
    if (rest[0] == '+' || rest[0] == '-') {
        result.direction = rest[0] == '+' ? 1 : -1;
        rest.erase(0, 1);
    }
    // A "." is looked for first, and ":" only when there is none. The part after the split counts
    // as seconds, so "1.5" is one minute and five seconds (65 s), not one and a half minutes.
    size_t split = rest.find('.');
    if (split == std::string::npos)
        split = rest.find(':');
    if (split != std::string::npos) {
        const int64_t minutes = leading_number(rest.substr(0, split).c_str());
        const int64_t seconds = leading_number(rest.c_str() + split + 1);
        result.value_s = minutes * 60 + seconds;
    } else {
        // Without a split, any character other than a digit rejects the word. This is how a
        // mistyped command falls through run_transport_command without seeking.
        if (!all_digits(rest))
            return result;
        result.value_s = leading_number(rest.c_str());
    }
    result.valid = true;
    return result;
}

int64_t seek_target_s(const seek_word_t& word, uint32_t elapsed_ms)
{
    // Elapsed time is truncated to whole seconds: at 12 999 ms, "+10" targets 22 and "-30" targets
    // -18.
    const int64_t elapsed_s = elapsed_ms / 1000u;
    if (word.direction > 0)
        return word.value_s + elapsed_s;
    if (word.direction < 0)
        return elapsed_s - word.value_s;
    return word.value_s;
}

int cue_jump_track(const std::string& word, int current_track)
{
    // Only the second character is tested, so ".+x" still means the next track.
    if (word.size() >= 2 && word[1] == '+')
        return current_track + 1;
    if (word.size() >= 2 && word[1] == '-')
        return current_track - 1;
    const int64_t n = word.size() >= 2 ? leading_number(word.c_str() + 1) : 0;
    // A number that is negative or too big for an int gives 0. No track has that number, because
    // run_cue_jump accepts tracks from 1 up only.
    return n > std::numeric_limits<int>::max() || n < 0 ? 0 : int(n);
}

entry_word_t parse_entry_word(const std::string& word)
{
    entry_word_t result;
    std::string number = word;
    std::string track;
    // "3.2" splits into entry "3" and track "2". "3." is rejected for its empty track, and ".2" is
    // rejected for its empty entry.
    if (const size_t dot = word.find('.'); dot != std::string::npos) {
        track = word.substr(dot + 1);
        number.erase(dot);
        if (track.empty() || !all_digits(track))
            return result;
    }
    if (number.empty() || !all_digits(number))
        return result;
    result.entry = saturating_digits(number);
    const uint64_t t = track.empty() ? 0 : saturating_digits(track);
    // A track number that does not fit an int becomes 0, the same as giving no track, so
    // select_entry seeks to no cue track.
    result.track = t > uint64_t(std::numeric_limits<int>::max()) ? 0 : long(t);
    result.valid = true;
    return result;
}
