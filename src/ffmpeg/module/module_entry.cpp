// The FFmpeg module's one exported name.
#include <type_traits>

#include "ffmpeg/ffmpeg_input.hpp"
#include "ffmpeg/module_interface.hpp"

extern "C" __attribute__((visibility("default"))) input_source* tessaly_ffmpeg_source()
{
    ffmpeg_init();
    // Built once, on the first call, and every call returns this same object; ffmpeg_init above
    // runs on every call.
    static ffmpeg_source source;
    return &source;
}

static_assert(std::is_same_v<decltype(&tessaly_ffmpeg_source), ffmpeg_module_entry_fn>);
