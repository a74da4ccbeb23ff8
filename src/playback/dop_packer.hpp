#pragma once
// DSD over PCM (DoP, open standard version 1.1): each PCM sample carries 16
// DSD bits of one channel, the earlier byte above the later one, under a
// marker byte that alternates 0x05 / 0xFA from one sample frame to the next.
// A DAC recognises DoP by that alternation: a repeated marker, or frames
// without one, make it leave DSD mode (a mute or a click). So the phase
// belongs to the device, not to a file: one packer serves a device set-up
// from its first frame to its last, across reads, files, seeks and pauses.
#include <cstdint>

#include "playback/output_formats.hpp"

class dop_packer {
public:
    static constexpr uint8_t marker_first = 0x05;
    static constexpr uint8_t marker_second = 0xFA;

    // A new device set-up starts the alternation again.
    void restart() { marker_ = marker_first; }

    // One sample frame from two DSD bytes per channel, interleaved by channel
    // (`earlier[c]`, `later[c]`), into `channels` samples of the PCM format
    // of `row`: the 24-bit DoP word at the top of its significant bits (an
    // S32_LE sample has a zero low byte), in its container and byte order.
    void pack_frame(const uint8_t* earlier, const uint8_t* later, int channels, const output_format_row& row,
                    uint8_t* out);

    // `frames` frames of DoP silence: DSD's idle pattern 0x69 under the
    // running markers, so a pause keeps the DAC in DSD mode.
    void idle(int frames, int channels, const output_format_row& row, uint8_t* out);

    // `frames` frames packed before, and kept as they were sent, to be sent
    // again: their markers rewritten to run on from the frame sent last.
    void restamp(int frames, int channels, const output_format_row& row, uint8_t* data);

    // `frames` frames packed but never sent (the device took them back):
    // the next frame sent carries the marker the first of them had.
    void take_back(uint64_t frames)
    {
        if (frames % 2 != 0)
            marker_ = marker_ == marker_first ? marker_second : marker_first;
    }

    uint8_t next_marker() const { return marker_; }

private:
    uint8_t marker_ = marker_first;
};
