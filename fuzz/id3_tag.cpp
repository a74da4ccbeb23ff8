// ID3v2 text frames from arbitrary bytes: every read must stay inside them.
#include <cstring>

#include "sacd/sacd_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* tag = new uint8_t[size ? size : 1];
    std::memcpy(tag, data, size);
    track_info_t info{};
    read_id3_tag(tag, int64_t(size), &info);
    delete[] tag;
    return 0;
}
