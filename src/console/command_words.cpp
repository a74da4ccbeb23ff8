#include "console/command_words.hpp"

#include <limits>

#include "core/number_text.hpp"

namespace {

bool all_digits(const std::string& s)
{
    return s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int prefix_value(const std::string& word, size_t prefix_length)
{
    if (word.size() <= prefix_length)
        return 0;
    const int64_t v = leading_number(word.c_str() + prefix_length);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

seek_word_t parse_seek_word(const std::string& word)
{
    seek_word_t result;
    if (word.empty())
        return result;
    std::string rest = word;
    if (rest[0] == '+' || rest[0] == '-') {
        result.direction = rest[0] == '+' ? 1 : -1;
        rest.erase(0, 1);
    }
    size_t split = rest.find('.');
    if (split == std::string::npos)
        split = rest.find(':');
    if (split != std::string::npos) {
        const int64_t minutes = leading_number(rest.substr(0, split).c_str());
        const int64_t seconds = leading_number(rest.c_str() + split + 1);
        result.value_s = minutes * 60 + seconds;
    } else {
        if (!all_digits(rest))
            return result;
        result.value_s = leading_number(rest.c_str());
    }
    result.valid = true;
    return result;
}

int64_t seek_target_s(const seek_word_t& word, uint32_t elapsed_ms)
{
    const int64_t elapsed_s = elapsed_ms / 1000u;
    if (word.direction > 0)
        return word.value_s + elapsed_s;
    if (word.direction < 0)
        return elapsed_s - word.value_s;
    return word.value_s;
}

int cue_jump_track(const std::string& word, int current_track)
{
    if (word.size() >= 2 && word[1] == '+')
        return current_track + 1;
    if (word.size() >= 2 && word[1] == '-')
        return current_track - 1;
    const int64_t n = word.size() >= 2 ? leading_number(word.c_str() + 1) : 0;
    return n > std::numeric_limits<int>::max() || n < 0 ? 0 : int(n);
}

entry_word_t parse_entry_word(const std::string& word)
{
    entry_word_t result;
    std::string number = word;
    if (const size_t dot = word.find('.'); dot != std::string::npos) {
        const int64_t t = leading_number(word.c_str() + dot + 1);
        result.track = t > std::numeric_limits<int>::max() || t < 0 ? 0 : long(t);
        number.erase(dot);
    }
    if (!all_digits(number))
        return result;
    uint64_t n = 0;
    for (const char c : number) {
        const uint64_t digit = uint64_t(c - '0');
        n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                      : n * 10 + digit;
    }
    result.entry = n;
    result.valid = true;
    return result;
}
