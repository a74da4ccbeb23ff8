#!/usr/bin/python3
"""Designs the integer FIR tables of the DSD to PCM converters.

Writes src/dsd/dsd_filters.cpp (or the path given). Run from the repository root:
    /usr/bin/python3 tools/design_dsd_filters.py

All filters are linear phase (symmetric). Frequencies are fractions of the
filter's own input rate (0.5 is its Nyquist frequency).

The first-stage filters (fir80, fir641) run at the DSD rate, where a
sigma-delta modulator puts nearly all of its noise; whatever of that noise
the stopband lets through folds into the audio band when the stage
decimates. They are therefore Parks-McClellan (equiripple) designs:
passband from 0 to the stated edge, stopband from an edge found by bisection
so that the -3 dB point lands on the wanted frequency.

Only the bands around the multiples k/D of the rate, D the decimation, fold
onto the audio band (0 to 22.05 kHz at the lowest rate, DSD64), so those
bands get a much heavier weight than the rest of the stopband, which only has
to stay below -60 dB. fir80 always decimates by 8. fir641
decimates by 8, 16, 32 or 64; the fold bands of 32 include those of 8 and
16, and at 64 (ratios 128 to 512) the first fold band lies in the transition
band anyway, so fir641 is weighted for 32. For each filter the weights are the strongest of a
few candidates that still meets the -3 dB point (within 0.1 %), a passband
flat within 0.05 dB and the stated stopband edge.

The half-band filter hb151 is a Kaiser-windowed sinc with its cut-off at
exactly 0.25, which makes every second coefficient zero; the Kaiser beta sets
the steepness.

hb39 and hb151_high are equiripple half-band filters (Vaidyanathan and
Nguyen: a filter g of (L+1)/2 taps is designed with its passband from 0 to
twice the wanted edge and a single stopband point at 0.5; the half-band
filter has g / 2 as its even taps and 1/2 at the centre). A half-band
filter's error at f in its stopband is g's passband error at 1 - 2f, so a
weight on part of g's passband deepens exactly that part of the stopband.
  hb39 decimates by 2 at four times the final rate or more: it must be flat
  up to 0.1175 of its input rate (the final passband, 0.47 of the final
  rate) and, where it folds a DSD modulator's near-full-scale noise onto 0
  to 20 kHz (from 0.5 - 20 kHz / 176.4 kHz = 0.387 up), reach some -175 dB:
  the quantisation of 2^31 is its floor.
  hb151_high is the final decimator of the chains that end at 88.2 kHz and
  above (ratios 8 to 32), where only 0.387 to 0.5 of its input folds onto 0
  to 20 kHz and the DSD noise there is large: it has the passband of hb151
  and its stopband weighted 10^5 from 0.387 up (about -166 dB there, -72 dB
  just past the transition, which folds onto 20 to 40 kHz).

The coefficients are then scaled to integers whose sum is exactly the scale
(unity gain at DC), the rounding remainder going to the centre taps so that
the filter stays symmetric.

"""
import os
import sys

import numpy as np
from scipy import signal

# name, taps, integer scale, passband edge, -3 dB frequency, latest stopband
# edge, decimation whose fold bands are weighted (0: one stopband weight)
FIRST_STAGES = [
    ("fir80", 80, 2 ** 28, 0.029, 0.049, 0.095, 8),
    ("fir641", 641, 2 ** 31, 0.0073, 0.0098, 0.0155, 32),
]
# Half-width of a fold band: 22.05 kHz at 64 x 44.1 kHz.
FOLD_HALF_WIDTH = 22050.0 / 2822400.0
# (fold band weight, rest of the stopband), strongest first.
WEIGHTS = [(30000, 100), (20000, 60), (15000, 45), (10000, 30), (3000, 10), (1000, 3), (300, 300), (250, 250), (200, 200), (100, 100)]
HB151_BETA = 9.0
# taps, passband edge, start of the weighted stopband, its weight
HB39 = (39, 0.1175, None, 1)
HB151_HIGH = (151, 0.235, 0.387, 1e5)


def response_db(h):
    w, H = signal.freqz(h, worN=1 << 16, fs=1.0)
    return w, 20 * np.log10(np.maximum(np.abs(H) / abs(np.sum(h)), 1e-15))


def minus3db_frequency(h):
    w, db = response_db(h)
    return w[int(np.argmax(db < -10 * np.log10(2)))]


