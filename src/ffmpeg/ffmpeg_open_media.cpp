// Opening a file or a station with FFmpeg, its failure in FFmpeg's words.
#include "ffmpeg/ffmpeg_owners.hpp"

format_ctx_ptr open_media(const char* url, bool radio, const network_guard& guard, status* failure)
{
    ffmpeg_error_capture errors;
    AVFormatContext* raw = alloc_guarded_context(guard, radio);
    if (!raw) {
        if (failure)
            *failure = errors.failure(AVERROR(ENOMEM));
        return nullptr;
    }
    AVDictionary* options = nullptr;
    if (radio)
        add_network_options(&options, radio_protocol_whitelist);
    // On failure avformat_open_input frees the context itself; the options
    // it did not consume come back in `options` either way.
    const int opened = avformat_open_input(&raw, url, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        if (failure)
            *failure = errors.failure(opened);
        return nullptr;
    }
    format_ctx_ptr ctx(raw);
    if (const int found = avformat_find_stream_info(ctx.get(), nullptr); found < 0) {
        if (failure)
            *failure = errors.failure(found);
        return nullptr;
    }
    return ctx;
}
