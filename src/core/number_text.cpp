// Numbers from typed words and text files, held within bounds.
#include "core/number_text.hpp"

#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t number_bound = int64_t(1) << 40;

}  // namespace

int64_t leading_number(const char* text)
{
    const long v = std::strtol(text, nullptr, 10);
    return v > number_bound ? number_bound : v < -number_bound ? -number_bound : v;
}

std::optional<int64_t> whole_number(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Saturates at the bound: the digits go on being checked, the value
        // stops growing (bound * 10 + 9 still fits in 64 bits).
        v = v >= number_bound ? number_bound : v * 10 + (c - '0');
    }
    if (v > number_bound)
        v = number_bound;
    return negative ? -v : v;
}

int32_t saturate_int32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}
