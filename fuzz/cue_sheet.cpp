// Arbitrary bytes as a cue sheet file and as embedded sheet text.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "library/cue_reader.hpp"
#include "library/cue_sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0) {
        if (std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
            for (const std::string& line : read_cue_lines(f))
                split_cue_line(line);
            std::fclose(f);
        }
    }
    // Filled to the brim without a terminator, as a tag may leave it.
    const size_t n = size < sizeof embedded_cue_text ? size : sizeof embedded_cue_text;
    std::memset(embedded_cue_text, 0, sizeof embedded_cue_text);
    std::memcpy(embedded_cue_text, data, n);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    parse_embedded_cue_sheet();
    for (const std::string& time : cue_sheet.track_times)
        cue_time_to_ms(time.c_str());
    return 0;
}
