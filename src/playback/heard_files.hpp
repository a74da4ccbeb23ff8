#pragma once
// The files whose frames the device holds, from the one the listener hears
// to the one being sent. After gapless joins a device buffer of seconds can
// hold the ends of several short files ahead of the ear: each is announced
// in its turn, when the ear meets its first frame, and the transport words
// count from it.
//
// Frames are counted on one axis, the frames of the file being sent from
// its start: the files before it start at negative frames, and the ear is
// the frame sent next less what the device holds.
#include <cstdint>

#include "playback/alsa_device.hpp"
#include "playback/stream_setup.hpp"

class heard_files {
public:
    // Files the device may hold at once. A longer run of files shorter than
    // a cycle has its earliest told ahead of the ear rather than not at all.
    static constexpr int capacity = 16;

    // A file whose frames go to the device next, starting at frame 0;
    // added before its output cycles start, which copy nothing.
    void add(file_announcement a);
    // A device set up anew holds no file before the next one.
    void clear() { head_ = count_ = 0; }
    // The file being sent ended after `frames` frames: the next one starts
    // there, so every file held moves back by as many.
    void next_file(int64_t frames);

    // Once per output cycle, the frame at the device's output: announces
    // every file the ear has reached, in order, then keeps the console's
    // clock on what is heard of the last one.
    void hear(int64_t frame, unsigned rate);
    // The ear while the device plays out after the last file sent, told
    // the frames it still holds.
    play_out_progress during_play_out(unsigned rate)
    {
        return [this, rate](snd_pcm_sframes_t queued) { hear(-int64_t(queued), rate); };
    }

    // See file_announcement::length_ms: of the file being sent.
    int64_t length_ms() const;

private:
    file_announcement& at(int k) { return slots_[(head_ + k) % capacity]; }
    const file_announcement& at(int k) const { return slots_[(head_ + k) % capacity]; }
    void drop_first();

    file_announcement slots_[capacity];
    int head_ = 0;
    int count_ = 0;
};
