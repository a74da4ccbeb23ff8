// SINAD and SNR of a converted sine in the audio band.
#include "support/tone_quality.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Every twiddle computed directly: a running product would gather
    // rounding error across a 2^22-point transform.
    std::vector<std::complex<double>> twiddle(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2 * M_PI * double(k) / double(n));
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t stride = n / len;
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * twiddle[k * stride];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct tone_fit {
    double a = 0, b = 0, dc = 0;  // cosine, sine, constant
};

// Least squares of y ~ a cos + b sin + c over n samples (normal equations).
tone_fit fit(const std::vector<double>& x, size_t start, size_t n, double rate, double frequency)
{
    double m[3][4] = {};
    for (size_t k = 0; k < n; ++k) {
        const double ph = 2 * M_PI * frequency * double(k) / rate;
        const double basis[3] = {std::cos(ph), std::sin(ph), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
            m[i][3] += basis[i] * x[start + k];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r)
            if (r != i) {
                const double f = m[r][i] / m[i][i];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[i][c];
            }
    return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

}  // namespace

tone_quality measure_tone(const std::vector<double>& x, size_t start, double rate, double frequency, double top,
                          size_t n)
{
    tone_quality q;
    if (x.size() < start + n)
        return q;
    const tone_fit t = fit(x, start, n, rate, frequency);
    std::vector<std::complex<double>> z(n);
    double wsq = 0;
    const double beta = 24, i0_beta = std::cyl_bessel_i(0.0, beta);
    for (size_t k = 0; k < n; ++k) {
        const double ph = 2 * M_PI * frequency * double(k) / rate;
        const double u = 2.0 * double(k) / double(n - 1) - 1.0;
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - u * u))) / i0_beta;
        z[k] = w * (x[start + k] - t.a * std::cos(ph) - t.b * std::sin(ph) - t.dc);
        wsq += w * w;
    }
    fft(z);
    double all = 0, harmonics = 0;
    size_t bins = 0, harmonic_bins = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double f = double(k) * rate / double(n);
        if (f < 20 || f > top || std::fabs(f - frequency) < 20)
            continue;
        const double p = std::norm(z[k]);
        all += p;
        ++bins;
        const double nearest = std::round(f / frequency) * frequency;
        if (nearest >= 2 * frequency && std::fabs(f - nearest) < 20) {
            harmonics += p;
            ++harmonic_bins;
        }
    }
    // One-sided band power of the rest against the tone's power (a^2+b^2)/2.
    // The noise under the harmonics' bins is taken as the noise elsewhere,
    // so that for a tone without harmonics SNR and SINAD agree.
    const double scale = 2 / (double(n) * wsq), tone = (t.a * t.a + t.b * t.b) / 2;
    const double noise = (all - harmonics) * double(bins) / double(std::max<size_t>(bins - harmonic_bins, 1));
    q.sinad_db = -10 * std::log10(all * scale / tone);
    q.snr_db = -10 * std::log10(noise * scale / tone);
    q.measured = true;
    return q;
}

tone_quality measure_bitstream(const std::vector<uint8_t>& dsd, double rate, double frequency)
{
    const size_t n = size_t(1) << 22, start = size_t(rate / 2);
    if (dsd.size() * 8 < start + n)
        return {};
    std::vector<double> x(start + n);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (dsd[i / 8] >> (7 - i % 8)) & 1 ? 1.0 : -1.0;
    return measure_tone(x, start, rate, frequency, 20000, n);
}
