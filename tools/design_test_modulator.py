#!/usr/bin/python3
"""Designs the seventh-order sigma-delta modulator of the converter tests.

Prints the coefficient arrays of the `seventh_order_design`s in
tests/support/sigma_delta_test_signal.cpp, one for each DSD rate. Run from
the repository root:
    /usr/bin/python3 tools/design_test_modulator.py 64    (or 128, 256)

A quality comparison of DSD to PCM converters is only as good as the test
signal: whatever noise the modulator itself leaves in 20 Hz..20 kHz shows in
every converter's output alike. The noise transfer function NTF = B/A has
its seven zeros on the unit circle at the roots of the Legendre polynomial
P7 scaled to 0..20 kHz at 64 x 44.1 kHz (the placement that minimises the
in-band noise power), and the poles of a seventh-order Butterworth high-pass
whose cut-off is found by bisection so that the largest gain of the NTF is
1.4. (A peak gain of 1.5, Lee's rule, is stable up to only about -6 dBFS at
this order; 1.4 leaves room up to -4.4 dBFS.)

Each DSD rate has its own design with the zeros over 0..20 kHz at that
rate: the in-band noise then falls by about 45 dB (2 x 7 + 1 times 3 dB)
for each doubling of the rate, which leaves the test signal far cleaner than
any converter it measures at DSD128 and DSD256.
"""
import sys

import numpy as np
from numpy.polynomial import legendre
from scipy import signal

ORDER = 7
BAND_HZ = 20000.0
PEAK_GAIN = 1.4


def ntf(rate_hz):
    roots = legendre.legroots([0] * ORDER + [1])
    zeros = np.exp(1j * roots * 2 * np.pi * BAND_HZ / rate_hz)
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
    multiple = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    b, a, peak = ntf(multiple * 44100.0)
    print('    // DSD%d, NTF peak gain %.6f' % (multiple, peak))
    print('    static constexpr double a[%d] = {%s};' % (ORDER + 1, ', '.join(repr(float(x)) for x in a)))
    print('    static constexpr double b[%d] = {%s};' % (ORDER + 1, ', '.join(repr(float(x)) for x in b)))


if __name__ == '__main__':
    main()
