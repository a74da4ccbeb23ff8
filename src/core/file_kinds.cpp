// The one name test of the player: what a file's extension says it holds.
#include "core/file_kinds.hpp"

#include <strings.h>

#include <cstring>

namespace {

struct suffix_row {
    const char* suffix;
    media_kind kind;
};

// Compared with the end of the name without regard to case: rippers and
// cameras write ".Flac" and ".Wav" as readily as ".flac".
constexpr suffix_row suffixes[] = {
    {".wav", media_kind::ffmpeg},  {".aiff", media_kind::ffmpeg},   {".ogg", media_kind::ffmpeg},
    {".mp3", media_kind::ffmpeg},  {".flac", media_kind::ffmpeg},   {".ape", media_kind::ffmpeg},
    {".m4a", media_kind::ffmpeg},  {".mp4", media_kind::ffmpeg},    {".aac", media_kind::ffmpeg},
    {".rad", media_kind::radio},   {".wv", media_kind::wavpack},    {".dsf", media_kind::dsf},
    {".dff", media_kind::dsdiff},  {".iso", media_kind::disc_image}, {".cue", media_kind::cue_sheet},
};

bool ends_with(const char* name, size_t length, const char* suffix)
{
    const size_t k = std::strlen(suffix);
    return length >= k && strncasecmp(name + length - k, suffix, k) == 0;
}

}  // namespace

media_kind media_kind_of(const char* name)
{
    const size_t length = std::strlen(name);
    for (const suffix_row& row : suffixes)
        if (ends_with(name, length, row.suffix))
            return row.kind;
    return media_kind::none;
}

bool is_playable_name(const char* name)
{
    const media_kind k = media_kind_of(name);
    return k != media_kind::none && k != media_kind::cue_sheet;
}

bool is_cue_name(const char* name)
{
    return media_kind_of(name) == media_kind::cue_sheet;
}
