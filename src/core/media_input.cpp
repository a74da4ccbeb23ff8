// Choosing an input's source by the path's name, and publishing what an
// open says of the file.
#include "core/media_input.hpp"

#include <mutex>

#include "core/file_kinds.hpp"
#include "core/player_events.hpp"

published_text title_line;

namespace {

// The title line holds at most 2047 bytes, as a 2048-byte line with its
// terminator did; a longer text is cut before the character the limit
// would split (a tag of 5,000 characters would fill screens).
constexpr size_t title_line_limit = 2047;

std::string_view capped_title(std::string_view text)
{
    if (text.size() <= title_line_limit)
        return text;
    size_t n = title_line_limit;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// The live title source of the playing input, replaced at every open. The
// console copies it out under the lock and runs the copy without it.
std::mutex live_title_mutex;
title_source live_title;

void publish_live_title(title_source source)
{
    const std::lock_guard<std::mutex> hold(live_title_mutex);
    live_title = std::move(source);
}

}  // namespace

input_source* input_library::source_for(const char* path) const
{
    switch (media_kind_of(path)) {
    case media_kind::wavpack: return wavpack;
    case media_kind::dsf:
    case media_kind::dsdiff:
    case media_kind::disc_image: return dsd;
    default: return ffmpeg;
    }
}

opened_input input_library::open(const char* path, const input_request& request) const
{
    title_line.clear();
    publish_live_title({});
    input_source* source = source_for(path);
    if (!source) {
        opened_input none;
        none.failure = status::failure(fault::unreadable);
        return none;
    }
    opened_input opened = source->open(path, request);
    if (!opened.input)
        return opened;
    title_line.set(capped_title(opened.title));
    publish_live_title(opened.live_title);
    if (opened.cue)
        events().cue_sheet_found(*opened.cue);
    if (opened.cue_text)
        events().cue_text_found(*opened.cue_text);
    return opened;
}

void refresh_input_title()
{
    title_source source;
    {
        const std::lock_guard<std::mutex> hold(live_title_mutex);
        source = live_title;
    }
    if (!source)
        return;
    if (const std::optional<std::string> title = source())
        title_line.set(capped_title(*title));
}
