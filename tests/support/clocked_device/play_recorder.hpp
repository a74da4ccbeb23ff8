#pragma once
// The device's ring buffer and its recording: frames enter the ring when the
// application commits them, and reach the recording file only when the
// hardware pointer has passed them, so dropped audio is never recorded.
// Each set-up starts a new file, named as ALSA's file plugin names them
// with truncation off: <prefix>, <prefix>.0001, <prefix>.0002, ...
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "unique_fd.hpp"

class play_recorder {
public:
    // An empty prefix keeps the ring but writes no files.
    explicit play_recorder(std::string prefix);

    // A ring of buffer_frames frames and a new file; 0 or -errno.
    int set_up(uint64_t buffer_frames, size_t frame_bytes);
    // Ends the set-up: its file is closed, the ring freed.
    void tear_down();
    // Base name of the current file ("" before the first set-up or with no
    // prefix).
    const std::string& file_name() const { return file_name_; }

    // Positions count frames since the stream was prepared.
    void restart();
    // Copies `count` frames committed at position `at` into the ring.
    void store(uint64_t at, const uint8_t* frames, uint64_t count);
    // Writes what the pointer has passed up to `played` to the file.
    void record_until(uint64_t played);
    // Frames written to the current file, over all the streams of the set-up.
    uint64_t file_frames() const { return file_frames_; }

private:
    void write_ring(uint64_t from, uint64_t count);

    std::string prefix_;
    std::string file_name_;
    unique_fd file_;
    std::unique_ptr<uint8_t[]> ring_;
    uint64_t ring_frames_ = 0;
    size_t frame_bytes_ = 0;
    uint64_t recorded_ = 0;
    uint64_t file_frames_ = 0;
};
