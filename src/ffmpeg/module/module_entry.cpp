// The FFmpeg module's one exported name.
#include <type_traits>

#include "ffmpeg/ffmpeg_input.hpp"
#include "ffmpeg/module_interface.hpp"

extern "C" __attribute__((visibility("default"))) const backend_entry_t* tessaly_ffmpeg_backend()
{
    ffmpeg_init();
    return &ffmpeg_backend;
}

static_assert(std::is_same_v<decltype(&tessaly_ffmpeg_backend), ffmpeg_module_entry_fn>);
