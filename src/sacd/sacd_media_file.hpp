#pragma once
// A local file as the medium DSD readers read from, through a window read
// ahead of the readers.
#include <cstdint>
#include <vector>

#include "core/owned_fd.hpp"
#include "core/relaxed.hpp"
#include "sacd/sacd_media.hpp"

// A plain local file. The position is counted here and every read is made
// at it (pread), so a seek costs nothing. Reads smaller than the window are
// served from a window of the file read ahead of them: the readers walk
// chunk headers 12 bytes at a time, and damaged or hostile data (a
// megabyte of zero-sized chunks) must cost a buffered scan per byte, not a
// system call per 12 bytes.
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

    // While `*stop` is set every read returns nothing, as at the end of the
    // file: every reader ends what it is doing (an open, a scan, a load) at
    // its next read. Null: never.
    void set_stop(const relaxed<uint8_t>* stop) { stop_ = stop; }

private:
    static constexpr int window_size = 65536;
    int read_through_window(uint8_t* out, int count);

    owned_fd fd_;
    char path_[512];
    int64_t file_size_ = 0;
    int32_t modified_ = 0;
    int64_t position_ = 0;
    const relaxed<uint8_t>* stop_ = nullptr;
    std::vector<uint8_t> window_;
    int64_t window_start_ = 0;
    int window_length_ = 0;
};
