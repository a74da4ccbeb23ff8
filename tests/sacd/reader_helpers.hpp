#pragma once
// Opens a reader over a fixture written to a temporary file.
#include <memory>

#include "sacd/reader_factory.hpp"
#include "sacd/sacd_media_file.hpp"
#include "support/dsd_writers.hpp"
#include "support/temp_dir.hpp"

struct opened_reader {
    temp_dir dir;
    sacd_media_file_t media;
    std::unique_ptr<sacd_reader_t> reader;
    bool ok = false;

    opened_reader(sacd_reader_t* (*make)(), const bytes_t& file, const char* name = "f.bin") {
        write_file(dir / name, file);
        reader.reset(make());
        ok = media.open((dir / name).c_str()) && reader->open(&media, 2);
    }
    sacd_reader_t* operator->() { return reader.get(); }

    // Every frame until read_frame fails, at the given capacity.
    bytes_t read_all(uint32_t capacity, std::vector<uint32_t>* sizes = nullptr, int* last_type = nullptr) {
        bytes_t out;
        std::vector<uint8_t> buf(capacity);
        for (int guard = 0; guard < 1000000; ++guard) {
            uint32_t size = capacity;
            int type = 99;
            const bool got = reader->read_frame(buf.data(), &size, &type);
            if (last_type) *last_type = type;
            if (!got) break;
            if (sizes) sizes->push_back(size);
            out.insert(out.end(), buf.begin(), buf.begin() + size);
        }
        return out;
    }
};

inline track_info_t blank_info() {
    track_info_t t{};
    return t;
}
