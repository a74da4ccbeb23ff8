// Arbitrary bytes as a cue sheet file and as sheet text carried in a tag.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    parse_cue_text(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& time : cue_sheet.track_times)
        cue_time_to_frames(time.c_str());
    return 0;
}
