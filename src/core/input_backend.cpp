#include "core/input_backend.hpp"

#include <cstring>
#include <initializer_list>

input_backend_t input_backend{};
int sample_kind = sample_kind_s16;
char title_line[2048]{};

static bool ends_with(const char* path, const char* suffix)
{
    const size_t n = std::strlen(path);
    const size_t k = std::strlen(suffix);
    return n >= k && std::memcmp(path + n - k, suffix, k) == 0;
}

backend_kind backend_for_path(const char* path)
{
    if (ends_with(path, ".wv") || ends_with(path, ".WV"))
        return backend_kind::wavpack;
    for (const char* s : {".dff", ".DFF", ".dsf", ".DSF", ".iso", ".ISO"})
        if (ends_with(path, s))
            return backend_kind::dsd;
    return backend_kind::ffmpeg;
}

int open_input(const char* path)
{
    // Whatever served last, FFmpeg may still hold a decoder and a file.
    ffmpeg_close();
    const backend_entry_t* entry = &ffmpeg_backend;
    switch (backend_for_path(path)) {
    case backend_kind::wavpack: entry = &wavpack_backend; break;
    case backend_kind::dsd: entry = &dsd_backend; break;
    case backend_kind::ffmpeg: break;
    }
    input_backend = entry->ops;
    return entry->open(path) == 0 ? 1 : 0;
}
