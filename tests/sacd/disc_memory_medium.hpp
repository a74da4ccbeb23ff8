#pragma once
// A medium over bytes in memory, counting its position like the file medium
// does; used to read images and files built at test time. It may stand for
// a larger sparse file: zeros from the end of the bytes to `size`. It counts
// its reads and the bytes they asked for.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sacd/sacd_media.hpp"

class disc_memory_medium_t : public sacd_media_t {
public:
    explicit disc_memory_medium_t(std::vector<uint8_t> bytes, int64_t size = -1)
        : bytes_(std::move(bytes)), size_(size < 0 ? int64_t(bytes_.size()) : size)
    {
    }

    bool open(const char*) override { return true; }
    bool close() override { return true; }
    bool can_seek() override { return true; }
    bool seek(int64_t offset, int whence) override
    {
        position_ = whence == 1 ? position_ + offset : offset;
        return true;
    }
    int64_t get_position() override { return position_; }
    int64_t get_size() override { return size_; }
    int read(void* buffer, int count) override
    {
        ++reads_;
        if (count <= 0 || position_ < 0 || position_ >= size_)
            return 0;
        bytes_asked_ += count;
        const int n = int(std::min<int64_t>(count, size_ - position_));
        const int64_t held = std::clamp<int64_t>(int64_t(bytes_.size()) - position_, 0, n);
        if (held > 0)
            std::memcpy(buffer, bytes_.data() + position_, size_t(held));
        std::memset(static_cast<uint8_t*>(buffer) + held, 0, size_t(n - held));
        position_ += n;
        return n;
    }
    int64_t skip(int64_t count) override
    {
        position_ += count;
        return count;
    }

    int reads() const { return reads_; }
    int64_t bytes_asked() const { return bytes_asked_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t size_;
    int64_t position_ = 0;
    int reads_ = 0;
    int64_t bytes_asked_ = 0;
};
