/*
 * Routes each file by its extension to one of three backends registered at start-up, installs that
 * backend's operations as the global input_backend and opens the file with it. Every open first
 * runs each registered backend's release and clears the title line. Only a successful open sets
 * the title and passes any track list or cue text to the events. refresh_input_title asks the
 * backend that served the last open.
 */
#include "core/input_backend.hpp"

#include "core/file_kinds.hpp"
#include "core/player_events.hpp"

input_backend_t input_backend{};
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
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte: a
    // three-byte character at bytes 2045 to 2047 cuts the text to 2045 bytes.
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

constexpr int backend_count = 3;
const backend_entry_t* registered[backend_count] = {};
const backend_entry_t* serving = nullptr;

}  // namespace

backend_kind backend_for_path(const char* path)
{
    switch (media_kind_of(path)) {
    case media_kind::wavpack: return backend_kind::wavpack;
    case media_kind::dsf:
    case media_kind::dsdiff:
    case media_kind::disc_image: return backend_kind::dsd;
    // Radio files, cue sheets and unknown names all go to the FFmpeg backend.
    default: return backend_kind::ffmpeg;
    }
}

void register_backend(backend_kind kind, const backend_entry_t& entry)
{
    // Keeps only the entry's address, so the entry must outlive playback; registering a kind again
    // replaces the earlier entry.
    registered[int(kind)] = &entry;
}

int open_input(const char* path, const input_request& request, std::string* failure)
{
    for (const backend_entry_t* entry : registered)
        if (entry && entry->release)
            entry->release();
    const backend_entry_t* entry = registered[int(backend_for_path(path))];
    if (!entry)
        return 0;
    serving = entry;
    input_backend = entry->ops;
    title_line.clear();
    input_description description;
    if (entry->open(path, request, description) != 0) {
        if (failure)
            *failure = description.failure;
        return 0;
    }
    title_line.set(capped_title(description.title));
    if (description.cue)
        events().cue_sheet_found(*description.cue);
    if (description.cue_text)
        events().cue_text_found(*description.cue_text);
    return 1;
}

void refresh_input_title()
{
    std::string title;
    if (serving && serving->refresh_title && serving->refresh_title(title))
        title_line.set(capped_title(title));
}