def stop_bands(edge, decimation, fold_weight, rest_weight):
    """Stopband pieces from edge to 0.5 with their weights (all fold band for
    a filter whose fold bands cover the whole stopband)."""
    if decimation == 0:
        return [edge, 0.5], [fold_weight]
    bands, weights, cur = [], [], edge
    for k in range(1, decimation // 2 + 1):
        lo, hi = max(k / decimation - FOLD_HALF_WIDTH, cur), min(k / decimation + FOLD_HALF_WIDTH, 0.5)
        if lo > cur + 1e-5:
            bands += [cur, lo]
            weights.append(rest_weight)
            lo += 1e-5
        bands += [lo, hi]
        weights.append(fold_weight)
        cur = hi + 1e-5
    if cur < 0.5:
        bands += [cur, 0.5]
        weights.append(rest_weight)
    return bands, weights


def equiripple(taps, pass_edge, f3db, stop_edge, decimation, fold_weight, rest_weight):
    """Bisection on the stopband edge until the -3 dB point sits on f3db."""
    lo, hi = f3db, stop_edge
    h = None
    for _ in range(30):
        edge = (lo + hi) / 2
        bands, weights = stop_bands(edge, decimation, fold_weight, rest_weight)
        h = signal.remez(taps, [0, pass_edge] + bands, [1] + [0] * len(weights), weight=[1] + weights,
                         fs=1.0, maxiter=200)
        if minus3db_frequency(h) < f3db:
            lo = edge
        else:
            hi = edge
    return h


def first_stage(taps, pass_edge, f3db, stop_edge, decimation):
    for fold_weight, rest_weight in WEIGHTS:
        try:
            h = equiripple(taps, pass_edge, f3db, stop_edge, decimation, fold_weight, rest_weight)
        except ValueError:  # the exchange did not converge for these weights
            continue
        w, db = response_db(h)
        flat = np.max(np.abs(db[w <= pass_edge])) <= 0.05
        on_point = abs(minus3db_frequency(h) - f3db) <= f3db * 0.001
        if flat and on_point and np.max(db[w >= stop_edge]) < -60:
            print("%d taps: weights %d/%d, stopband %.1f dB" % (taps, fold_weight, rest_weight,
                                                              np.max(db[w >= stop_edge])), file=sys.stderr)
            return h
    raise RuntimeError("no design meets the constraints for %d taps" % taps)


def equiripple_halfband(taps, pass_edge, deep_from, weight):
    g_taps = (taps + 1) // 2
    if deep_from is None:
        g = signal.remez(g_taps, [0, 2 * pass_edge, 0.5, 0.5], [1, 0], fs=1.0, maxiter=1000)
    else:
        a = 1 - 2 * deep_from
        g = signal.remez(g_taps, [0, a, a + 1e-4, 2 * pass_edge, 0.5, 0.5], [1, 1, 0],
                         weight=[weight, 1, 1], fs=1.0, maxiter=1000)
    h = np.zeros(taps)
    h[0::2] = g / 2
    h[(taps - 1) // 2] = 0.5
    return h


def quantise(h, scale, halfband):
    q = np.round(h / np.sum(h) * scale).astype(np.int64)
    n = len(q)
    mid = n // 2
    if halfband:
        # The centre is exactly half the scale; the odd-offset taps carry the rest.
        q[mid] = scale // 2
        for k in range(n):
            if k != mid and (k - mid) % 2 == 0:
                q[k] = 0
    rest = scale - int(np.sum(q))
    if n % 2 == 1 and not halfband:
        q[mid] += rest
    else:
        # Symmetric pair next to the centre absorbs the (even) remainder.
        assert rest % 2 == 0
        a = mid - 1
        b = n - 1 - a
        q[a] += rest // 2
        q[b] += rest // 2
    assert int(np.sum(q)) == scale
    assert np.array_equal(q, q[::-1])
    return q


def emit_array(name, q):
    lines = ["const double %s[%d] = {" % (name, len(q))]
    row = []
    for v in q:
        row.append("%d" % v)
        if len(row) == 8:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "dsd", "dsd_filters.cpp")
    blocks = []
    for name, taps, scale, pass_edge, f3db, stop_edge, decimation in FIRST_STAGES:
        q = quantise(first_stage(taps, pass_edge, f3db, stop_edge, decimation), scale, halfband=False)
        blocks.append(emit_array(name, q))
    h = signal.firwin(151, 0.25, window=("kaiser", HB151_BETA), fs=1.0)
    blocks.append(emit_array("hb151", quantise(h, 2 ** 31, halfband=True)))
    blocks.append(emit_array("hb39", quantise(equiripple_halfband(*HB39), 2 ** 31, halfband=True)))
    blocks.append(emit_array("hb151_high", quantise(equiripple_halfband(*HB151_HIGH), 2 ** 31, halfband=True)))
    with open(out, "w") as f:
        f.write("// Generated by tools/design_dsd_filters.py; do not edit by hand.\n")
        f.write("#include \"dsd/dsd_filters.hpp\"\n\nnamespace dsd_filters {\n\n")
        f.write("\n\n".join(blocks))
        f.write("\n\n}  // namespace dsd_filters\n")
    print("wrote", out, file=sys.stderr)


if __name__ == "__main__":
    main()
