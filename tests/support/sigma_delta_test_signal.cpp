// Sine waves as 1-bit streams, for the DSD to PCM converters' tests.
#include "support/sigma_delta_test_signal.hpp"

#include <cmath>
#include <iterator>

namespace {

// The modulator's loop: next_bit(x) returns the quantised sample, +1 or -1.
struct second_order_loop {
    // i1 and i2 are the two integrators; y is the previous output bit, fed back into both of them
    // on the next call.
    double i1 = 0, i2 = 0, y = 0;
    double next_bit(double x)
    {
        // Each integrator subtracts the fed-back bit, the second one twice. From rest with x =
        // 0.5, the first call gives i1 = 0.5, i2 = 0.5 and y = +1. A second x = 0.5 gives i1 = 0,
        // i2 = -1.5 and y = -1.
        i1 += x - y;
        i2 += i1 - 2.0 * y;
        y = i2 >= 0.0 ? 1.0 : -1.0;
        return y;
    }
};

// Error feedback: y = x + NTF e with NTF = B/A, e the quantisation error.
// The quantiser input is v = x + r, r = ((B - A) / A) e, a strictly causal
// filter of past errors.
template <class Design>
struct error_feedback_loop {
    // The order is one less than the coefficient count: six entries of a give order 5, and eight
    // give order 7.
    static constexpr int order = int(std::size(Design::a)) - 1;
    // e[k] and r[k] hold the error and the filter output from k + 1 steps ago, as delay lines.
    double e[order] = {}, r[order] = {};
    double next_bit(double x)
    {
        // The difference equation r_n = sum (b_k - a_k) e_(n-k) - sum a_k r_(n-k) for k >= 1.
        // Since b[0] and a[0] are both 1, the term for the current error drops out, so rn depends
        // only on past errors.
        double rn = 0;
        for (int k = 0; k < order; ++k)
            rn += (Design::b[k + 1] - Design::a[k + 1]) * e[k] - Design::a[k + 1] * r[k];
        const double v = x + rn;
        const double y = v >= 0.0 ? 1.0 : -1.0;
        // The shift runs from the oldest slot down so that no entry is overwritten before it
        // moves. The oldest value falls off the end.
        for (int k = order - 1; k > 0; --k) {
            e[k] = e[k - 1];
            r[k] = r[k - 1];
        }
        // This step's error and filter output become the newest history entries for the next call.
        e[0] = y - v;
        r[0] = rn;
        return y;
    }
};

// B = (1 - z^-1)^5; A from scipy.signal.butter(5, wc, 'high') with wc set so
// that 1 / b[0] = 1.5.
struct fifth_order_design {
    static constexpr double a[6] = {1.0, -4.192282151138504, 7.085791415708282, -6.029607383511102,
                                    2.5812079389633484, -0.4444444440120956};
    static constexpr double b[6] = {1.0, -5.0, 10.0, -10.0, 5.0, -1.0};
};

// From tools/design_test_modulator.py: zeros spread over 0..20 kHz at the
// design's DSD rate, peak NTF gain 1.4.
struct seventh_order_design {
    static constexpr double a[8] = {1.0, -6.326355889672996, 17.182337144650305, -25.96898397314373,
                                    23.586503729827484, -12.872972544902222, 3.9088605451232796,
                                    -0.5093877809452784};
    static constexpr double b[8] = {1.0, -6.996798099212845, 20.983993380935793, -34.96798964610776,
                                    34.96798964610775, -20.983993380935793, 6.996798099212845, -1.0};
};

struct seventh_order_design_dsd128 {
    static constexpr double a[8] = {1.0, -6.327552031689697, 17.18872325929525, -25.983221179924456,
                                    23.60346684813019, -12.884363428232273, 3.9129476416473112,
                                    -0.5099998928385113};
    static constexpr double b[8] = {1.0, -6.999199454751595, 20.995997454091093, -34.99199508850538,
                                    34.99199508850538, -20.995997454091093, 6.999199454751595, -1.0};
};

struct seventh_order_design_dsd256 {
    static constexpr double a[8] = {1.0, -6.3278510534967785, 17.190319930445405, -25.98678126197723,
                                    23.607709089049145, -12.887212475100169, 3.9139700111827915,
                                    -0.5101530273296744};
    static constexpr double b[8] = {1.0, -6.999799859309459, 20.99899930781856, -34.997998626908235,
                                    34.997998626908235, -20.99899930781856, 6.999799859309459, -1.0};
};

// The sine is sampled once per bit. t counts bits across bytes so the phase runs on without a jump
// at byte boundaries.
template <class Loop>
std::vector<uint8_t> modulate(double dsd_rate, double frequency, double amplitude, size_t bytes)
{
    std::vector<uint8_t> out(bytes, 0);
    // The phase advance per bit. For example, 1 kHz at 64 x 44100 = 2822400 Hz gives about
    // 0.002226 rad per bit.
    const double step = 2.0 * M_PI * frequency / dsd_rate;
    Loop loop;
    size_t t = 0;
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t v = 0;
        // Bits are filled from 7 down, so the earliest bit is the most significant. A +1 output
        // sets the bit and -1 leaves it clear.
        for (int bit = 7; bit >= 0; --bit, ++t)
            if (loop.next_bit(amplitude * std::sin(step * double(t))) > 0)
                v = uint8_t(v | (1u << bit));
        out[i] = v;
    }
    return out;
}

}  // namespace

