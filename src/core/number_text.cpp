#include "core/number_text.hpp"

#include <cstdlib>
#include <limits>

int64_t leading_number(const char* text)
{
    const long v = std::strtol(text, nullptr, 10);
    constexpr long bound = 1L << 40;
    return v > bound ? bound : v < -bound ? -bound : v;
}

int32_t saturate_int32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}
