#include "dsd/dsdpcm_filter_ctx.hpp"

#include "dsd/dsd_filters.hpp"

void dsdpcm_filter_ctx_t::free_byte_tables()
{
    fir80_table.reset();
    direct_table.reset();
}

void dsdpcm_filter_ctx_t::free_all()
{
    free_byte_tables();
    hb39_coefs.reset();
    hb151_coefs.reset();
    hb151_high_coefs.reset();
    hb151_up_coefs.reset();
}

std::unique_ptr<double[]> make_byte_table(const double* h, int taps, double scale)
{
    const int groups = (taps + 7) / 8;
    auto table = std::make_unique<double[]>(size_t(groups) * 256);
    for (int g = 0; g < groups; ++g) {
        for (int v = 0; v < 256; ++v) {
            double sum = 0.0;
            for (int j = 7; j >= 0; --j) {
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

std::unique_ptr<double[]> make_halfband_coefs(const double* h, int taps)
{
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
    for (int j = 0; j < even; ++j)
        sum += h[taps - 1 - 2 * j];
    auto coefs = std::make_unique<double[]>(size_t(even) + 1);
    for (int j = 0; j < even; ++j)
        coefs[size_t(j)] = h[taps - 1 - 2 * j] / sum;
    coefs[size_t(even)] = 0.0;
    return coefs;
}
