#!/usr/bin/python3
"""Designs the seventh-order sigma-delta modulator of the converter tests.

Prints the coefficient arrays of `seventh_order_design` in
tests/support/sigma_delta_test_signal.cpp. Run from the repository root:
    /usr/bin/python3 tools/design_test_modulator.py

A quality comparison of DSD to PCM converters is only as good as the test
signal: whatever noise the modulator itself leaves in 20 Hz..20 kHz shows in
every converter's output alike. The noise transfer function NTF = B/A has
its seven zeros on the unit circle at the roots of the Legendre polynomial
P7 scaled to 0..20 kHz at 64 x 44.1 kHz (the placement that minimises the
in-band noise power), and the poles of a seventh-order Butterworth high-pass
whose cut-off is found by bisection so that the largest gain of the NTF is
1.4. (A peak gain of 1.5, Lee's rule, is stable up to only about -6 dBFS at
this order; 1.4 leaves room up to -4.4 dBFS.)

The same coefficients serve the higher DSD rates, where they spread the
zeros over a band two or four times as wide, which still leaves the 20 kHz
band quieter than at DSD64.
"""
import numpy as np
from numpy.polynomial import legendre
from scipy import signal

ORDER = 7
BAND_HZ = 20000.0
RATE_HZ = 64 * 44100.0
PEAK_GAIN = 1.4


def ntf():
    roots = legendre.legroots([0] * ORDER + [1])
    zeros = np.exp(1j * roots * 2 * np.pi * BAND_HZ / RATE_HZ)
    b = np.real(np.poly(zeros))

    def design(cutoff):
        _, a = signal.butter(ORDER, cutoff, 'high')
        _, h = signal.freqz(b, a, worN=1 << 14)
        return np.max(np.abs(h)), a

    low, high = 1e-4, 0.999
    for _ in range(100):
        middle = (low + high) / 2
        peak, _ = design(middle)
        if peak > PEAK_GAIN:
            high = middle
        else:
            low = middle
    peak, a = design(low)
    return b, a, peak


def main():
    b, a, peak = ntf()
    print('    // NTF peak gain %.6f' % peak)
    print('    static constexpr double a[%d] = {%s};' % (ORDER + 1, ', '.join(repr(float(x)) for x in a)))
    print('    static constexpr double b[%d] = {%s};' % (ORDER + 1, ', '.join(repr(float(x)) for x in b)))


if __name__ == '__main__':
    main()
