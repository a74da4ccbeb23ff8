// The look-up tables the converters of one engine share, built on first use.
#include "dsd/dsdpcm_filter_ctx.hpp"

#include "dsd/dsd_filters.hpp"

void dsdpcm_filter_ctx_t::free_byte_tables()
{
    // Only the direct table carries the gain, so a gain change discards just this one and leaves
    // the gain-free tables to be reused.
    direct_table.reset();
}

void dsdpcm_filter_ctx_t::free_all()
{
    free_byte_tables();
    fir80_quads.reset();
    hb39_coefs.reset();
    hb151_coefs.reset();
    hb151_high_coefs.reset();
    hb151_up_coefs.reset();
    hb39_up_coefs.reset();
}

std::unique_ptr<double[]> make_byte_table(const double* h, int taps, double scale)
{
    // One group per 8 taps, rounded up: 641 taps give 81 groups, the last holding only h[0] on its
    // bit 7.
    const int groups = (taps + 7) / 8;
    auto table = std::make_unique<double[]>(size_t(groups) * 256);
    for (int g = 0; g < groups; ++g) {
        for (int v = 0; v < 256; ++v) {
            double sum = 0.0;
            for (int j = 7; j >= 0; --j) {
                // Bit 7 of group 0 meets h[taps-1], the oldest tap; k falls below 0 only in a
                // partial last group.
                const int k = taps - 1 - 8 * g - (7 - j);
                if (k < 0)
                    break;
                sum += ((v >> j) & 1) ? h[k] : -h[k];
            }
            table[size_t(g) * 256 + size_t(v)] = sum * scale;
        }
    }
    return table;
}

std::unique_ptr<int32_t[]> make_quad_table(const double* h, int taps)
{
    const int groups = (taps + 7) / 8;
    const auto table = make_byte_table(h, taps, 1.0);
    const int span = groups + 3;
    auto quads = std::make_unique<int32_t[]>(size_t(span) * quad_row_words);
    for (int j = 0; j < span; ++j)
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 4; ++i) {
                // Output k + i sees this byte as its group j - i; rows outside 0..groups-1 stay
                // zero.
                const int g = j - i;
                quads[size_t(j) * quad_row_words + size_t(v) * 4 + size_t(i)] =
                    g >= 0 && g < groups ? int32_t(table[size_t(g) * 256 + size_t(v)]) : 0;
            }
    return quads;
}

std::unique_ptr<double[]> make_halfband_coefs(const double* h, int taps)
{
    // For 39 taps: 20 even taps h[38], h[36], ..., h[0], then the centre h[19], 21 entries in all.
    const int even = (taps + 1) / 2;
    auto coefs = std::make_unique<double[]>(size_t(even) + 1);
    for (int j = 0; j < even; ++j)
        coefs[size_t(j)] = h[taps - 1 - 2 * j] * dsd_filters::scale31;
    coefs[size_t(even)] = h[(taps - 1) / 2] * dsd_filters::scale31;
    return coefs;
}

std::unique_ptr<double[]> make_interpolator_coefs(const double* h, int taps)
{
    const int even = (taps + 1) / 2;
    double sum = 0.0;
    // Dividing by this sum makes the even taps add up to 1, giving a constant input unit gain.
    for (int j = 0; j < even; ++j)
        sum += h[taps - 1 - 2 * j];
    auto coefs = std::make_unique<double[]>(size_t(even) + 1);
    for (int j = 0; j < even; ++j)
        coefs[size_t(j)] = h[taps - 1 - 2 * j] / sum;
    coefs[size_t(even)] = 0.0;
    return coefs;
}
