#pragma once
// The frames last sent to the device, kept so that what the device gives
// back unplayed (a pause takes its queue back, a commit meets an underrun)
// is sent again as it was rather than made again. Made again, it could not
// be had at all where it is the end of the file before a gapless join (that
// input is closed), nor from a live stream; and a lossy decoder sent back to
// a frame need not land on the same sample.
//
// The ring is as long as the device's buffer: the device never holds more,
// so it never gives back more. Frames are kept in the device's format, as
// sent; DoP frames sent again take the markers running at that moment
// (export_stage::restamp).
#include <cstddef>
#include <cstdint>
#include <memory>

class export_stage;

class replay_ring {
public:
    // A device buffer of seconds at a high rate and many channels is kept
    // in part only: what the device holds beyond plays out at a pause.
    static constexpr size_t most_bytes = size_t(16) << 20;

    // Room for `frames` frames of `frame_bytes` (at most most_bytes);
    // allocates, so never in an output cycle. Without the memory the ring
    // keeps nothing, and nothing is given back.
    void reserve(uint64_t frames, int frame_bytes);

    // Frames at the end of the device's queue that the ring holds: what it
    // can give back.
    int64_t returnable() const { return run_; }
    // Frames to send again before anything new.
    int64_t pending() const { return replay_; }

    // Frames sent for the first time.
    void keep(const uint8_t* frames, size_t count);
    // Frames sent that are not kept (a pause's or a settle's silence): what
    // the device holds before them cannot be given back past them.
    void broken() { run_ = 0; }
    // The device gave back its last `count` frames, all returnable.
    void give_back(int64_t count);
    // A seek: nothing sent before it is sent again.
    void forget() { run_ = replay_ = 0; }

    // Copies up to `count` pending frames to `dst`, under the export stage's
    // running DoP markers, and counts them sent; the frames copied.
    size_t resend_into(uint8_t* dst, size_t count, export_stage& exporter);
    // The first pending frames, contiguous in the ring and under the running
    // markers, for a write straight from the ring: their address and count
    // (at most `count`). Counted sent only by sent().
    const uint8_t* next_pending(size_t& count, export_stage& exporter);
    void sent(size_t count);

private:
    struct free_deleter {
        void operator()(uint8_t* p) const;
    };
    size_t first_pending() const { return (end_ + capacity_ - size_t(replay_)) % capacity_; }

    std::unique_ptr<uint8_t[], free_deleter> frames_;
    size_t capacity_ = 0;  // frames
    size_t frame_bytes_ = 0;
    size_t end_ = 0;       // where the next frame kept goes
    int64_t run_ = 0;
    int64_t replay_ = 0;
};
