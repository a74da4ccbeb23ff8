#pragma once
// Products of counts that come from files: a header's claim may be anything,
// and a product of two claims must not overflow (undefined behaviour) into a
// small or negative total. Held at the limit instead, such a total is
// refused as too large by whatever it sizes.
#include <cstdint>
#include <limits>

// a x b, or the int64_t limit of the product's sign when it does not fit.
inline int64_t saturating_product(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A count made from a double (a time by a rate), held to [0, limit] before
// it becomes an integer: NaN, a negative or a far value never converts out
// of range.
inline int64_t count_within(double value, int64_t limit)
{
    if (!(value > 0))
        return 0;
    return value >= double(limit) ? limit : int64_t(value);
}
