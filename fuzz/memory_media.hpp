#pragma once
// A medium over bytes in memory, so that the readers can be fuzzed without
// touching the file system. Positions beyond the end read nothing.
#include <algorithm>
#include <cstring>

#include "sacd/sacd_media.hpp"
#include "sacd/sacd_reader.hpp"

class memory_media_t : public sacd_media_t {
public:
    memory_media_t(const uint8_t* data, size_t size) : data_(data), size_(int64_t(size)) {}
    bool can_seek() override { return true; }
    bool seek(int64_t offset, int whence) override {
        position_ = whence == 0 ? offset : whence == 1 ? position_ + offset : size_ + offset;
        return true;
    }
    int64_t get_position() override { return position_; }
    int64_t get_size() override { return size_; }
    int read(void* buffer, int count) override {
        if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
        const int n = int(std::min<int64_t>(count, size_ - position_));
        std::memcpy(buffer, data_ + position_, size_t(n));
        position_ += n;
        return n;
    }
    int64_t skip(int64_t count) override {
        position_ += count;
        return count;
    }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// Drives a reader the way the adapter does: open, describe every track,
// select, read frames at a capacity taken from the input, seek, read again.
template <class make_reader_t>
void exercise_reader(make_reader_t make, const uint8_t* data, size_t size) {
    memory_media_t media(data, size);
    sacd_reader_t* reader = make();
    if (reader->open(&media, 2)) {
        const int tracks = std::min(reader->get_track_count(0), 64);
        for (int k = 0; k < tracks; ++k) {
            track_info_t info{};
            reader->get_track_info(unsigned(k), &info);
            reader->get_track_duration(unsigned(k));
        }
        const int channels = std::max(reader->get_channels(), 1);
        const uint32_t capacity = uint32_t(size > 0 ? data[size - 1] : 1) * 37u * uint32_t(channels) + 1;
        uint8_t* buffer = new uint8_t[capacity];
        for (int pass = 0; pass < 2; ++pass) {
            reader->select_track(unsigned(pass), 1, 0);
            for (int i = 0; i < 64; ++i) {
                uint32_t got = capacity;
                int type = 0;
                if (!reader->read_frame(buffer, &got, &type)) break;
                if (got > capacity) __builtin_trap();
            }
            // Far past any end, and into the data (the byte frame of 0.37 s
            // at DSD64).
            reader->seek(pass ? int64_t(1) << 62 : 130536);
        }
        delete[] buffer;
    }
    delete reader;
}
