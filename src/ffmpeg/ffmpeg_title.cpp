// The title line of an FFmpeg input from its tags.
#include "ffmpeg/ffmpeg_title.hpp"

#include "ffmpeg/ffmpeg_owners.hpp"

namespace {

// Null both for a missing key and for an empty value, so an empty tag counts as absent.
const char* tag(const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e && e->value && e->value[0] ? e->value : nullptr;
}

// Gives "" rather than null, so compose_title can concatenate the result straight into a
// std::string.
const char* first_tag(const AVDictionary* dict, const char* key, const char* fallback)
{
    const char* value = tag(dict, key);
    if (!value && fallback)
        value = tag(dict, fallback);
    return value ? value : "";
}

}  // namespace

std::string compose_title(const AVDictionary* container, const AVDictionary* stream, bool radio)
{
    // A station's current StreamTitle replaces the whole composed line.
    if (radio)
        if (const char* now_playing = tag(container, "StreamTitle"))
            return now_playing;
    // All four fields come from whichever dictionary holds the title, so container and stream tags
    // are never mixed.
    const AVDictionary* dict = tag(container, "title") ? container : stream;
    const char* title = tag(dict, "title");
    if (!title)
        return {};
    const std::string gap = "   ";
    // Year 1999, artist A, no album and title T give "1999   A      T": a missing field leaves its
    // slot empty between the gaps.
    return first_tag(dict, "year", "date") + gap + first_tag(dict, "author", "artist") + gap +
           first_tag(dict, "album", nullptr) + gap + title;
}

std::optional<std::string> ffmpeg_read_title(const char* url, bool radio, int stream_index,
                                             const network_guard& guard)
{
    // A failed open gives nullopt, not an empty title. The context is closed when the function
    // returns.
    const format_ctx_ptr ctx = open_media(url, radio, guard);
    if (!ctx)
        return std::nullopt;
    const AVDictionary* stream = nullptr;
    // A negative or out-of-range index leaves only the container's tags.
    if (stream_index >= 0 && unsigned(stream_index) < ctx->nb_streams)
        stream = ctx->streams[stream_index]->metadata;
    return compose_title(ctx->metadata, stream, radio);
}
