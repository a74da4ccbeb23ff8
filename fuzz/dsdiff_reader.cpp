// Fuzz target: the DSDIFF reader over any bytes.
#include "memory_media.hpp"
#include "sacd/reader_factory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise_reader(make_dsdiff_reader, data, size);
    return 0;
}
