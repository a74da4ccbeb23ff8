#pragma once
// A local file as the medium DSD readers read from.
#include "core/owned_fd.hpp"
#include "sacd/sacd_media.hpp"

// A plain local file. The position is counted here rather than asked of the
// operating system, so every read, seek and skip must go through this object.
class sacd_media_file_t : public sacd_media_t {
public:
    sacd_media_file_t() { path_[0] = '\0'; }

    bool open(const char* path) override;
    bool close() override;
    bool can_seek() override { return true; }
    bool seek(int64_t offset, int whence) override;
    int64_t get_position() override { return position_; }
    int64_t get_size() override;
    media_file_info_t get_file_info() override;
    int read(void* buffer, int count) override;
    int64_t skip(int64_t count) override;

    const char* path() const { return path_; }

private:
    owned_fd fd_;
    char path_[512];
    int64_t file_size_ = 0;
    int32_t modified_ = 0;
    int64_t position_ = 0;
};
