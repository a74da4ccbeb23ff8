#pragma once
// Opens a reader over a fixture written to a temporary file.
#include <algorithm>
#include <memory>
#include <string>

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

// The raw packets ffmpeg's demuxer produces for a file, concatenated.
inline bytes_t ffmpeg_packets(const std::string& path, const std::string& out) {
    const std::string cmd = "ffmpeg -v error -y -i " + shell_quote(path) + " -map 0:a -c:a copy -f data " +
                            shell_quote(out);
    if (run_command(cmd) != 0) return {};
    return read_file(out);
}

// ffmpeg's DSF packets are block groups, planar, in stored bit order; its
// last packet leaves out the padding. Back to the common layout.
inline bytes_t interleave_dsf_packets(const bytes_t& raw, int channels, size_t block, bool lsb_first) {
    const size_t per_channel = raw.size() / channels;
    bytes_t out(per_channel * channels);
    for (size_t i = 0; i < per_channel; ++i) {
        const size_t g = i / block, k = i % block;
        const size_t stride = std::min(block, per_channel - g * block);
        for (int c = 0; c < channels; ++c) {
            const uint8_t b = raw[g * channels * block + c * stride + k];
            out[i * channels + c] = lsb_first ? reverse_bits(b) : b;
        }
    }
    return out;
}
