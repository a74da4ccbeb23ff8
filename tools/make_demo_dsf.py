#!/usr/bin/env python3
"""Writes a stereo DSF file (DSD64, 2.8224 MHz) holding a sine tone, for the
demo library of scripts/run.sh: no Debian tool writes DSF.

    make_demo_dsf.py OUT.dsf SECONDS FREQUENCY_HZ

The tone comes from a second-order sigma-delta modulator (two integrators,
one-bit quantiser; stable for inputs well below full scale, here -12 dB).
The frequency must divide 2,822,400 Hz into a whole number of samples that is
a multiple of 8, so that one period is whole bytes: the modulator runs over a
few periods to settle, and the last period is repeated for the whole length
(running the modulator for 30 s at 2.8 MHz in Python would take minutes).
Plain Python, no packages. Layout as in the DSF
file format specification (Sony, version 1.01): a "DSD " chunk, a "fmt "
chunk and a "data" chunk of 4096-byte blocks, one per channel in turn, bits
least significant first; the last block is padded with zero bytes.
"""
import math
import struct
import sys

RATE = 2822400
BLOCK = 4096
CHANNELS = 2


def one_period(frequency):
    """One period of the modulated tone as bytes, first sample in bit 0."""
    period = RATE // frequency
    if RATE % frequency or period % 8:
        sys.exit(f"{frequency} Hz: the period must be a whole number of bytes at {RATE} Hz")
    settle = 4
    i1 = i2 = 0.0
    y = -1.0
    out = bytearray(period // 8)
    for k in range(period * (settle + 1)):
        v = 0.25 * math.sin(2 * math.pi * (k % period) / period)
        i1 += v - y
        i2 += i1 - y
        y = 1.0 if i2 >= 0 else -1.0
        n = k - period * settle
        if n >= 0 and y > 0:
            out[n // 8] |= 1 << (n % 8)
    return bytes(out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    out, seconds, frequency = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    samples = int(seconds * RATE) // 8 * 8
    channel_bytes = samples // 8
    period = one_period(frequency)
    channel = (period * (channel_bytes // len(period) + 1))[:channel_bytes]
    blocks = -(-channel_bytes // BLOCK)
    channel += bytes(blocks * BLOCK - channel_bytes)

    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, CHANNELS, RATE, 1, samples, BLOCK, 0)
    data_size = blocks * BLOCK * CHANNELS
    data_chunk = struct.pack("<4sQ", b"data", 12 + data_size)
    total = 28 + len(fmt) + len(data_chunk) + data_size
    head = struct.pack("<4sQQQ", b"DSD ", 28, total, 0)
    with open(out, "wb") as f:
        f.write(head + fmt + data_chunk)
        # Block groups: block b of channel 0, then block b of channel 1.
        for b in range(blocks):
            block = channel[b * BLOCK:(b + 1) * BLOCK]
            f.write(block * CHANNELS)


if __name__ == "__main__":
    main()
