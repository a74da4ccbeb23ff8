#pragma once
// A medium over bytes in memory, counting its position like the file medium
// does; used to read images built at test time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sacd/sacd_media.hpp"

class disc_memory_medium_t : public sacd_media_t {
public:
    explicit disc_memory_medium_t(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool open(const char*) override { return true; }
    bool close() override { return true; }
    bool can_seek() override { return true; }
    bool seek(int64_t offset, int whence) override
    {
        position_ = whence == 1 ? position_ + offset : offset;
        return true;
    }
    int64_t get_position() override { return position_; }
    int64_t get_size() override { return int64_t(bytes_.size()); }
    int read(void* buffer, int count) override
    {
        ++reads_;
        if (count <= 0 || position_ < 0 || position_ >= int64_t(bytes_.size()))
            return 0;
        const int n = int(std::min<int64_t>(count, int64_t(bytes_.size()) - position_));
        std::memcpy(buffer, bytes_.data() + position_, size_t(n));
        position_ += n;
        return n;
    }
    int64_t skip(int64_t count) override
    {
        position_ += count;
        return count;
    }

    int reads() const { return reads_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int reads_ = 0;
};
