#pragma once
// The medium a DSD reader reads: bytes, positions and the file's size.
#include <cstdint>

struct media_file_info_t {
    int64_t size = 0;
    int32_t modified = 0;
};

// Byte access for the DSD readers, with 64-bit positions. The base answers
// "nothing" to everything; results never print and never throw.
class sacd_media_t {
public:
    virtual ~sacd_media_t() = default;
    virtual bool open(const char*) { return false; }
    virtual bool close() { return false; }
    virtual bool can_seek() { return false; }
    virtual bool seek(int64_t, int) { return false; }
    virtual int64_t get_position() { return 0; }
    virtual int64_t get_size() { return 0; }
    virtual media_file_info_t get_file_info() { return {}; }
    virtual int read(void*, int) { return 0; }
    virtual int64_t skip(int64_t) { return 0; }
};