std::vector<uint8_t> sigma_delta_tone(double dsd_rate, double frequency, double amplitude, size_t bytes, int order)
{
    // The rate-specific order-7 designs are chosen only on exact equality with 128 or 256 x 44100.
    // Any other rate with order 7 gets the plain seventh-order design. Every order other than 5 or
    // 7 falls through to the second-order loop.
    if (order == 7 && dsd_rate == 128 * 44100.0)
        return modulate<error_feedback_loop<seventh_order_design_dsd128>>(dsd_rate, frequency, amplitude, bytes);
    if (order == 7 && dsd_rate == 256 * 44100.0)
        return modulate<error_feedback_loop<seventh_order_design_dsd256>>(dsd_rate, frequency, amplitude, bytes);
    if (order == 7)
        return modulate<error_feedback_loop<seventh_order_design>>(dsd_rate, frequency, amplitude, bytes);
    if (order == 5)
        return modulate<error_feedback_loop<fifth_order_design>>(dsd_rate, frequency, amplitude, bytes);
    return modulate<second_order_loop>(dsd_rate, frequency, amplitude, bytes);
}

// reverse_bits is defined once, in dsd_writers.cpp.

std::vector<uint8_t> time_reversed(const std::vector<uint8_t>& dsd)
{
    // Reversing the bytes alone would leave each byte's bits in forward order. Reversing the bits
    // within each byte makes the whole bit stream run backwards.
    std::vector<uint8_t> r(dsd.rbegin(), dsd.rend());
    for (auto& v : r)
        v = reverse_bits(v);
    return r;
}

std::vector<uint8_t> interleave_bytes(const std::vector<std::vector<uint8_t>>& channels)
{
    // The length comes from the first channel, and every channel must hold at least that many
    // bytes. For example, {1,2} and {3,4} give 1,3,2,4. No channels gives an empty result.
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
        // A Hann window, zero at k = 0 and peaking at 1 at k = n/2.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(n));
        const double ph = 2.0 * M_PI * frequency * double(k) / rate;
        re += w * s[k] * std::cos(ph);
        im += w * s[k] * std::sin(ph);
        wsum += w;
    }
    // Dividing twice the correlation by the window sum scales the result so that a cosine of
    // amplitude A gives a close to A.
    return {2.0 * re / wsum, 2.0 * im / wsum};
}

}  // namespace

double tone_amplitude(const double* samples, size_t count, double rate, double frequency)
{
    const fit f = fit_tone(samples, count, rate, frequency);
    // hypot merges the cosine and sine parts, so the result does not depend on the tone's phase.
    return std::hypot(f.a, f.b);
}
