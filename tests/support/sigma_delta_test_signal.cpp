#include "support/sigma_delta_test_signal.hpp"

#include <cmath>

std::vector<uint8_t> sigma_delta_tone(double dsd_rate, double frequency, double amplitude, size_t bytes)
{
    std::vector<uint8_t> out(bytes, 0);
    const double step = 2.0 * M_PI * frequency / dsd_rate;
    double i1 = 0.0, i2 = 0.0, y = 0.0;
    size_t t = 0;
    for (size_t b = 0; b < bytes; ++b) {
        uint8_t v = 0;
        for (int bit = 7; bit >= 0; --bit, ++t) {
            const double x = amplitude * std::sin(step * double(t));
            i1 += x - y;
            i2 += i1 - 2.0 * y;
            y = i2 >= 0.0 ? 1.0 : -1.0;
            if (y > 0)
                v = uint8_t(v | (1u << bit));
        }
        out[b] = v;
    }
    return out;
}

std::vector<uint8_t> interleave_bytes(const std::vector<std::vector<uint8_t>>& channels)
{
    const size_t n = channels.empty() ? 0 : channels[0].size();
    std::vector<uint8_t> out(n * channels.size());
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t j = 0; j < n; ++j)
            out[j * channels.size() + c] = channels[c][j];
    return out;
}

namespace {

struct fit {
    double a = 0, b = 0;  // cosine and sine amplitudes
};

fit fit_tone(const double* s, size_t n, double rate, double frequency)
{
    double re = 0, im = 0, wsum = 0;
    for (size_t k = 0; k < n; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(n));
        const double ph = 2.0 * M_PI * frequency * double(k) / rate;
        re += w * s[k] * std::cos(ph);
        im += w * s[k] * std::sin(ph);
        wsum += w;
    }
    return {2.0 * re / wsum, 2.0 * im / wsum};
}

}  // namespace

double tone_amplitude(const double* samples, size_t count, double rate, double frequency)
{
    const fit f = fit_tone(samples, count, rate, frequency);
    return std::hypot(f.a, f.b);
}

double residual_rms(const double* samples, size_t count, double rate, double frequency)
{
    const fit f = fit_tone(samples, count, rate, frequency);
    double sum = 0;
    for (size_t k = 0; k < count; ++k) {
        const double ph = 2.0 * M_PI * frequency * double(k) / rate;
        const double r = samples[k] - f.a * std::cos(ph) - f.b * std::sin(ph);
        sum += r * r;
    }
    return std::sqrt(sum / double(count));
}
